/*
 * Lists one folder at a time: opens it, reads its entries with readdir, drops ".", "..", links and
 * special files, tests file names against the filter, stats each candidate relative to the
 * folder's descriptor, then sorts files and subfolders ignoring case. setFilter must run before
 * OpenFolder: it splits the ";" patterns into an extension set, plain suffix tests and general
 * wildcard patterns, which matches and matchesAscii consult. ASCII names stay bytes in m_names and
 * m_lowerNames, indexed by offsets in m_listed, until sorting is done, and only then become paths.
 * List wraps OpenFolder and moves files, subfolders and errors out, leaving those empty for the
 * next folder.
 */
#include "scan/FolderWalker.h"

#include "core/PathHelpers.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folded(const QString& s) {
    return s.toCaseFolded();
}

char16_t unit(QChar c) {
    return c.unicode();
}
// Goes through unsigned char so a byte from 0x80 up becomes 0x80 to 0xFF, not a negative value.
char16_t unit(char c) {
    return char16_t(static_cast<unsigned char>(c));
}

// Iterative match with one backtrack point for the last '*'. The name is
// case-folded already: a QString, or ASCII bytes in lower case.
template <typename NameChar>
bool wildcardFolded(const QChar* p, const QChar* pEnd, const NameChar* n, const NameChar* nEnd) {
    // The pattern position just after the last '*' and the name position that star was tried at;
    // on a mismatch the star takes one more name character. For "a*c" against "abbc": 'a' matches,
    // the star is noted, 'c' fails on 'b' twice, moving starN along each time, then matches the
    // final 'c'.
    const QChar* starP = nullptr;
    const NameChar* starN = nullptr;
    while (n < nEnd) {
        // '?' takes one UTF-16 code unit, so a character outside the BMP in a QString name needs
        // two.
        if (p < pEnd && (*p == QLatin1Char('?') || p->unicode() == unit(*n))) {
            ++p;
            ++n;
        } else if (p < pEnd && *p == QLatin1Char('*')) {
            starP = ++p;
            starN = n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "abc*" matches "abc".
    while (p < pEnd && *p == QLatin1Char('*'))
        ++p;
    return p == pEnd;
}

bool isAscii(const char* raw, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(raw[i]) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAsciiText(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The order of lessIgnoringCase below for two ASCII names, given each in lower
// case and as it is: case folding of ASCII is its lower case, and the
// tie-break compares the code units.
bool asciiLessIgnoringCase(const char* aLower, const char* a, size_t aLen, const char* bLower,
                           const char* b, size_t bLen) {
    const size_t n = std::min(aLen, bLen);
    // For "A.txt" and "a.txt" the lowered bytes are equal and the lengths too, so the raw bytes
    // decide: 'A' (0x41) sorts first, the same order lessIgnoringCase gives.
    if (const int c = std::memcmp(aLower, bLower, n); c != 0)
        return c < 0;
    if (aLen != bLen)
        return aLen < bLen;
    return std::memcmp(a, b, n) < 0;
}

// Decodes a name that is not all ASCII; false when it is not valid UTF-8.
bool decodeName(const char* raw, size_t len, QString& out) {
    // Stateless: each name is decoded alone; on an error `out` still holds text with replacement
    // characters, which the caller uses in the error's path.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder.decode(QByteArrayView(raw, qsizetype(len)));
    return !decoder.hasError();
}

bool lessIgnoringCase(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names equal but for case are ordered by their code units, so the order is total.
    return c != 0 ? c < 0 : a < b;
}

} // namespace

bool WildcardMatch(const QString& pattern, const QString& name) {
    const QString p = folded(pattern);
    const QString n = folded(name);
    return wildcardFolded(p.constData(), p.constData() + p.size(), n.constData(),
                          n.constData() + n.size());
}

void FolderWalker::setFilter(const FileFilter& filter) {
    m_filter = filter;
    m_patterns.clear();
    m_extensions.clear();
    m_asciiExtensions.clear();
    m_matchesAll = false;
    // For "*.JPG;*~;*.tar.gz;a?c": "*.jpg" becomes the extension ".jpg"; "*~" and "*.tar.gz" (a
    // dot after the first) become suffixes "~" and ".tar.gz"; "a?c" is a general pattern. With no
    // pattern at all, no file matches.
    const QStringList parts = filter.Pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString text = part.trimmed();
        if (text.isEmpty())
            continue;
        const QString f = folded(text);
        // "*.EXT": one look-up of the name's extension instead of a test per pattern.
        if (f.startsWith(QLatin1String("*.")) && f.indexOf(QLatin1Char('.'), 2) < 0 &&
            !f.mid(2).contains(QLatin1Char('*')) && !f.mid(2).contains(QLatin1Char('?'))) {
            m_extensions.insert(f.mid(1));
            // A non-ASCII extension is only in m_extensions: an ASCII name cannot end in it, so
            // matchesAscii loses nothing.
            if (isAsciiText(f))
                m_asciiExtensions.insert(f.mid(1).toStdString());
            continue;
        }
        CompiledPattern cp;
        cp.text = f;
        const QString rest = cp.text.mid(1);
        if (cp.text.startsWith(QLatin1Char('*')) && !rest.contains(QLatin1Char('*')) &&
            !rest.contains(QLatin1Char('?'))) {
            cp.isSuffix = true;
            cp.suffix = rest;
            // A pattern of "*" alone leaves an empty suffix: every name matches.
            if (rest.isEmpty())
                m_matchesAll = true;
        }
        m_patterns.push_back(std::move(cp));
    }
}

bool FolderWalker::matches(const QString& name) const {
    if (m_matchesAll)
        return true;
    if (!m_extensions.isEmpty()) {
        // Only the last extension is looked up: "a.tar.gz" looks up ".gz".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && m_extensions.contains(folded(name.mid(dot))))
            return true;
    }
    QString f; // folded lazily: most names end in a plain suffix test
    for (const CompiledPattern& cp : m_patterns) {
        if (cp.isSuffix) {
            if (name.endsWith(cp.suffix, Qt::CaseInsensitive))
                return true;
            continue;
        }
        // Folded at most once, on the first general pattern, then reused.
        if (f.isNull())
            f = folded(name);
        if (wildcardFolded(cp.text.constData(), cp.text.constData() + cp.text.size(), f.constData(),
                           f.constData() + f.size()))
            return true;
    }
    return false;
}

bool FolderWalker::matchesAscii(const char* name, size_t length) const {
    if (m_matchesAll)
        return true;
    // The case folding of an ASCII name is its lower case; the patterns are
    // folded already.
    char small[256];
    std::string large;
    char* lower = small;
    // Names up to 256 bytes are lowered on the stack, longer ones in a heap string.
    if (length > sizeof small) {
        large.resize(length);
        lower = large.data();
    }
    for (size_t i = 0; i < length; ++i)
        lower[i] = asciiLower(name[i]);

    if (!m_asciiExtensions.empty()) {
        // The last dot of the lowered name, so the extension is already lower case for the
        // look-up.
        const char* dot = static_cast<const char*>(::memrchr(lower, '.', length));
        if (dot && m_asciiExtensions.count(std::string(dot, size_t(lower + length - dot))) != 0)
            return true;
    }
    for (const CompiledPattern& cp : m_patterns) {
        const QString& text = cp.isSuffix ? cp.suffix : cp.text;
        if (cp.isSuffix) {
            // Plain text: no wildcard in it.
            const size_t n = size_t(text.size());
            // The suffix, already folded, is compared with the tail of the lowered name; a longer
            // suffix cannot match.
            if (n <= length && std::equal(text.cbegin(), text.cend(), lower + length - n,
                                          [](QChar p, char c) { return p.unicode() == unit(c); }))
                return true;
            continue;
        }
        if (wildcardFolded(text.constData(), text.constData() + text.size(),
                           static_cast<const char*>(lower), lower + length))
            return true;
    }
    return false;
}

void FolderWalker::addError(int number, const QString& reason, const QString& path) {
    m_errors.push_back({number, reason, path});
}

std::vector<FolderWalker::Error> FolderWalker::takeErrors() {
    std::vector<Error> out;
    out.swap(m_errors);
    return out;
}

// The swaps leave the walker's files and subfolders empty; takeErrors also hands over errors left
// from earlier calls.
FolderWalker::Listing FolderWalker::List(const QString& path, bool isRoot) {
    Listing out;
    out.opened = OpenFolder(path, isRoot);
    out.path = m_current;
    out.listFailed = m_listFailed;
    out.files.swap(m_files);
    out.subfolders.swap(m_subfolders);
    out.errors = takeErrors();
    return out;
}

bool FolderWalker::listedLess(const Listed& a, const Listed& b) const {
    // Both ASCII: compared as bytes without building a string; otherwise an ASCII side is widened
    // by Latin-1, which keeps ASCII as it is.
    if (a.decoded.isNull() && b.decoded.isNull())
        return asciiLessIgnoringCase(
            m_lowerNames.data() + a.nameOffset, m_names.data() + a.nameOffset, a.nameLength,
            m_lowerNames.data() + b.nameOffset, m_names.data() + b.nameOffset, b.nameLength);
    const QString x = a.decoded.isNull() ? QString::fromLatin1(m_names.data() + a.nameOffset,
                                                               qsizetype(a.nameLength))
                                         : a.decoded;
    const QString y = b.decoded.isNull() ? QString::fromLatin1(m_names.data() + b.nameOffset,
                                                               qsizetype(b.nameLength))
                                         : b.decoded;
    return lessIgnoringCase(x, y);
}

bool FolderWalker::OpenFolder(const QString& path, bool isRoot) {
    m_current = path;
    m_files.clear();
    m_subfolders.clear();
    m_listed.clear();
    m_names.clear();
    m_lowerNames.clear();
    m_listFailed = false;

    const QByteArray encoded = path.toUtf8();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // With O_NOFOLLOW a folder that is a link fails to open, and the failure is recorded as an
    // error.
    if (!isRoot)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded.constData(), flags);
    if (fd < 0) {
        const int e = errno;
        addError(e, QString::fromLocal8Bit(std::strerror(e)), path);
        return false;
    }
    // On success the DIR owns `fd` and closedir closes it; on failure it is closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        addError(e, QString::fromLocal8Bit(std::strerror(e)), path);
        return false;
    }

    // Names stay bytes until a file has passed the filter and its stat: most
    // names are ASCII, and those are matched and sorted without a string.
    const QString folder = NormaliseFolderPath(path);
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared first, tells
        // them apart.
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) {
                const int e = errno;
                m_listFailed = true;
                addError(e, QString::fromLocal8Bit(std::strerror(e)), path);
            }
            break;
        }
        const char* raw = ent->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        const bool hidden = raw[0] == '.';

        unsigned char type = ent->d_type;
        struct stat st;
        bool haveStat = false;
        // Some file systems leave d_type unknown: one fstatat decides the type, and its result is
        // kept so the file is not stat'ed again.
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was listed
            haveStat = true;
            if (S_ISDIR(st.st_mode))
                type = DT_DIR;
            else if (S_ISREG(st.st_mode))
                type = DT_REG;
            else
                type = DT_LNK; // links and special files are never listed
        }
        if (type != DT_DIR && type != DT_REG)
            continue;
        // Hidden subfolders are dropped too, so a hidden tree is never walked.
        if (hidden && !m_filter.Hidden)
            continue;

        const size_t length = std::strlen(raw);
        const bool ascii = isAscii(raw, length);
        QString decoded;
        // The path in the error ends in the decoded text with replacement characters.
        if (!ascii && !decodeName(raw, length, decoded)) {
            addError(EILSEQ, QStringLiteral("The name is not valid UTF-8 and was left out"),
                     folder + decoded);
            continue;
        }

        // Subfolders are neither matched nor stat'ed; the walk lists them later.
        if (type == DT_DIR) {
            m_subfolders.append(folder +
                                (ascii ? QString::fromLatin1(raw, qsizetype(length)) : decoded));
            continue;
        }
        // The name test comes before the stat, so a file that does not match costs no stat.
        if (!(ascii ? matchesAscii(raw, length) : matches(decoded)))
            continue;
        if (!haveStat && ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Its length is unknown: storing it as empty would group it with the empty files.
            const int e = errno;
            addError(e, QString::fromLocal8Bit(std::strerror(e)),
                     folder + (ascii ? QString::fromLatin1(raw, qsizetype(length)) : decoded));
            continue;
        }
        // The entry may have been replaced by something else between readdir and fstatat.
        if (!S_ISREG(st.st_mode))
            continue;
        // S_IWUSR is the owner's write bit: without ReadOnly, a file its owner may not write is
        // left out.
        if (!m_filter.ReadOnly && (st.st_mode & S_IWUSR) == 0)
            continue;
        // The name is stored by offset, not pointer, because appending to m_names may move its
        // bytes. A time of 1 s and 500 ns gives 1000000500.
        m_listed.push_back({m_names.size(), length, std::move(decoded), qint64(st.st_size),
                            quint64(st.st_dev), quint64(st.st_ino),
                            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        m_names.append(raw, length);
        // m_lowerNames grows by the same length as m_names, so one offset indexes both.
        for (size_t i = 0; i < length; ++i)
            m_lowerNames.push_back(asciiLower(raw[i])); // unused for a name that is not ASCII
    }
    ::closedir(dir);

    // Sorted only after the loop, once m_names no longer grows; listedLess reads the names through
    // the offsets.
    std::sort(m_listed.begin(), m_listed.end(),
              [this](const Listed& a, const Listed& b) { return listedLess(a, b); });
    m_files.reserve(m_listed.size());
    for (const Listed& l : m_listed) {
        WalkerFile f;
        if (l.decoded.isNull())
            f.path =
                folder + QLatin1StringView(m_names.data() + l.nameOffset, qsizetype(l.nameLength));
        else
            f.path = folder + l.decoded;
        // name() is the part of the path after the folder.
        f.nameStart = folder.size();
        f.size = l.size;
        f.device = l.device;
        f.inode = l.inode;
        f.modifiedNs = l.modifiedNs;
        m_files.push_back(std::move(f));
    }
    std::sort(m_subfolders.begin(), m_subfolders.end(), lessIgnoringCase);
    return true;
}
