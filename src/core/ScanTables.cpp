/*
 * Empties all four tables, releasing their storage, and resets the last group.
 */
#include "core/ScanTables.h"

void ScanData::resetTables() {
    FileTable.reset();
    DuplicateTable.reset();
    SearchFolderTable.reset();
    ExcludeFolderTable.reset();
    state.intLastGroup = -1;
}
