/*
 * Tests the settings layer without any window: where SettingsStore keeps its file, how
 * SettingsControls load, save and apply to SettingsVariables, the accuracy names, the subfolder
 * toggle, the confirm-copies and similar-photos choices, and CleanupRules. Each test works in its
 * own QTemporaryDir. Many write settings.ini by hand through TestTree::writeFile to reach parsing
 * edge cases such as CRLF line ends, blanks, odd case, out-of-range numbers and garbage. Each
 * data-driven pair has a _data slot that adds rows and a slot of the same name that fetches one
 * row per run. nonDefaults supplies controls that a failed load must leave untouched.
 */
#include "settings/Accuracy.h"
#include "settings/CleanupRules.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsStore.h"

#include "TestTree.h"

#include <QTemporaryDir>
#include <QTest>

// Registers the enum with the meta-type system so it can be a QTest data column and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(SettingsControls::Accuracy)

namespace {

using Accuracy = SettingsControls::Accuracy;

// Controls that differ from the initial values in every field, to show what
// a stopped load leaves alone.
SettingsControls nonDefaults() {
    SettingsControls c;
    c.sldMaxResults = 4242;
    c.accuracy = Accuracy::Moderate;
    c.chkCrashProtection = false;
    c.chkZeroByteFiles = true;
    c.chkHiddenFiles = true;
    c.chkReadOnlyFiles = true;
    return c;
}

// Builds a CRLF settings section with the given slider and radio values. The box values are fixed:
// 0, 1, " 1" with a leading blank, and "yes". This lets every applied row check how box text is
// read. No optExact key is written unless a row appends one.
QByteArray settingsSection(const QByteArray& max, const QByteArray& low, const QByteArray& moderate,
                           const QByteArray& high) {
    return "[Settings]\r\nsldMaxResults=" + max + "\r\noptLow=" + low +
           "\r\noptModerate=" + moderate + "\r\noptHigh=" + high +
           "\r\nchkCrashProtection=0\r\nchkZeroByteFiles=1\r\nchkHiddenFiles= 1\r\n"
           "chkReadOnlyFiles=yes\r\n";
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void setLogPathCreatesTheDataFolder();
    void loadSettings_data();
    void loadSettings();
    void loadWithoutSettingsKeepsControlsAndVariables();
    void okStoresEightKeysInOrder();
    void exactIsStoredInAKeyOfItsOwn();
    void applySettings_data();
    void applySettings();
    void accuracyNames_data();
    void accuracyNames();
    void subFolderOption_data();
    void subFolderOption();
    void toggleStoresEachClick();
    void confirmCopiesIsOnUnlessStoredOff();
    void similarPhotosChoice_data();
    void similarPhotosChoice();
    void keepRuleAndProtectedFoldersAreRemembered();
};

// Points XDG_CONFIG_HOME at a nested folder that does not exist yet. The old value is restored
// right after the call so later tests are unaffected. setLogPath must create the folder, return it
// with a trailing slash, and not create settings.ini.
void TestSettingsStore::setLogPathCreatesTheDataFolder() {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // A fresh account may not even have its configuration folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("new/config"))));
    const QString folder = SettingsStore::setLogPath();
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(folder, dir.filePath(QStringLiteral("new/config/Quorvane/")));
    QVERIFY(QFileInfo(folder).isDir());
    SettingsStore store(folder);
    QCOMPARE(store.settingsFilePath(), folder + QStringLiteral("settings.ini"));
    QVERIFY(!QFile::exists(store.settingsFilePath())); // made by the first write only
}

// Each row gives the file content, whether the load applies, and the slider, accuracy and include
// caption expected afterwards. Rows that do not apply expect nonDefaults' 4242 and Moderate to
// survive.
void TestSettingsStore::loadSettings_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("max");
    QTest::addColumn<Accuracy>("accuracy");
    QTest::addColumn<QString>("include");

