#pragma once

#include "settings/IniFile.h"

#include <QString>

// settings.ini in the program's data folder: the sections, keys and value
// forms the program stores, read and written one key at a time.
class SettingsStore {
public:
    // The longest value a read returns.
    static constexpr int kMaxValueLength = 399;

    // A store on settings.ini in the given data folder (which ends in a separator).
    explicit SettingsStore(const QString& dataFolder);

    // The program's data folder: on Linux the user's configuration folder
    // followed by "Quorvane/", on Windows ProgramData\Quorvane\ . Created
    // (with any missing parent) when missing; a failure is not reported and
    // leaves the folder to fail the later writes.
    static QString setLogPath();

    const QString& strLogFolder() const { return m_folder; }
    QString settingsFilePath() const { return m_ini.filePath(); }

    // The stored value, trimmed and cut to 399 characters; "" when none.
    QString ReadSettingsValue(const QString& section, const QString& key) const;
    // Stores the value; false when the file could not be written.
    bool SaveIni(const QString& section, const QString& key, const QString& value);

private:
    QString m_folder;
    IniFile m_ini;
};
