/*
 * Checks IniFile, which reads and edits one INI file in place, and SettingsStore, which is given a
 * folder path ending in a slash and uses settings.ini inside it. Reads find sections and keys in
 * any letter case and trim blanks. Writes change only the one line, or add the key or section, and
 * keep the file's own line ends. Each test writes its file into a fresh QTemporaryDir and compares
 * the bytes read back. Failed writes, whether from size limits, a full file system or an unusable
 * path, must return false and leave the old file as it was.
 */
#include "fileops/ShellOperations.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include "ChildProcess.h"
#include "TestTree.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened, or does not exist, reads back as empty bytes, the same as an empty
// file.
QByteArray readBack(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file as a Windows editor leaves it: CRLF, blanks around "=", names in
// other letter cases, comments, unknown keys and sections.
const QByteArray kWindowsSample = "; Quorvane settings\r\n"
                                  "[settings]\r\n"
                                  "SLDMAXRESULTS = 120000 \r\n"
                                  "  optLow=False\r\n"
                                  "optHigh\t=\tTrue\r\n"
                                  "UnknownKey=whatever\r\n"
                                  "\r\n"
                                  "[Include]\r\n"
                                  "includeformat=*.JPG;*.PNG;\r\n"
                                  "# another comment\r\n"
                                  "[Other]\r\n"
                                  "optLow=True\r\n";

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void readsWindowsStyleFile_data();
    void readsWindowsStyleFile();
    void replacesValueInPlaceKeepingEveryOtherLine();
    void appendsKeyAtEndOfItsSection();
    void createsFileAndSection();
    void appendsSectionToFileWithoutFinalLineEnd();
    void firstSectionOfANameCounts();
    void valueCannotBreakTheLine();
    void badFilesReadEmpty_data();
    void badFilesReadEmpty();
    void hugeFileIsNeitherReadNorRewritten();
    void unwritableFolderFailsQuietly();
    void readSettingsValueTrimsAndCuts();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void carriageReturnLineEnds_data();
    void carriageReturnLineEnds();
};

void TestIniFile::readsWindowsStyleFile_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Section and key names match in any letter case, and blanks or tabs around the key, the
    // equals sign and the value are dropped. So the line SLDMAXRESULTS = 120000 with its trailing
    // blank gives 120000.
    QTest::newRow("other case, blanks") << "Settings"
                                        << "sldMaxResults"
                                        << "120000";
    QTest::newRow("leading blanks") << "SETTINGS"
                                    << "optlow"
                                    << "False";
    QTest::newRow("tabs around =") << "Settings"
                                   << "optHigh"
                                   << "True";
    // Keys belong to their section. includeFormat exists only under [Include], and optLow=True
    // under [Other] does not change the False read from [settings].
    QTest::newRow("key of another section") << "Settings"
                                            << "includeFormat"
                                            << "";
    QTest::newRow("absent key") << "Settings"
                                << "optModerate"
                                << "";
    QTest::newRow("absent section") << "SubFolder"
                                    << "isCheckSubFolders"
                                    << "";
    // The value keeps its semicolons, trailing one included.
    QTest::newRow("pattern string") << "include"
                                    << "IncludeFormat"
                                    << "*.JPG;*.PNG;";
    // The last line is read even though the file ends right after it.
    QTest::newRow("last section, last line") << "Other"
                                             << "optLow"
                                             << "True";
}

void TestIniFile::readsWindowsStyleFile() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path =
        TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), kWindowsSample);
    QCOMPARE(IniFile(path).value(section, key), expected);
}

void TestIniFile::replacesValueInPlaceKeepingEveryOtherLine() {
    QTemporaryDir dir;
    const QString path =
        TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), kWindowsSample);
    IniFile ini(path);
    QVERIFY(ini.setValue(QStringLiteral("Settings"), QStringLiteral("optHigh"),
                         QStringLiteral("False")));
    QByteArray expected = kWindowsSample;
    // Only the changed line differs. It is rewritten as key=value with its blanks and tabs dropped
    // but its CRLF kept; comments, unknown keys and other sections stay byte for byte.
    expected.replace("optHigh\t=\tTrue\r\n", "optHigh=False\r\n");
    QCOMPARE(readBack(path), expected);
    // The same object still reads other sections after its own write.
    QCOMPARE(ini.value(QStringLiteral("Other"), QStringLiteral("optLow")), QStringLiteral("True"));
}