    // Uses LF line ends while settingsSection uses CRLF, so the all-stored row mixes both in one
    // file.
    const QByteArray formats = "[Include]\nIncludeFormat=*.JPG;\n[Exclude]\nExcludeFormat=*.BMP;\n";
    QTest::newRow("all stored") << settingsSection("120000", "False", "False", "True") + formats
                                << true << 120000 << Accuracy::High << "*.JPG;";
    // 50000.9 gives 50000: the fraction is dropped, not rounded up.
    QTest::newRow("fraction rounds down") << settingsSection("50000.9", "True", "False", "False")
                                          << true << 50000 << Accuracy::Low << "";
    // The slider value is held to 1000..900000: 5 and -3.5 give 1000, and 2000000 gives 900000.
    QTest::newRow("below range") << settingsSection("5", "False", "True", "False") << true << 1000
                                 << Accuracy::Moderate << "";
    QTest::newRow("negative") << settingsSection("-3.5", "False", "True", "False") << true << 1000
                              << Accuracy::Moderate << "";
    QTest::newRow("above range") << settingsSection("2000000", "False", "True", "False") << true
                                 << 900000 << Accuracy::Moderate << "";
    QTest::newRow("lower-case true is not true, none gives Low")
        << settingsSection("60000", "true", "False", "False") << true << 60000 << Accuracy::Low
        << "";
    QTest::newRow("none selected gives Low") << settingsSection("60000", "False", "False", "False")
                                             << true << 60000 << Accuracy::Low << "";
    // All three radios True: each later key overrides the earlier ones, so High wins.
    QTest::newRow("last selected wins") << settingsSection("60000", "True", "True", "True") << true
                                        << 60000 << Accuracy::High << "";
    QTest::newRow("Exact, its own key")
        << settingsSection("60000", "False", "False", "False") + "optExact=True\n"
        << true << 60000 << Accuracy::Exact << "";
    QTest::newRow("Exact turned off again")
        << settingsSection("60000", "False", "False", "True") + "optExact=False\n"
        << true << 60000 << Accuracy::High << "";
    // An unreadable number stops the load and leaves the controls alone, but the include caption
    // is still read from the file.
    QTest::newRow("not a number stops")
        << settingsSection("abc", "False", "False", "True") + formats << false << 4242
        << Accuracy::Moderate << "*.JPG;";
    QTest::newRow("infinity stops") << settingsSection("inf", "False", "False", "True") << false
                                    << 4242 << Accuracy::Moderate << "";
    QTest::newRow("beyond 32 bits stops")
        << settingsSection("99999999999", "False", "False", "True") << false << 4242
        << Accuracy::Moderate << "";
    // A file with only format sections still sets the captions, yet the load reports false.
    QTest::newRow("only formats") << formats << false << 4242 << Accuracy::Moderate << "*.JPG;";
    QTest::newRow("garbage") << TestTree::bytes(3000, 3) << false << 4242 << Accuracy::Moderate
                             << "";
}

void TestSettingsStore::loadSettings() {
    QFETCH(QByteArray, content);
    QFETCH(bool, applied);
    QFETCH(int, max);
    QFETCH(Accuracy, accuracy);
    QFETCH(QString, include);
    QTemporaryDir dir;
    TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), content);
    SettingsStore store(dir.path() + QLatin1Char('/'));

    SettingsControls controls = nonDefaults();
    // The captions start as "old", so rows that expect an empty include show that a missing key
    // clears the caption rather than keeping it.
    FormatCaptions captions{QStringLiteral("old"), QStringLiteral("old")};
    SettingsVariables variables;
    QCOMPARE(::LoadSettings(store, controls, captions, variables), applied);
    QCOMPARE(captions.include, include);
    QCOMPARE(controls.sldMaxResults, max);
    QCOMPARE(controls.accuracy, accuracy);
    if (applied) {
        // Only the exact "1" checks a box.
        QVERIFY(!controls.chkCrashProtection);
        QVERIFY(controls.chkZeroByteFiles);
        QVERIFY(controls.chkHiddenFiles); // stored " 1": the read trims it
        QVERIFY(!controls.chkReadOnlyFiles);
        QCOMPARE(variables.intMaxResults, max);
        // Every accuracy maps to a positive number of compared positions, so nonzero shows the
        // variables were applied.
        QVERIFY(variables.intAccuracy != 0);
    } else {
        // On failure neither the controls nor the variables change; a fresh SettingsVariables
        // holds zero in both fields.
        QCOMPARE(controls, nonDefaults());
        QCOMPARE(variables.intMaxResults, 0);
        QCOMPARE(variables.intAccuracy, 0);
    }
}

