#include "settings/IniFile.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// One line of the file without its line end.
struct Line {
    QByteArray text;
    QByteArray end; // the line's own line end: CR LF, LF, CR, or none on a last line
    bool isSection = false;
    QString name; // section name, or key name of a key line
    bool isKey = false;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimmedBlanks(const QByteArray& bytes) {
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && isBlank(bytes[b]))
        ++b;
    while (e > b && isBlank(bytes[e - 1]))
        --e;
    return bytes.mid(b, e - b);
}

Line plainLine(const QByteArray& text) {
    Line line;
    line.text = text;
    return line;
}

Line parseLine(const QByteArray& raw) {
    Line line;
    line.text = raw;
    const QByteArray t = trimmedBlanks(raw);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return line;
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            line.isSection = true;
            line.name = QString::fromUtf8(trimmedBlanks(t.mid(1, close - 1)));
        }
        return line;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq > 0) {
        line.isKey = true;
        line.name = QString::fromUtf8(trimmedBlanks(t.left(eq)));
    }
    return line;
}

// Lines end in CR LF, LF or CR alone (old Mac editors).
QList<Line> splitLines(const QByteArray& data) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype at = start;
        while (at < data.size() && data[at] != '\n' && data[at] != '\r')
            ++at;
        const QByteArray raw = data.mid(start, at - start);
        qsizetype endLength = 0;
        if (at < data.size())
            endLength = data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
        // A byte-order mark written by some editors is not part of the first name.
        Line line;
        if (start == 0 && raw.startsWith("\xEF\xBB\xBF")) {
            line = parseLine(raw.mid(3));
            line.text = raw;
        } else {
            line = parseLine(raw);
        }
        line.end = data.mid(at, endLength);
        lines.append(line);
        start = at + endLength;
    }
    return lines;
}

// The line end new lines get: the file's first one, LF for a file without any.
QByteArray lineEndOf(const QList<Line>& lines) {
    for (const Line& line : lines)
        if (!line.end.isEmpty())
            return line.end;
    return QByteArrayLiteral("\n");
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name or value may not break the line structure of the file.
QByteArray oneLine(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

} // namespace

IniFile::IniFile(QString filePath) : m_filePath(std::move(filePath)) {}

IniFile::Read IniFile::readAll(QByteArray& data) const {
    data.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return Read::Missing;
    if (!QFileInfo(m_filePath).isFile() || file.size() > kMaxFileBytes)
        return Read::Failed;
    if (!file.open(QIODevice::ReadOnly))
        return Read::Failed;
    data = file.read(kMaxFileBytes + 1);
    if (data.size() > kMaxFileBytes || file.error() != QFile::NoError)
        return Read::Failed;
    return Read::Ok;
}

QString IniFile::value(const QString& section, const QString& key) const {
    QByteArray data;
    if (readAll(data) != Read::Ok)
        return {};
    bool inSection = false;
    for (const Line& line : splitLines(data)) {
        if (line.isSection) {
            // The first section of that name is the one that counts.
            if (inSection)
                return {};
            inSection = sameName(line.name, section);
        } else if (inSection && line.isKey && sameName(line.name, key)) {
            const QByteArray t = trimmedBlanks(line.text);
            return QString::fromUtf8(trimmedBlanks(t.mid(t.indexOf('=') + 1)));
        }
    }
    return {};
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    if (section.trimmed().isEmpty() || key.trimmed().isEmpty())
        return false;
    QByteArray data;
    const Read read = readAll(data);
    if (read == Read::Failed)
        return false; // never replace a file we could not read whole

    QList<Line> lines = splitLines(data);
    // Lines keep their own line ends; added lines take the file's.
    const QByteArray eol = lineEndOf(lines);
    const QByteArray keyLine = oneLine(key) + '=' + oneLine(value);

    qsizetype sectionAt = -1;
    qsizetype lastInSection = -1; // last non-blank line of the section
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
        const Line& line = lines[i];
        if (line.isSection) {
            if (sectionAt >= 0)
                break;
            if (sameName(line.name, section))
                sectionAt = lastInSection = i;
        } else if (sectionAt >= 0) {
            if (line.isKey && sameName(line.name, key)) {
                lines[i].text = keyLine;
                replaced = true;
            } else if (!trimmedBlanks(line.text).isEmpty()) {
                lastInSection = i;
            }
        }
    }
    auto added = [&eol](const QByteArray& text) {
        Line line = plainLine(text);
        line.end = eol;
        return line;
    };
    if (sectionAt < 0) {
        if (!lines.isEmpty() && !trimmedBlanks(lines.last().text).isEmpty())
            lines.append(added({}));
        lines.append(added('[' + oneLine(section) + ']'));
        lines.append(added(keyLine));
    } else if (!replaced) {
        lines.insert(lastInSection + 1, added(keyLine));
    }
    // A file without a final line end keeps it so unless a line was added.
    if (!replaced && lines.last().end.isEmpty())
        lines.last().end = eol;

    QByteArray out;
    out.reserve(data.size() + keyLine.size() + 64);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line that was last without a line end gets one when lines follow it.
        out += lines[i].text;
        out += lines[i].end.isEmpty() && i + 1 < lines.size() ? eol : lines[i].end;
    }
    return WriteFileAtomically(m_filePath, out);
}