void TestIniFile::appendsKeyAtEndOfItsSection() {
    QTemporaryDir dir;
    const QString path =
        TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), kWindowsSample);
    IniFile ini(path);
    QVERIFY(ini.setValue(QStringLiteral("SETTINGS"), QStringLiteral("optModerate"),
                         QStringLiteral("True")));
    QByteArray expected = kWindowsSample;
    // The new key goes right after the last key line of [settings], before the blank line that
    // separates it from [Include], and uses the file's CRLF. The section is found although it is
    // asked for as SETTINGS.
    expected.replace("UnknownKey=whatever\r\n", "UnknownKey=whatever\r\noptModerate=True\r\n");
    QCOMPARE(readBack(path), expected);
}

void TestIniFile::createsFileAndSection() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    IniFile ini(path);
    QVERIFY(ini.setValue(QStringLiteral("Include"), QStringLiteral("IncludeFormat"),
                         QStringLiteral("*.BMP;")));
    QVERIFY(ini.setValue(QStringLiteral("Exclude"), QStringLiteral("ExcludeFormat"), QString()));
    QVERIFY(ini.setValue(QStringLiteral("Include"), QStringLiteral("IncludeFormat"),
                         QStringLiteral("*.GIF;")));
    // A missing file is created. With no line ends to copy, LF is used, and each new section after
    // the first is preceded by a blank line. The second write to IncludeFormat replaces its line
    // instead of adding another, and the empty value is written as ExcludeFormat= and reads back
    // empty.
    QCOMPARE(readBack(path),
             QByteArray("[Include]\nIncludeFormat=*.GIF;\n\n[Exclude]\nExcludeFormat=\n"));
    QCOMPARE(ini.value(QStringLiteral("Exclude"), QStringLiteral("ExcludeFormat")), QString());
}

void TestIniFile::appendsSectionToFileWithoutFinalLineEnd() {
    QTemporaryDir dir;
    const QString path =
        TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), "[A]\r\nx=1");
    QVERIFY(IniFile(path).setValue(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("2")));
    // Before [B] is added, the unterminated x=1 gets the file's CRLF, then a blank line separates
    // the new section.
    QCOMPARE(readBack(path), QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"));
    // A replaced last line leaves the file without a final line end, as it was.
    QVERIFY(IniFile(path).setValue(QStringLiteral("b"), QStringLiteral("Y"), QStringLiteral("3")));
    // [B] is found through b, and the rewritten line takes the key spelling passed in, Y rather
    // than y.
    QCOMPARE(readBack(path), QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\nY=3\r\n"));
    const QString bare = TestTree::writeFile(dir.path(), QStringLiteral("bare.ini"), "[A]\nx=1");
    QVERIFY(IniFile(bare).setValue(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")));
    QCOMPARE(readBack(bare), QByteArray("[A]\nx=2"));
}

void TestIniFile::firstSectionOfANameCounts() {
    QTemporaryDir dir;
    const QString path = TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"),
                                             "[S]\nk=first\n[s]\nk=second\nj=only\n");
    IniFile ini(path);
    // [S] and [s] are the same name, and only the first section of that name is read and written.
    // So j, which lives only in the second section, is not found, and the second k is left as it
    // was.
    QCOMPARE(ini.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("first"));
    QCOMPARE(ini.value(QStringLiteral("S"), QStringLiteral("j")), QString());
    QVERIFY(ini.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new")));
    QCOMPARE(readBack(path), QByteArray("[S]\nk=new\n[s]\nk=second\nj=only\n"));
}

void TestIniFile::valueCannotBreakTheLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    IniFile ini(path);
    QVERIFY(
        ini.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("a\r\n[Evil]\nb")));
    // Each CR and each LF in a value becomes a space, so the CR LF pair gives the two spaces after
    // a, and the value stays on the one k= line. No [Evil] section is created.
    QCOMPARE(ini.value(QStringLiteral("Evil"), QStringLiteral("b")), QString());
    QCOMPARE(ini.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("a  [Evil] b"));
}

void TestIniFile::badFilesReadEmpty_data() {
    QTest::addColumn<QByteArray>("content");
    // Each case must read as empty: no content, bytes that are not text, a key before any section
    // header, a header without its closing bracket, and a line without an equals sign.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << TestTree::bytes(5000, 7);
    QTest::newRow("no sections") << QByteArray("sldMaxResults=5\n");
    QTest::newRow("unclosed section") << QByteArray("[Settings\nsldMaxResults=5\n");
    QTest::newRow("no equals") << QByteArray("[Settings]\nsldMaxResults 5\n");
}

void TestIniFile::badFilesReadEmpty() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), content);
    IniFile ini(path);
    QCOMPARE(ini.value(QStringLiteral("Settings"), QStringLiteral("sldMaxResults")), QString());
    // A write keeps whatever was there and adds the key.
    QVERIFY(ini.setValue(QStringLiteral("Settings"), QStringLiteral("sldMaxResults"),
                         QStringLiteral("7000")));
    QVERIFY(readBack(path).startsWith(content));
    // After the appended section, the key is found even where the old content held an unusable
    // line with the same key.
    QCOMPARE(ini.value(QStringLiteral("Settings"), QStringLiteral("sldMaxResults")),
             QStringLiteral("7000"));
}