// With no file at all, the load returns false, keeps default controls, clears both captions and
// creates no file.
void TestSettingsStore::loadWithoutSettingsKeepsControlsAndVariables() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    SettingsControls controls;
    FormatCaptions captions{QStringLiteral("x"), QStringLiteral("y")};
    SettingsVariables variables;
    QVERIFY(!::LoadSettings(store, controls, captions, variables));
    QCOMPARE(controls, SettingsControls{});
    QCOMPARE(captions.include, QString());
    QCOMPARE(captions.exclude, QString());
    QVERIFY(!QFile::exists(store.settingsFilePath()));
}

// A save writes eight keys in a fixed order with LF line ends. Loading into nonDefaults gives back
// controls equal to the saved ones, so the two calls round-trip.
void TestSettingsStore::okStoresEightKeysInOrder() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    SettingsControls c;
    c.sldMaxResults = 123000;
    c.accuracy = Accuracy::High;
    c.chkZeroByteFiles = true;
    c.save(store);
    QFile f(store.settingsFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Settings]\nsldMaxResults=123000\noptLow=False\n"
                                     "optModerate=False\noptHigh=True\nchkCrashProtection=1\n"
                                     "chkZeroByteFiles=1\nchkHiddenFiles=0\nchkReadOnlyFiles=0\n"));
    SettingsControls back = nonDefaults();
    QVERIFY(back.load(store));
    QCOMPARE(back, c);
}

// Exact gets a key of its own, beside the others, the first time it is
// chosen; the eight keys stay as they are, and a later choice turns the key off instead of dropping
// it.
void TestSettingsStore::exactIsStoredInAKeyOfItsOwn() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    SettingsControls c;
    c.sldMaxResults = 123000;
    c.accuracy = Accuracy::Exact;
    c.save(store);
    QFile f(store.settingsFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(),
             QByteArray("[Settings]\nsldMaxResults=123000\noptLow=False\noptModerate=False\n"
                        "optHigh=False\noptExact=True\nchkCrashProtection=1\n"
                        "chkZeroByteFiles=0\nchkHiddenFiles=0\nchkReadOnlyFiles=0\n"));
    // Closes the handle before the next saves rewrite the file.
    f.close();
    SettingsControls back;
    QVERIFY(back.load(store));
    QCOMPARE(back.accuracy, Accuracy::Exact);

    c.accuracy = Accuracy::Moderate;
    c.save(store);
    QVERIFY(back.load(store));
    QCOMPARE(back.accuracy, Accuracy::Moderate);
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("Settings"), QStringLiteral("optExact")),
             QStringLiteral("False"));
}

// Rows pair each accuracy with the number of positions ApplySettings stores in intAccuracy.
void TestSettingsStore::applySettings_data() {
    QTest::addColumn<Accuracy>("accuracy");
    QTest::addColumn<int>("intAccuracy");
    QTest::newRow("Low") << Accuracy::Low << 50;
    QTest::newRow("Moderate") << Accuracy::Moderate << 5000;
    QTest::newRow("High") << Accuracy::High << 30000;
    // Converted to int to match the column's type.
    QTest::newRow("Exact") << Accuracy::Exact << int(kEveryByte);
}

// ApplySettings copies each control into its variable: the slider to intMaxResults, the accuracy
// as positions, and each box to its flag.
void TestSettingsStore::applySettings() {
    QFETCH(Accuracy, accuracy);
    QFETCH(int, intAccuracy);
    SettingsControls c = nonDefaults();
    c.accuracy = accuracy;
    SettingsVariables v;
    c.ApplySettings(v);
    QCOMPARE(v.intMaxResults, 4242);
    QCOMPARE(v.intAccuracy, intAccuracy);
    QCOMPARE(v.isCrashProtection, false);
    QCOMPARE(v.isSearchZeroByte, true);
    QCOMPARE(v.isSearchHidden, true);
    QCOMPARE(v.isSearchReadOnly, true);
}

