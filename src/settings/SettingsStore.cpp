/*
 * Keeps the program's settings.ini in a data folder and hands each read and write to an IniFile on
 * it, one key per call. Reads come back cut to kMaxValueLength, without NUL characters and trimmed
 * of spaces. setLogPath chooses and creates the folder that a store is given.
 */
#include "settings/SettingsStore.h"

#include "core/PathHelpers.h"

#include <QDir>
#include <QStandardPaths>

SettingsStore::SettingsStore(const QString& dataFolder)
    : m_folder(dataFolder), m_ini(dataFolder + QStringLiteral("settings.ini")) {}

QString SettingsStore::setLogPath() {
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("ProgramData");
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    if (!base.isEmpty() && IsSeparator(base.back()))
        base.chop(1);
    const QString folder = QDir::toNativeSeparators(base + QStringLiteral("/Quorvane/"));
    // The whole chain: a new account may not have its configuration folder yet.
    QDir().mkpath(folder);
    return folder;
}

QString SettingsStore::ReadSettingsValue(const QString& section, const QString& key) const {
    QString value = m_ini.value(section, key).left(kMaxValueLength);
    // A cut can leave a lone high surrogate at the end; it is dropped, so the value shrinks from
    // 399 to 398 characters.
    if (value.size() == kMaxValueLength && value.back().isHighSurrogate())
        value.chop(1); // never half a character
    value.remove(QChar(0));
    // Trimmed again because the cut or a removed NUL can leave spaces at an end: "a \0" becomes "a
    // " and then "a".
    qsizetype b = 0;
    qsizetype e = value.size();
    while (b < e && value[b] == QLatin1Char(' '))
        ++b;
    while (e > b && value[e - 1] == QLatin1Char(' '))
        --e;
    return value.mid(b, e - b);
}

bool SettingsStore::SaveIni(const QString& section, const QString& key, const QString& value) {
    return m_ini.setValue(section, key, value);
}