void TestIniFile::hugeFileIsNeitherReadNorRewritten() {
    QTemporaryDir dir;
    QByteArray content = "[Settings]\nsldMaxResults=5000\n";
    // The file is kMaxFileBytes plus the length of its two real lines, just over the limit. Even
    // the valid key at its top is not read, and setValue refuses to rewrite the file.
    content += QByteArray(IniFile::kMaxFileBytes, 'x');
    const QString path = TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), content);
    IniFile ini(path);
    QCOMPARE(ini.value(QStringLiteral("Settings"), QStringLiteral("sldMaxResults")), QString());
    QVERIFY(!ini.setValue(QStringLiteral("Settings"), QStringLiteral("sldMaxResults"),
                          QStringLiteral("1")));
    // The size is unchanged, so the file was neither rewritten nor cut.
    QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
}

void TestIniFile::unwritableFolderFailsQuietly() {
    QTemporaryDir dir;
    // The "folder" is a file, so nothing can be created in it, even by root.
    const QString notAFolder = TestTree::writeFile(dir.path(), QStringLiteral("file"), "x");
    // The store's folder path names a regular file, so settings.ini under it can be neither
    // created nor read; SaveIni only returns false.
    SettingsStore store(notAFolder + QLatin1Char('/'));
    QVERIFY(!store.SaveIni(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders"),
                           QStringLiteral("True")));
    QCOMPARE(
        store.ReadSettingsValue(QStringLiteral("SubFolder"), QStringLiteral("isCheckSubFolders")),
        QString());

    // settings.ini that is a folder: not read, not replaced.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/settings.ini")));
    // Here settings.ini is itself a directory. The save must fail, and the directory must still be
    // there afterwards.
    SettingsStore onFolder(dir.filePath(QStringLiteral("data/")));
    QVERIFY(!onFolder.SaveIni(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("data/settings.ini"))).isDir());
}

void TestIniFile::readSettingsValueTrimsAndCuts() {
    QTemporaryDir dir;
    // 450 characters: 398 a, then b and c, then 50 d.
    const QByteArray longValue = QByteArray(398, 'a') + "bc" + QByteArray(50, 'd');
    QByteArray content = "[S]\nlong=" + longValue + "\nnul=  ab" + QByteArray(1, '\0') + "c  \n";
    content += "exact=" + QByteArray(399, 'z') + "\n";
    TestTree::writeFile(dir.path(), QStringLiteral("settings.ini"), content);
    SettingsStore store(dir.path() + QLatin1Char('/'));
    const QString cut = store.ReadSettingsValue(QStringLiteral("S"), QStringLiteral("long"));
    // Values are cut to 399 characters, so this read ends after the b. exact is already 399 long
    // and comes back whole.
    QCOMPARE(cut.size(), 399);
    QCOMPARE(cut, QString(398, QLatin1Char('a')) + QLatin1Char('b'));
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("S"), QStringLiteral("exact")),
             QString(399, QLatin1Char('z')));
    // Blanks around the value are trimmed and the NUL byte is dropped from the middle, giving abc
    // rather than stopping at ab.
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("S"), QStringLiteral("nul")),
             QStringLiteral("abc"));
    // A key that is not in the section reads as an empty string.
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("S"), QStringLiteral("none")), QString());
}

void TestIniFile::failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("full file system") << true;
    QTest::newRow("file-size limit below the new size") << false;
}

