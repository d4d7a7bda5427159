#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>
#include <unordered_set>
#include <vector>

// The walker's file filter: name patterns with * and ?, separated by ";" and
// matched without regard to case, and which attributes may be listed.
struct FileFilter {
    QString Pattern;
    bool Hidden = false;   // names starting with "."
    bool ReadOnly = false; // the owner may not write
    bool System = false;   // no such attribute here; kept for the settings' sake
};

// One file of the current folder, with what collection needs of it. The path
// is built once, in the form the file table stores it.
struct WalkerFile {
    QString path; // the folder with its separator, then the name
    qsizetype nameStart = 0;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch

    QStringView name() const { return QStringView(path).mid(nameStart); }
};

// Reads one folder at a time straight from the file system: one directory read
// and one stat per candidate, never a file opened. Symbolic links are neither
// followed nor listed. A name that is not valid UTF-8 cannot be stored as a
// path that opens again, so it is left out with an entry in errors().
class FolderWalker {
public:
    void setFilter(const FileFilter& filter);
    const FileFilter& filter() const { return m_filter; }

    // Makes the folder current and reads it. A root is opened even when it is
    // a link (the user chose it); a folder met during the walk never is.
    // False when the folder cannot be opened; it then lists nothing.
    bool OpenFolder(const QString& path, bool isRoot = true);
    QString CurrentFolder() const { return m_current; }

    // Files passing the filter, in ascending order of name ignoring case.
    const std::vector<WalkerFile>& ListFiles() const { return m_files; }
    // Full paths of the subfolders, ascending ignoring case; hidden ones only
    // when hidden files are searched.
    const QStringList& ListSubfolders() const { return m_subfolders; }
    // True when the folder opened but reading it failed part way.
    bool listFailed() const { return m_listFailed; }

    // Errors met since the last takeErrors(): the number, the reason and the
    // path it concerns.
    struct Error {
        int number = 0;
        QString reason;
        QString path;
    };
    std::vector<Error> takeErrors();

    // What OpenFolder() found, taken whole from the walker.
    struct Listing {
        QString path;
        bool opened = false;
        bool listFailed = false;
        std::vector<WalkerFile> files;
        QStringList subfolders;
        std::vector<Error> errors;
    };
    Listing List(const QString& path, bool isRoot = true);

    // Case-blind wildcard match of one name against the ";"-separated patterns.
    bool matches(const QString& name) const;
    // The same for a name of ASCII bytes, without building a string.
    bool matchesAscii(const char* name, size_t length) const;

private:
    struct CompiledPattern {
        QString text;   // case-folded
        QString suffix; // set when the pattern is "*" followed by plain text
        bool isSuffix = false;
    };

    // An entry of the folder being read, kept until the folder is sorted.
    struct Listed {
        size_t nameOffset = 0; // into m_names
        size_t nameLength = 0;
        QString decoded; // set only for a name that is not all ASCII
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
    };

    void addError(int number, const QString& reason, const QString& path);
    bool listedLess(const Listed& a, const Listed& b) const;

    FileFilter m_filter;
    std::vector<CompiledPattern> m_patterns;
    QSet<QString> m_extensions; // ".ext" of the "*.EXT" patterns, case-folded
    std::unordered_set<std::string> m_asciiExtensions; // those of them that are ASCII
    bool m_matchesAll = false;                         // a "*" pattern
    QString m_current;
    std::vector<WalkerFile> m_files;
    std::vector<Listed> m_listed;
    std::string m_names;      // the names of m_listed, one after another
    std::string m_lowerNames; // the same in ASCII lower case
    QStringList m_subfolders;
    bool m_listFailed = false;
    std::vector<Error> m_errors;
};

// Case-blind wildcard match: * any run of characters, ? any one character.
bool WildcardMatch(const QString& pattern, const QString& name);
