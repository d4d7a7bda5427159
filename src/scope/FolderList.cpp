#include "scope/FolderList.h"

#include "core/PathHelpers.h"

#include <QDir>
#include <algorithm>

const QString FolderList::kMaximumReached = QStringLiteral("Maximum allowed folders reached!");
const QString FolderList::kAlreadyInList = QStringLiteral("Folder already exists in the list!");
const QString FolderList::kCoveredByParent =
    QStringLiteral("This folder is already excluded through its parent folder!");
const QString FolderList::kPathNotFound =
    QStringLiteral("Specified path does not exists or inaccessible!");
const QString FolderList::kPlaceholder = QStringLiteral(" Or Enter Folder Path here");

FolderList::FolderList(Kind kind) : m_kind(kind) {}

QString FolderList::pickerTitle() const {
    return m_kind == Kind::Search ? QStringLiteral("Select Search folder")
                                  : QStringLiteral("Select Exclude folder");
}

QString FolderList::checkRoom() const {
    return m_rows.size() >= kMaxFolders ? kMaximumReached : QString();
}

QString FolderList::conflict(const QString& normalised) const {
    for (const QString& row : m_rows) {
        if (PathsEqual(normalised, row))
            return kAlreadyInList;
        // Rows end in a separator, so this matches whole folder names only.
        if (m_kind == Kind::Exclude && PathStartsWith(normalised, row))
            return kCoveredByParent;
    }
    return {};
}

FolderList::Outcome FolderList::addPicked(const QString& path) {
    if (const QString full = checkRoom(); !full.isEmpty())
        return {full, false};
    // A cancelled picker adds nothing and says nothing, even when the list
    // holds the root folder that an empty path would normalise to.
    if (path.isEmpty())
        return {};
    const QString normalised = NormaliseFolderPath(path);
    if (const QString message = conflict(normalised); !message.isEmpty())
        return {message, false};
    m_rows.append(normalised);
    return {QString(), true};
}

FolderList::Outcome FolderList::addTyped(const QString& text, const QString& home) {
    if (const QString full = checkRoom(); !full.isEmpty())
        return {full, false};
    QString path = text; // as typed: no trimming
    if (path.startsWith(QLatin1Char('~')) && (path.size() == 1 || IsSeparator(path[1])))
        path = QDir::toNativeSeparators(home) + path.mid(1);
    const QString normalised = NormaliseFolderPath(path);
    for (const QString& row : m_rows) {
        if (PathsEqual(normalised, row))
            return {kAlreadyInList, false};
    }
    // Only an absolute path names one folder whatever the working folder is.
    if (path.isEmpty() || QDir::isRelativePath(path) || !FolderExists(path))
        return {kPathNotFound, false};
    QString row = path;
    row[0] = row[0].toUpper(); // "/" on Linux: no change; the drive letter on Windows
    row = NormaliseFolderPath(row);
    if (IsInSearchList(row))
        return {};
    m_rows.append(row);
    return {QString(), true};
}

void FolderList::removeRows(QList<int> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // From the last to the first, so that removing does not shift the rest.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        if (*it >= 0 && *it < m_rows.size())
            m_rows.removeAt(*it);
    }
}

bool FolderList::IsInSearchList(const QString& path) const {
    for (auto it = m_rows.crbegin(); it != m_rows.crend(); ++it) {
        if (*it == path)
            return true;
    }
    return false;
}