// A save that cannot be written whole reports failure and leaves the old
// file, byte for byte; no temporary file is left beside it.
void TestIniFile::failedSaveKeepsTheOldFile() {
    QFETCH(bool, fullDisk);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    // Lines of the form key<N>=True, with N the size so far, are added until the file holds at
    // least 500 bytes.
    QByteArray content = "[Settings]\n";
    while (content.size() < 500)
        content += "key" + QByteArray::number(content.size()) + "=True\n";
    // The mount and the size limit are set inside the runInChild callback. Each early return code
    // from 2 to 6 names the step that failed, and 0 means every check held.
    const int code = runInChild([&] {
        // The full-disk case needs a 16 KiB tmpfs on the folder. If the system refuses the mount,
        // the test is skipped rather than failed.
        if (fullDisk && !mountSmallTmpfs(folder, 16 * 1024))
            return kChildSetupRefused;
        const QString path = TestTree::writeFile(folder, QStringLiteral("settings.ini"), content);
        if (path.isEmpty())
            return 2;
        if (fullDisk) {
            fillFileSystem(folder);
        } else {
            // By default SIGXFSZ ends a process that writes past its file-size limit. With it
            // ignored, the write fails instead, so the save can report false.
            IgnoreFileSizeLimitSignal();
            // The limit is the old size plus 12 bytes. The new line aNewKey=False with its LF
            // needs 14, so the whole new file cannot be written.
            if (!limitFileSize(rlim_t(content.size() + 12)))
                return 3;
        }
        SettingsStore store(folder + QLatin1Char('/'));
        // Grows the file by more than the limit allows.
        if (store.SaveIni(QStringLiteral("Settings"), QStringLiteral("aNewKey"),
                          QStringLiteral("False")))
            return 4;
        // The old file must be unchanged, byte for byte.
        if (readBack(path) != content)
            return 5;
        // Hidden files are listed too, so a leftover temporary file would show. Besides
        // settings.ini, only a file named filler may remain.
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (left != QStringList{QStringLiteral("filler"), QStringLiteral("settings.ini")} &&
            left != QStringList{QStringLiteral("settings.ini")})
            return 6;
        return 0;
    });
    if (code == kChildSetupRefused)
        QSKIP("this system does not let a test mount a tmpfs");
    QCOMPARE(code, 0);
}

void TestIniFile::carriageReturnLineEnds_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QByteArray>("afterSave");
    // Each afterSave keeps the line ends of its content: CR alone, CR with no final line end, LF
    // lines with a CR-ended last line, and CRLF without a final line end.
    QTest::newRow("CR only") << QByteArray("[S]\ra=1\rb=2\r") << QStringLiteral("2")
                             << QByteArray("[S]\ra=1\rb=9\r");
    QTest::newRow("CR only, no final line end")
        << QByteArray("[S]\ra=1\rb=2") << QStringLiteral("2") << QByteArray("[S]\ra=1\rb=9");
    QTest::newRow("last line ends in CR, no LF")
        << QByteArray("[S]\na=1\nb=2\r") << QStringLiteral("2") << QByteArray("[S]\na=1\nb=9\r");
    QTest::newRow("CR LF") << QByteArray("[S]\r\na=1\r\nb=2") << QStringLiteral("2")
                           << QByteArray("[S]\r\na=1\r\nb=9");
}

// Old Mac editors end lines with CR alone; such a file is read and rewritten
// with its own line ends, and a last line's CR is its line end, not lost.
void TestIniFile::carriageReturnLineEnds() {
    QFETCH(QByteArray, content);
    QFETCH(QString, read);
    QFETCH(QByteArray, afterSave);
    QTemporaryDir dir;
    const QString path = TestTree::writeFile(dir.path(), QStringLiteral("s.ini"), content);
    IniFile ini(path);
    // b reads as 2 with no trailing CR, and a as 1, whatever the line ends.
    QCOMPARE(ini.value(QStringLiteral("S"), QStringLiteral("b")), read);
    QCOMPARE(ini.value(QStringLiteral("S"), QStringLiteral("a")), QStringLiteral("1"));
    QVERIFY(ini.setValue(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("9")));
    QCOMPARE(readBack(path), afterSave);
}

// No widgets are used, so no GUI application is built.
QTEST_GUILESS_MAIN(TestIniFile)
#include "TestIniFile.moc"
