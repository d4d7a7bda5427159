#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// Which member of a group "Select All Duplicates" leaves unchecked. A member
// in a protected folder always stays, whatever the rule.
enum class KeepRule { FirstRow, Oldest, Newest, ShortestPath, LongestPath };

// The safety settings of the removing commands, under keys of their own in
// settings.ini so that the other sections stay as they were.
struct CleanupRules {
    // Before a file is removed, another member that stays is read and found equal to it.
    bool confirmCopies = true;
    KeepRule keepRule = KeepRule::FirstRow;
    // Folders whose files are shown but never checked, removed or renamed;
    // each ends in a separator.
    QStringList protectedFolders;

    bool isProtectedFolder(const QString& folder) const;
    // True when the file lies below (or in) a protected folder.
    bool isProtectedFile(const QString& path) const;
    // Adds or removes one folder.
    void setProtected(const QString& folder, bool protect);

    // The stored name of a rule: "first", "oldest", "newest", "shortest", "longest".
    static QString keepRuleName(KeepRule rule);
    // Missing or unknown names read as FirstRow.
    static KeepRule keepRuleFromName(const QString& name);

    // The keep rule and the protected folders; missing keys give the defaults.
    // The confirmation is a control of the settings dialog (SettingsControls).
    void load(const SettingsStore& store);
    void saveKeepRule(SettingsStore& store) const;
    void saveProtectedFolders(SettingsStore& store) const;
};
