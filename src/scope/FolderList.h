#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One of Step 1's folder lists (search or exclude) and the rules that keep it
// clean: rows end in a separator, no duplicates under the platform's letter
// case rule, at most 100 rows, and in the exclude list no folder that an
// excluded parent already covers. The lists are not stored between runs.
class FolderList {
public:
    enum class Kind { Search, Exclude };

    static constexpr int kMaxFolders = 100;

    static const QString kMaximumReached; // "Maximum allowed folders reached!"
    static const QString kAlreadyInList;  // "Folder already exists in the list!"
    static const QString
        kCoveredByParent; // "This folder is already excluded through its parent folder!"
    static const QString kPathNotFound; // "Specified path does not exists or inaccessible!"
    static const QString kPlaceholder;  // the text box's " Or Enter Folder Path here"

    // What an add did: the message to show ("" for none) and whether a row
    // was appended.
    struct Outcome {
        QString message;
        bool added = false;
    };

    explicit FolderList(Kind kind);

    Kind kind() const { return m_kind; }
    const QStringList& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    // The picker's title for this list.
    QString pickerTitle() const;

    // Checked before the picker opens: the message for a full list, or "".
    QString checkRoom() const;
    // Adds a folder the picker returned ("" when cancelled: nothing happens).
    Outcome addPicked(const QString& path);
    // Adds a folder typed by the user (search list only). It must name an
    // existing folder by an absolute path; a leading "~" stands for `home`.
    Outcome addTyped(const QString& text, const QString& home);

    // Removes the rows at these positions (any order, duplicates allowed).
    void removeRows(QList<int> positions);
    void clear() { m_rows.clear(); }

    // True when a row equals the path character for character.
    bool IsInSearchList(const QString& path) const;

private:
    // The message when the normalised path may not join the list, else "".
    QString conflict(const QString& normalised) const;

    Kind m_kind;
    QStringList m_rows;
};