// Names match regardless of case but are not trimmed. Digits and the empty string are not names.
// Unknown rows carry Low and 0 only as filler, since the test returns before comparing them.
void TestSettingsStore::accuracyNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<Accuracy>("accuracy");
    QTest::addColumn<int>("positions");
    QTest::newRow("low") << "low" << true << Accuracy::Low << 50;
    QTest::newRow("Moderate") << "Moderate" << true << Accuracy::Moderate << 5000;
    QTest::newRow("HIGH") << "HIGH" << true << Accuracy::High << 30000;
    QTest::newRow("exact") << QStringLiteral("exact") << true << Accuracy::Exact << int(kEveryByte);
    QTest::newRow("a number") << "5000" << false << Accuracy::Low << 0;
    QTest::newRow("padded") << " low" << false << Accuracy::Low << 0;
    QTest::newRow("empty") << "" << false << Accuracy::Low << 0;
}

// The names the command line takes, and the positions each accuracy compares.
void TestSettingsStore::accuracyNames() {
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(Accuracy, accuracy);
    QFETCH(int, positions);
    const std::optional<Accuracy> got = AccuracyFromName(name);
    QCOMPARE(got.has_value(), known);
    if (!known)
        return;
    QCOMPARE(*got, accuracy);
    QCOMPARE(ComparedPositions(*got), positions);
    // Converting the accuracy to its name and back gives the same value.
    QCOMPARE(AccuracyFromName(AccuracyName(accuracy)), got);
}

// With no file the option is checked, even from an unchecked start. Only the exact value "False"
// turns it off, while section and key names match in any case and may have blanks around '='.
void TestSettingsStore::subFolderOption_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing stored: checked") << QByteArray() << false << true;
    QTest::newRow("True") << QByteArray("[SubFolder]\nisCheckSubFolders=True\n") << false << true;
    QTest::newRow("False") << QByteArray("[subfolder]\r\nISCHECKSUBFOLDERS = False\r\n") << true
                           << false;
    QTest::newRow("other text: checked")
        << QByteArray("[SubFolder]\nisCheckSubFolders=false\n") << false << true;
}

void TestSettingsStore::subFolderOption() {
    QFETCH(QByteArray, content);
    QFETCH(bool, initial);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    // An empty content column means no file is written at all.
    if (!content.isEmpty())
        TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), content);
    SettingsStore store(dir.path() + QLatin1Char('/'));
    bool flag = initial;
    LoadSubFolderOption(store, flag);
    QCOMPARE(flag, expected);
    // SubFolderPicture maps the flag to the on or off picture name.
    QCOMPARE(SubFolderPicture(flag), expected ? QStringLiteral("imgOn") : QStringLiteral("imgOff"));
}

// Each toggle flips the flag and writes True or False immediately, with no separate save.
void TestSettingsStore::toggleStoresEachClick() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    bool flag = true;
    ToggleSubFolderOption(store, flag);
    QVERIFY(!flag);
    QCOMPARE(
        store.ReadSettingsValue(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders")),
        QStringLiteral("False"));
    ToggleSubFolderOption(store, flag);
    QVERIFY(flag);
    QCOMPARE(
        store.ReadSettingsValue(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders")),
        QStringLiteral("True"));
}

// Confirm copies starts on. A save while it is on writes no Cleanup key, a save while off writes
// 0, and a later save with it on makes any load give true again.
void TestSettingsStore::confirmCopiesIsOnUnlessStoredOff() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    SettingsControls c;
    QVERIFY(c.chkConfirmCopies);
    c.save(store);
    // Never turned off: the file holds no trace of it.
    QFile file(store.settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("Confirm"));
    file.close();
    c.chkConfirmCopies = false;
    c.save(store);
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("Cleanup"), QStringLiteral("chkConfirmCopies")),
             QStringLiteral("0"));
    SettingsControls loaded;
    QVERIFY(loaded.load(store));
    QVERIFY(!loaded.chkConfirmCopies);
    SettingsVariables v;
    loaded.ApplySettings(v);
    QVERIFY(!v.cleanup.confirmCopies);
    loaded.chkConfirmCopies = true;
    loaded.save(store);
    // A fresh load must still succeed with the Cleanup key present.
    QVERIFY(SettingsControls().load(store));
    SettingsControls again;
    // Starting from false, the true read below can only come from the file.
    again.chkConfirmCopies = false;
    QVERIFY(again.load(store));
    QVERIFY(again.chkConfirmCopies);
}

