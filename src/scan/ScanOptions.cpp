/*
 * Builds the fixed options of a scan started from the window. It copies Step 1's folder lists,
 * include caption and sub-folder flag, and adds the settings' filters, accuracy, result limit and
 * scan modes.
 */
#include "scan/ScanOptions.h"

ScanOptions ScanOptionsFrom(const SettingsVariables& settings, const ScanInputs& inputs) {
    // Designated initialisers must name the members in their declared order, and the const members
    // can be set only here, at construction.
    return ScanOptions{
        .searchFolders = inputs.searchRows,
        .excludeFolders = inputs.excludeRows,
        .includeFormats = inputs.includeCaption,
        .checkSubFolders = inputs.isCheckSubFolders,
        .groupZeroByte = settings.isSearchZeroByte,
        .includeHidden = settings.isSearchHidden,
        .includeReadOnly = settings.isSearchReadOnly,
        .comparedPositions = settings.intAccuracy,
        .maxResults = settings.intMaxResults,
        .crashProtection = settings.isCrashProtection,
        .similarPhotos = settings.isSimilarPhotos,
    };
}
