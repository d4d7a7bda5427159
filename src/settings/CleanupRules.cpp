/*
 * Keeps the keep rule and the protected-folder list, and moves them to and from the store's
 * Cleanup and ProtectedFolders sections. Folders are stored normalised, so lookups normalise their
 * query first. Load rebuilds the list from a count key and numbered Folder keys, skipping empty
 * and repeated entries. The two save methods each write only their own section.
 */
#include "settings/CleanupRules.h"

#include "core/PathHelpers.h"
#include "settings/SettingsStore.h"

namespace {

const QString kCleanup = QStringLiteral("Cleanup");
const QString kKeepKey = QStringLiteral("KeepRule");
// One key per folder: a single value is cut at the store's value length.
const QString kProtected = QStringLiteral("ProtectedFolders");
const QString kCountKey = QStringLiteral("Count");

// Keys are numbered from 1: index 0 gives "Folder1".
QString folderKey(int i) {
    return QStringLiteral("Folder") + QString::number(i + 1);
}

} // namespace

// The query is normalised the same way stored entries are, so the two forms compare alike.
bool CleanupRules::isProtectedFolder(const QString& folder) const {
    const QString normalised = NormaliseFolderPath(folder);
    for (const QString& f : protectedFolders) {
        if (PathsEqual(f, normalised))
            return true;
    }
    return false;
}

// Unlike isProtectedFolder, the path is tested as given against each folder as a prefix, so a file
// at any depth below a protected folder matches.
bool CleanupRules::isProtectedFile(const QString& path) const {
    for (const QString& f : protectedFolders) {
        // Folders end in a separator, so only whole folder names match.
        if (PathStartsWith(path, f))
            return true;
    }
    return false;
}

void CleanupRules::setProtected(const QString& folder, bool protect) {
    const QString normalised = NormaliseFolderPath(folder);
    // Removing first keeps one entry per folder: protecting twice leaves one copy, and
    // unprotecting drops every equal entry.
    protectedFolders.removeIf([&](const QString& f) { return PathsEqual(f, normalised); });
    if (protect)
        protectedFolders.append(normalised);
}

QString CleanupRules::keepRuleName(KeepRule rule) {
    switch (rule) {
    case KeepRule::Oldest:
        return QStringLiteral("oldest");
    case KeepRule::Newest:
        return QStringLiteral("newest");
    case KeepRule::ShortestPath:
        return QStringLiteral("shortest");
    case KeepRule::LongestPath:
        return QStringLiteral("longest");
    // FirstRow leaves the switch and gets the same "first" as a value outside the enum.
    case KeepRule::FirstRow:
        break;
    }
    return QStringLiteral("first");
}

KeepRule CleanupRules::keepRuleFromName(const QString& name) {
    // FirstRow is not tried: "first", an empty or missing name and any unknown text all fall
    // through to FirstRow.
    for (KeepRule r :
         {KeepRule::Oldest, KeepRule::Newest, KeepRule::ShortestPath, KeepRule::LongestPath}) {
        if (name.compare(keepRuleName(r), Qt::CaseInsensitive) == 0)
            return r;
    }
    return KeepRule::FirstRow;
}

void CleanupRules::load(const SettingsStore& store) {
    keepRule = keepRuleFromName(store.ReadSettingsValue(kCleanup, kKeepKey));
    protectedFolders.clear();
    // A missing or non-numeric count reads as 0 through toInt, and a negative count also runs no
    // loop, so the list stays empty.
    const int count = store.ReadSettingsValue(kProtected, kCountKey).toInt();
    for (int i = 0; i < count; ++i) {
        const QString folder = store.ReadSettingsValue(kProtected, folderKey(i));
        // The isProtectedFolder test drops repeats, so a store holding one folder under two keys
        // loads it once.
        if (!folder.isEmpty() && !isProtectedFolder(folder))
            protectedFolders.append(NormaliseFolderPath(folder));
    }
}

void CleanupRules::saveKeepRule(SettingsStore& store) const {
    store.SaveIni(kCleanup, kKeepKey, keepRuleName(keepRule));
}

void CleanupRules::saveProtectedFolders(SettingsStore& store) const {
    // Keys past the count are left as they are; the count says which are read.
    for (int i = 0; i < protectedFolders.size(); ++i)
        store.SaveIni(kProtected, folderKey(i), protectedFolders.at(i));
    store.SaveIni(kProtected, kCountKey, QString::number(protectedFolders.size()));
}