// Each row appends a Similar section, or nothing, after a default save. Only "1" loads as on.
void TestSettingsStore::similarPhotosChoice_data() {
    QTest::addColumn<QByteArray>("stored"); // the [Similar] section as found, or none
    QTest::addColumn<bool>("loaded");
    QTest::newRow("never chosen") << QByteArray() << false;
    QTest::newRow("on") << QByteArray("[Similar]\nchkSimilarPhotos=1\n") << true;
    QTest::newRow("turned off again") << QByteArray("[Similar]\nchkSimilarPhotos=0\n") << false;
    QTest::newRow("not a choice") << QByteArray("[Similar]\nchkSimilarPhotos=yes\n") << false;
}

void TestSettingsStore::similarPhotosChoice() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, loaded);
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    SettingsControls{}.save(store);
    QFile file(store.settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray plain = file.readAll();
    file.close();
    // A default save, with similar photos off, writes no Similar section.
    QVERIFY(!plain.contains("Similar")); // an off choice never written leaves no trace
    QVERIFY(file.open(QIODevice::Append));
    file.write(stored);
    file.close();

    SettingsControls c;
    // Starts opposite to the expected value, so the load must set the box itself.
    c.chkSimilarPhotos = !loaded;
    QVERIFY(c.load(store));
    QCOMPARE(c.chkSimilarPhotos, loaded);
    SettingsVariables v;
    v.isSimilarPhotos = !loaded;
    c.ApplySettings(v);
    QCOMPARE(v.isSimilarPhotos, loaded);

    // Saving what was loaded keeps the file as it is.
    c.save(store);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    // Saving rewrites an existing Similar key in place, turning "yes" into "0", and still adds
    // nothing when the key was never stored. replace changes stored itself, which is fine since it
    // is not used again.
    QCOMPARE(after, plain + stored.replace("=yes", "=0"));

    // Flipping it is remembered.
    c.chkSimilarPhotos = !loaded;
    c.save(store);
    SettingsControls again;
    QVERIFY(again.load(store));
    QCOMPARE(again.chkSimilarPhotos, !loaded);
}

// A fresh CleanupRules with nothing stored reads as FirstRow with no protected folders. The keep
// rule and the folder list are saved separately and read back by load.
void TestSettingsStore::keepRuleAndProtectedFoldersAreRemembered() {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QLatin1Char('/'));
    CleanupRules rules;
    rules.load(store); // nothing stored: the defaults
    QCOMPARE(rules.keepRule, KeepRule::FirstRow);
    QVERIFY(rules.protectedFolders.isEmpty());

    rules.keepRule = KeepRule::Oldest;
    rules.saveKeepRule(store);
    // Three folders, one of them a path with '=', ';' and a blank.
    const QStringList folders{QStringLiteral("/photos/master/"), QStringLiteral("/a b=c;d/"),
                              QStringLiteral("/x/")};
    for (const QString& f : folders)
        rules.setProtected(f, true);
    rules.saveProtectedFolders(store);
    CleanupRules loaded;
    loaded.load(store);
    QCOMPARE(loaded.keepRule, KeepRule::Oldest);
    QCOMPARE(loaded.protectedFolders, folders);
    // A file under a protected folder is protected, but a sibling whose name merely starts the
    // same way is not.
    QVERIFY(loaded.isProtectedFile(QStringLiteral("/photos/master/2019/IMG.JPG")));
    QVERIFY(!loaded.isProtectedFile(QStringLiteral("/photos/master2/IMG.JPG")));

    // Unprotecting one leaves the others; a longer list stored before does not come back.
    loaded.setProtected(QStringLiteral("/a b=c;d"), false);
    loaded.saveProtectedFolders(store);
    CleanupRules after;
    after.load(store);
    // The shorter list replaces the longer one stored before; no stale entries remain.
    QCOMPARE(after.protectedFolders,
             (QStringList{QStringLiteral("/photos/master/"), QStringLiteral("/x/")}));

    // An unknown rule name reads as the first row.
    store.SaveIni(QStringLiteral("Cleanup"), QStringLiteral("KeepRule"), QStringLiteral("biggest"));
    after.load(store);
    QCOMPARE(after.keepRule, KeepRule::FirstRow);
}

// QTEST_GUILESS_MAIN creates only a core application, since these tests open no widgets.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
