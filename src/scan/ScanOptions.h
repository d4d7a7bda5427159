#pragma once

#include "settings/SettingsVariables.h"

#include <QString>
#include <QStringList>
#include <functional>

// What a scan started from the window takes from Step 1.
struct ScanInputs {
    QStringList searchRows;  // lstFolders, in list order
    QStringList excludeRows; // lstFoldersEx, in list order
    QString includeCaption;  // lblIncludeFormats: patterns each followed by ";"
    bool isCheckSubFolders = false;
    // Copies the settings dialog's values into the settings in force; run
    // before the scan's options are taken from them. May be empty.
    std::function<void()> applySettings;
};

// Everything a scan is told, fixed for the whole scan: made once, from the
// settings and Step 1 or from the command line, and only read after that.
struct ScanOptions {
    const QStringList searchFolders;  // in list order
    const QStringList excludeFolders; // in list order
    const QString includeFormats;     // patterns each followed by ";"
    const bool checkSubFolders = false;
    const bool groupZeroByte = false; // empty files form a group too
    const bool includeHidden = false;
    const bool includeReadOnly = false;
    const qint32 comparedPositions = 0; // ComparedPositions() of the accuracy
    const qint32 maxResults = 0;        // files collected at most; 0: no limit
    const bool crashProtection = false; // let events run at the scan's yield points
    const bool similarPhotos = false;   // group similar photos, not identical files
};

// The options of a scan from the window: Step 1's inputs with the settings in
// force. The caller runs inputs.applySettings first.
ScanOptions ScanOptionsFrom(const SettingsVariables& settings, const ScanInputs& inputs);
