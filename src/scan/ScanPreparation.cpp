#include "scan/ScanPreparation.h"

#include "core/PathHelpers.h"

#include <algorithm>

QStringList SortFoldersIgnoringCase(const QStringList& folders) {
    QStringList sorted = folders;
    // A list that sorts as entries come in keeps equal keys in arrival order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return sorted;
}

bool IsNewTopFolder(const QString& path, const QStringList& finalList) {
    const QString n = ComparablePath(NormaliseFolderPath(path));
    for (const QString& entry : finalList) {
        const QString f = ComparablePath(entry);
        if (n == f)
            return false;
        if (f.size() <= n.size() && n.startsWith(f))
            return false; // the path lies in the entry
        if (n.size() <= f.size() && f.startsWith(n))
            return false; // the entry lies in the path
    }
    return true;
}

QStringList BuildFinalFolderList(const QStringList& searchRows) {
    const QStringList sorted = SortFoldersIgnoringCase(searchRows);
    QStringList final;
    for (const QString& entry : sorted) {
        if (IsNewTopFolder(entry, final))
            final.append(entry);
    }
    return final;
}

void BuildSearchFolderTable(ScanData& data, const QStringList& searchRows, bool isCheckSubFolders) {
    const QStringList rows =
        isCheckSubFolders ? BuildFinalFolderList(searchRows) : SortFoldersIgnoringCase(searchRows);
    for (const QString& row : rows)
        data.SearchFolderTable.append({row, true});
}

void BuildExcludeFolderTable(ScanData& data, const QStringList& excludeRows) {
    for (const QString& row : excludeRows)
        data.ExcludeFolderTable.append({row, true});
}

QString WalkerPatternFromCaption(const QString& includeCaption) {
    // Only a final ";" is cut: a hand-edited caption without one keeps its last pattern whole.
    if (includeCaption.endsWith(QLatin1Char(';')))
        return includeCaption.chopped(1);
    return includeCaption;
}

FileFilter WalkerFilter(const ScanOptions& options) {
    FileFilter filter;
    filter.Pattern = WalkerPatternFromCaption(options.includeFormats);
    filter.Hidden = options.includeHidden;
    filter.ReadOnly = options.includeReadOnly;
    filter.System = false;
    return filter;
}
