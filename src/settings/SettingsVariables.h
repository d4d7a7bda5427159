#pragma once

#include <QtGlobal>

// The settings in force, copied from the settings dialog's controls by
// ApplySettings. All start at 0 until the first ApplySettings or OK.
struct SettingsVariables {
    qint32 intMaxResults = 0;
    qint32 intAccuracy = 0; // 50, 5000 or 30000
    bool isCrashProtection = false;
    bool isSearchZeroByte = false;
    bool isSearchHidden = false;
    bool isSearchReadOnly = false;
};
