#pragma once

#include "settings/CleanupRules.h"

#include <QtGlobal>

// The settings in force, copied from the settings dialog's controls by
// ApplySettings. All start at 0 until the first ApplySettings or OK.
struct SettingsVariables {
    qint32 intMaxResults = 0;
    qint32 intAccuracy = 0; // ComparedPositions() of the chosen accuracy
    bool isCrashProtection = false;
    bool isSearchZeroByte = false;
    bool isSearchHidden = false;
    bool isSearchReadOnly = false;
    // Similar photos instead of identical files.
    bool isSimilarPhotos = false;
    // Loaded with the other settings; each changes at once when the user changes it.
    CleanupRules cleanup{};
};
