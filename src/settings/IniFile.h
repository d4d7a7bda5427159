#pragma once

#include <QByteArray>
#include <QString>

// One INI file read and written the way Windows profile strings work:
// section and key names match whatever their letter case, blanks around
// names and values do not count, comments and unknown lines are skipped on
// reading and kept untouched on writing. The file is not cached: every call
// reads it again, so edits made by hand between calls are seen.
class IniFile {
public:
    // Files above this size are not read, and not rewritten either (a write
    // would have to hold and copy them whole).
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    explicit IniFile(QString filePath);

    const QString& filePath() const { return m_filePath; }

    // The value of the key, trimmed; "" when the file, the section or the key
    // is missing or the file cannot be read.
    QString value(const QString& section, const QString& key) const;

    // Replaces the key's value in place, or appends the key to the end of its
    // section, creating the section and the file where missing. Every other
    // line is kept byte for byte. The new file replaces the old one in one
    // rename, so a failed write leaves the old file as it was. False when the
    // file could not be read or written.
    bool setValue(const QString& section, const QString& key, const QString& value);

private:
    enum class Read { Ok, Missing, Failed };
    Read readAll(QByteArray& data) const;

    QString m_filePath;
};
