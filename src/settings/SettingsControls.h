#pragma once

#include "settings/Accuracy.h"
#include "settings/SettingsVariables.h"

#include <QString>

class SettingsStore;

// The values the settings dialog's controls hold. They are the working
// settings of the run: ApplySettings copies them into SettingsVariables.
struct SettingsControls {
    using Accuracy = ::Accuracy;

    static constexpr int kMinResults = 1000;
    static constexpr int kMaxResults = 900000;

    int sldMaxResults = 50000;
    Accuracy accuracy = Accuracy::Low; // optLow, optModerate, optHigh
    bool chkCrashProtection = true;
    bool chkZeroByteFiles = false;
    bool chkHiddenFiles = false;
    bool chkReadOnlyFiles = false;
    // Before a file is removed, an identical copy that stays is confirmed.
    bool chkConfirmCopies = true;
    // The search finds similar photos instead of identical files.
    bool chkSimilarPhotos = false;

    bool operator==(const SettingsControls&) const = default;

    // Copies the controls into the variables the scan reads.
    void ApplySettings(SettingsVariables& variables) const;
    // Stores the eight keys of "Settings", in their fixed order.
    void save(SettingsStore& store) const;
    // Loads the controls from "Settings". Stops, leaving the controls as they
    // are, when the maximum is missing or not a whole number in 32 bits;
    // false then. A maximum outside the slider's range is brought into it.
    bool load(const SettingsStore& store);
};

// The two format captions of Step 1.
struct FormatCaptions {
    QString include; // lblIncludeFormats
    QString exclude; // lblExcludeFormats
};

// Loads the controls and both format captions from settings.ini and, when
// the controls were loaded in full, applies them to the variables. Returns
// whether ApplySettings ran.
bool LoadSettings(const SettingsStore& store, SettingsControls& controls, FormatCaptions& captions,
                  SettingsVariables& variables);

// The search-sub-directories option of Step 1 (the flag isCheckSubFolders).
// The picture that shows the option's state: "imgOn" or "imgOff".
QString SubFolderPicture(bool isCheckSubFolders);
// Restores the option: "True" or "False" as stored; anything else, nothing
// stored included, gives the checked state that the picture starts with.
void LoadSubFolderOption(const SettingsStore& store, bool& isCheckSubFolders);
// Flips the option and stores it at once.
void ToggleSubFolderOption(SettingsStore& store, bool& isCheckSubFolders);
