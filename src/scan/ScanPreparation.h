#pragma once

#include "core/ScanTables.h"
#include "scan/FolderWalker.h"
#include "scan/ScanOptions.h"

#include <QStringList>

// Turning what Step 1 holds into the inputs of collection.

// The search list sorted ascending ignoring case (lstFoldersSort).
QStringList SortFoldersIgnoringCase(const QStringList& folders);

// True when `path` neither is nor lies inside nor contains an entry of
// `finalList`. Paths are compared by the file system's case rule: on Linux
// /Photos/ and /photos/ are two folders.
bool IsNewTopFolder(const QString& path, const QStringList& finalList);

// lstFoldersFinal: the sorted search folders that lie in no other one.
QStringList BuildFinalFolderList(const QStringList& searchRows);

// Fills SearchFolderTable: the merged list when sub-directories are searched,
// every folder in sorted order when not.
void BuildSearchFolderTable(ScanData& data, const QStringList& searchRows, bool isCheckSubFolders);

// Fills ExcludeFolderTable from the exclude list, in list order.
void BuildExcludeFolderTable(ScanData& data, const QStringList& excludeRows);

// The walker's pattern from the include caption: the caption without its
// final ";".
QString WalkerPatternFromCaption(const QString& includeCaption);

// The walker's filter for a scan with these options.
FileFilter WalkerFilter(const ScanOptions& options);
