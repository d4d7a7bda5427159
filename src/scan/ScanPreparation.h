#pragma once

#include "core/ScanTables.h"
#include "scan/FolderWalker.h"
#include "settings/SettingsVariables.h"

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
// every folder in sorted order when not. Sets isScanSubFolders.
void BuildSearchFolderTable(ScanData& data, const QStringList& searchRows, bool isCheckSubFolders);

// Fills ExcludeFolderTable from the exclude list, in list order.
void BuildExcludeFolderTable(ScanData& data, const QStringList& excludeRows);

// The walker's pattern from the include caption: the caption without its
// final ";".
QString WalkerPatternFromCaption(const QString& includeCaption);

// Takes the working copies of the settings and returns the walker's filter.
// (Applying the dialog's values to `settings` is the caller's first step.)
FileFilter PrepareWalker(ScanData& data, const SettingsVariables& settings,
                         const QString& includeCaption);
