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

bool wildcardFolded(const QChar* p, const QChar* pEnd, const QChar* n, const QChar* nEnd) {
    // Iterative match with one backtrack point for the last '*'.
    const QChar* starP = nullptr;
    const QChar* starN = nullptr;
    while (n < nEnd) {
        if (p < pEnd && (*p == QLatin1Char('?') || *p == *n)) {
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
    while (p < pEnd && *p == QLatin1Char('*'))
        ++p;
    return p == pEnd;
}

// Decodes a file name; false when it is not valid UTF-8.
bool decodeName(const char* raw, size_t len, QString& out) {
    bool ascii = true;
    for (size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(raw[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        out = QString::fromLatin1(raw, qsizetype(len));
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder.decode(QByteArrayView(raw, qsizetype(len)));
    return !decoder.hasError();
}

bool lessIgnoringCase(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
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
            continue;
        }
        CompiledPattern cp;
        cp.text = f;
        const QString rest = cp.text.mid(1);
        if (cp.text.startsWith(QLatin1Char('*')) && !rest.contains(QLatin1Char('*')) &&
            !rest.contains(QLatin1Char('?'))) {
            cp.isSuffix = true;
            cp.suffix = rest;
        }
        m_patterns.push_back(std::move(cp));
    }
}

bool FolderWalker::matches(const QString& name) const {
    if (!m_extensions.isEmpty()) {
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
        if (f.isNull())
            f = folded(name);
        if (wildcardFolded(cp.text.constData(), cp.text.constData() + cp.text.size(), f.constData(),
                           f.constData() + f.size()))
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

bool FolderWalker::OpenFolder(const QString& path, bool isRoot) {
    m_current = path;
    m_files.clear();
    m_subfolders.clear();
    m_listFailed = false;

    const QByteArray encoded = path.toUtf8();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!isRoot)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded.constData(), flags);
    if (fd < 0) {
        const int e = errno;
        addError(e, QString::fromLocal8Bit(std::strerror(e)), path);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        addError(e, QString::fromLocal8Bit(std::strerror(e)), path);
        return false;
    }

    const QString folder = NormaliseFolderPath(path);
    for (;;) {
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
        if (hidden && !m_filter.Hidden)
            continue;

        QString name;
        if (!decodeName(raw, std::strlen(raw), name)) {
            addError(EILSEQ, QStringLiteral("The name is not valid UTF-8 and was left out"),
                     folder + name);
            continue;
        }

        if (type == DT_DIR) {
            m_subfolders.append(folder + name);
            continue;
        }
        if (!matches(name))
            continue;
        if (!haveStat && ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Its length is unknown: storing it as empty would group it with the empty files.
            const int e = errno;
            addError(e, QString::fromLocal8Bit(std::strerror(e)), folder + name);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (!m_filter.ReadOnly && (st.st_mode & S_IWUSR) == 0)
            continue;
        m_files.push_back({name, qint64(st.st_size), quint64(st.st_dev), quint64(st.st_ino),
                           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    ::closedir(dir);

    std::sort(m_files.begin(), m_files.end(), [](const WalkerFile& a, const WalkerFile& b) {
        return lessIgnoringCase(a.name, b.name);
    });
    std::sort(m_subfolders.begin(), m_subfolders.end(), lessIgnoringCase);
    return true;
}
