/*
 * Drives the main window's settings and photo-format dialogs end to end with Qt Test, each test in
 * a temporary data folder of its own. init makes a fresh folder, resets the scripted prompts and
 * starts a MainWindow over that folder, and cleanup destroys the window before the folder. The
 * dialogs are modal, so each test queues its clicks with whenModal and only then triggers the
 * action or button that opens the dialog; the queued lambda runs inside the dialog's own event
 * loop. Afterwards the test checks the window's applied settings, its captions, and the bytes or
 * single keys of settings.ini. Restart tests reset the window and call startWindow again over the
 * same folder, so only what reached the file carries over.
 */
#include "core/Yield.h"
#include "settings/Accuracy.h"
#include "settings/SettingsStore.h"
#include "similar/SignatureCache.h"
#include "ui/ElidingLabel.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/SettingsDialog.h"
#include "ui/Step1Area.h"

#include "ScriptedPrompts.h"
#include "TestTree.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The include caption expected after the Default button: 39 patterns, each ending in ';'. This
// matches the 39 rows that Default checks, out of the 59 that Select All checks.
const QString kDefaultInclude =
    QStringLiteral("*.BMP;*.EXR;*.GIF;*.ICO;*.ICON;*.J2C;*.J2K;*.JP2;*.JPE;*.JPEG;*.JPG;*.PBM;"
                   "*.PCT;*.PICT;*.PIC;*.PNG;*.PSD;*.PDD;*.TGA;*.TIF;*.TIFF;*.WBMP;"
                   "*.HEIC;*.HEIF;*.AVIF;*.WEBP;*.JXL;*.DNG;*.CR3;*.ARW;*.SR2;*.ORF;*.RW2;"
                   "*.RAF;*.PEF;*.SRW;*.3FR;*.IIQ;*.X3F;");

// findChild searches all descendants by object name. A missing widget aborts the whole run through
// qFatal rather than returning null, so every caller can use the result without a check.
template <typename T> T* child(QObject* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Runs `work` on the modal dialog that the next action opens.
void whenModal(std::function<void(QWidget*)> work) {
    // A zero-delay single shot runs only once control is back in an event loop. For a modal dialog
    // that is the loop the opening call starts, so the opening call must follow whenModal
    // directly, and the dialog must be up by then or the run aborts.
    QTimer::singleShot(0, qApp, [work] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            qFatal("no modal dialog");
        work(modal);
    });
}

// Returns an empty array when the file cannot be opened, so a missing settings.ini compares equal
// to empty content instead of failing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects the indexes of rows in lstFormats whose state is exactly Checked, in list order.
// Partially checked rows are not counted.
QList<int> checkedRows(QWidget* dialog) {
    auto* list = child<QListWidget>(dialog, "lstFormats");
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            rows << i;
    }
    return rows;
}

} // namespace

// Each private slot is one test. Qt Test calls init before each of them and cleanup after, so no
// test sees another's window, prompts or settings file.
class TestSettingsDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRun();
    void okStoresTheEightKeys();
    void exactIsTheFourthAccuracy();
    void cancelRestoresTheStoredSettings();
    void formatsOkNeedsARow();
    void formatsSelectAllStoresEmptyExclude();
    void formatsCancelStoresNothing();
    void handEditedFileShowsOnOpening();
    void choicesSurviveARestart();
    void confirmCopiesBoxIsStoredAndRestored();
    void similarPhotosBoxAndClearingTheCache();

private:
    void startWindow();
    QString iniPath() const { return m_dir->filePath(QStringLiteral("settings.ini")); }
    // Reads a key through a separate SettingsStore on the same data folder, so the check goes
    // through the file rather than through the window's own objects. The trailing slash is needed
    // because the store's file path is the folder string with the file name appended.
    QString read(const char* section, const char* key) const {
        return SettingsStore(m_dir->path() + QStringLiteral("/"))
            .ReadSettingsValue(QString::fromLatin1(section), QString::fromLatin1(key));
    }
    // Text of a named label in the main window, used for the include and exclude format captions.
    QString caption(const char* name) const { return child<QLabel>(m_window.get(), name)->text(); }

    // Owns the temporary data folder; the window reads and writes settings.ini there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Scripted answers for prompts, such as queued folder choices, and a record of the messages
    // shown, which tests compare afterwards.
    ScriptedPrompts m_prompts;
    NoYield m_yield;
    // Declared after m_prompts and m_yield, which the window is built with, so it is destroyed
    // before them.
    std::unique_ptr<MainWindow> m_window;
};

void TestSettingsDialogs::init() {
    // A fresh folder for every test means no settings.ini exists when the window first loads.
    m_dir = std::make_unique<QTemporaryDir>();
    // Clears the messages and queued answers left by the previous test.
    m_prompts = ScriptedPrompts();
    startWindow();
}

void TestSettingsDialogs::startWindow() {
    m_window = std::make_unique<MainWindow>(m_prompts, m_yield);
    // The data folder must be set before load, or load would read settings from somewhere other
    // than the temporary folder.
    m_window->step1().useDataFolder(m_dir->path());
    m_window->load();
    m_window->show();
}

void TestSettingsDialogs::cleanup() {
    // The window goes first so it never outlives the folder it reads from.
    m_window.reset();
    m_dir.reset();
}

// On a first run nothing is stored: the dialog exists but is hidden, the captions are empty, no
// accuracy is applied, subfolders are on and no file exists. Pressing OK then writes the eight
// default keys and applies them.
void TestSettingsDialogs::firstRun() {
    auto* dialog = child<SettingsDialog>(m_window.get(), "frmSettings");
    QVERIFY(!dialog->isVisible()); // loaded, hidden
    QCOMPARE(caption("lblIncludeFormats"), QString());
    QCOMPARE(caption("lblExcludeFormats"), QString());
    QCOMPARE(m_window->settings().intAccuracy, 0); // nothing stored: not applied yet
    QVERIFY(m_window->scanData().state.isCheckSubFolders);
    QCOMPARE(child<PictureButton>(m_window.get(), "imgCheckSubFolders")->pictureName(),
             QStringLiteral("imgOn"));
    QVERIFY(!QFile::exists(iniPath()));

    whenModal([](QWidget* d) {
        QCOMPARE(d->objectName(), QStringLiteral("frmSettings"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Settings"));
        auto* slider = child<QSlider>(d, "sldMaxResults");
        QCOMPARE(slider->value(), 50000);
        QCOMPARE(slider->minimum(), 1000);
        QCOMPARE(slider->maximum(), 900000);
        QVERIFY(child<QRadioButton>(d, "optLow")->isChecked());
        QVERIFY(child<QCheckBox>(d, "chkCrashProtection")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "chkZeroByteFiles")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "chkHiddenFiles")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "chkReadOnlyFiles")->isChecked());
        child<QPushButton>(d, "cmdOK")->click();
    });
    // Opens the dialog modally; the lambda queued above presses OK, and trigger returns once the
    // dialog closes.
    m_window->settingsAction()->trigger();
    QVERIFY(!dialog->isVisible());
    // The keys follow a fixed order with LF line ends. There is no optExact key, because Exact was
    // not chosen.
    QCOMPARE(fileBytes(iniPath()),
             QByteArray("[Settings]\nsldMaxResults=50000\noptLow=True\noptModerate=False\n"
                        "optHigh=False\nchkCrashProtection=1\nchkZeroByteFiles=0\n"
                        "chkHiddenFiles=0\nchkReadOnlyFiles=0\n"));
    QCOMPARE(m_window->settings().intMaxResults, 50000);
    // Low applies 50 compared positions.
    QCOMPARE(m_window->settings().intAccuracy, 50);
    QVERIFY(m_window->settings().isCrashProtection);
}

// Changes one radio, the slider and two boxes; OK both applies them and writes them. Radios are
// stored as True or False and boxes as 1 or 0.
void TestSettingsDialogs::okStoresTheEightKeys() {
    whenModal([](QWidget* d) {
        child<QRadioButton>(d, "optHigh")->setChecked(true);
        child<QSlider>(d, "sldMaxResults")->setValue(200000);
        child<QCheckBox>(d, "chkHiddenFiles")->setChecked(true);
        child<QCheckBox>(d, "chkCrashProtection")->setChecked(false);
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    const SettingsVariables& v = m_window->settings();
    // High applies 30000 compared positions.
    QCOMPARE(v.intAccuracy, 30000);
    QCOMPARE(v.intMaxResults, 200000);
    QVERIFY(v.isSearchHidden);
    QVERIFY(!v.isCrashProtection);
    QCOMPARE(read("Settings", "optHigh"), QStringLiteral("True"));
    QCOMPARE(read("Settings", "optLow"), QStringLiteral("False"));
    QCOMPARE(read("Settings", "optModerate"), QStringLiteral("False"));
    QCOMPARE(read("Settings", "sldMaxResults"), QStringLiteral("200000"));
    QCOMPARE(read("Settings", "chkHiddenFiles"), QStringLiteral("1"));
    QCOMPARE(read("Settings", "chkCrashProtection"), QStringLiteral("0"));
}

// Exact sits after High; choosing it reaches the scan's settings and the file,
// and the dialog shows it again when it next opens.
void TestSettingsDialogs::exactIsTheFourthAccuracy() {
    whenModal([](QWidget* d) {
        auto* exact = child<QRadioButton>(d, "optExact");
        QCOMPARE(exact->text(), QStringLiteral("Exact"));
        // Compares x positions to check that Exact is laid out to the right of High.
        QVERIFY(exact->x() > child<QRadioButton>(d, "optHigh")->x());
        exact->setChecked(true);
        // The four accuracy radios are exclusive, so checking Exact unchecks High.
        QVERIFY(!child<QRadioButton>(d, "optHigh")->isChecked());
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    QCOMPARE(m_window->settings().intAccuracy, ComparedPositions(Accuracy::Exact));
    QCOMPARE(read("Settings", "optExact"), QStringLiteral("True"));
    QCOMPARE(read("Settings", "optHigh"), QStringLiteral("False"));
    bool shownAgain = false;
    // Captured by reference: the lambda runs before openSettingsDialog returns, so shownAgain is
    // already set when it is checked below.
    whenModal([&shownAgain](QWidget* d) {
        shownAgain = child<QRadioButton>(d, "optExact")->isChecked();
        child<QPushButton>(d, "cmdCancel")->click();
    });
    m_window->step1().openSettingsDialog();
    QVERIFY(shownAgain);
}

// Stores High, then opens the dialog again, changes three controls and cancels. The controls go
// back to the stored values, while the file and the applied variables stay as they were.
void TestSettingsDialogs::cancelRestoresTheStoredSettings() {
    whenModal([](QWidget* d) {
        child<QRadioButton>(d, "optHigh")->setChecked(true);
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    const QByteArray stored = fileBytes(iniPath());
    const SettingsVariables before = m_window->settings();

    whenModal([](QWidget* d) {
        child<QRadioButton>(d, "optModerate")->setChecked(true);
        child<QSlider>(d, "sldMaxResults")->setValue(1000);
        child<QCheckBox>(d, "chkZeroByteFiles")->setChecked(true);
        child<QPushButton>(d, "cmdCancel")->click();
    });
    m_window->step1().openSettingsDialog();
    auto* d = child<SettingsDialog>(m_window.get(), "frmSettings");
    QVERIFY(!d->isVisible());
    QVERIFY(child<QRadioButton>(d, "optHigh")->isChecked());
    // 50000 is the slider value a first run shows, so the slider came back to its stored value and
    // not to the 1000 set before cancelling.
    QCOMPARE(child<QSlider>(d, "sldMaxResults")->value(), 50000);
    QVERIFY(!child<QCheckBox>(d, "chkZeroByteFiles")->isChecked());
    QCOMPARE(fileBytes(iniPath()), stored);
    QCOMPARE(m_window->settings().intAccuracy, before.intAccuracy);
    QCOMPARE(m_window->settings().isSearchZeroByte, before.isSearchZeroByte);
    // A scan applies the controls: the cancelled values are gone.
    m_window->step1().ApplySettings();
    QCOMPARE(m_window->settings().intAccuracy, 30000);
    QCOMPARE(m_window->settings().intMaxResults, 50000);
}

// OK with no row checked shows a message and keeps the dialog open. Default then checks 39 rows
// and leaves no current item, and OK stores those as the include list and the remaining rows as
// the exclude list.
void TestSettingsDialogs::formatsOkNeedsARow() {
    bool stillOpen = false;
    whenModal([&](QWidget* d) {
        QCOMPARE(d->objectName(), QStringLiteral("frmFormats"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Select Photo Formats"));
        QVERIFY(checkedRows(d).isEmpty()); // first run: nothing stored
        // Row 35's text is the pattern, a tab, a dash and a description.
        QCOMPARE(child<QListWidget>(d, "lstFormats")->item(35)->text(),
                 QStringLiteral("*.PDD \t-  Adobe Photoshop"));
        child<QPushButton>(d, "cmdOK")->click();
        // Checked just after the failed OK, while the dialog should still be up.
        stillOpen = d->isVisible();
        child<QPushButton>(d, "cmdDefault")->click();
        QCOMPARE(checkedRows(d).size(), 39);
        QVERIFY(!child<QListWidget>(d, "lstFormats")->currentItem());
        child<QPushButton>(d, "cmdOK")->click();
    });
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatInclude"), Qt::LeftButton);
    QVERIFY(stillOpen);
    QCOMPARE(m_prompts.messages(),
             QStringList{QStringLiteral("Please select the format to be included for search!")});
    QCOMPARE(caption("lblIncludeFormats"), kDefaultInclude);
    QCOMPARE(m_window->step1().includeFormatsCaption(), kDefaultInclude);
    QCOMPARE(read("Include", "IncludeFormat"), kDefaultInclude);
    QCOMPARE(read("Exclude", "ExcludeFormat"), caption("lblExcludeFormats"));
    // 20 separators, for the 59 rows minus the 39 included.
    QCOMPARE(caption("lblExcludeFormats").count(QLatin1Char(';')), 20);

    // The other button opens the same dialog with the same checks.
    QList<int> rows;
    whenModal([&](QWidget* d) {
        rows = checkedRows(d);
        child<QPushButton>(d, "cmdOK")->click();
    });
    // The exclude picture opens the same dialog. Pressing OK with unchanged checks leaves the
    // include caption as it was.
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatExclude"), Qt::LeftButton);
    QCOMPARE(rows.size(), 39);
    QCOMPARE(caption("lblIncludeFormats"), kDefaultInclude);
}

// Select All checks all 59 rows, so the include caption lists every pattern, the exclude caption
// is empty and the file still gets an empty ExcludeFormat key.
void TestSettingsDialogs::formatsSelectAllStoresEmptyExclude() {
    whenModal([](QWidget* d) {
        child<QPushButton>(d, "cmdSelectAll")->click();
        QCOMPARE(checkedRows(d).size(), 59);
        child<QPushButton>(d, "cmdOK")->click();
    });
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatExclude"), Qt::LeftButton);
    QCOMPARE(caption("lblExcludeFormats"), QString());
    QCOMPARE(caption("lblIncludeFormats").count(QLatin1Char(';')), 59);
    // Too long for its bar: drawn with an ellipsis, the whole list in the tooltip.
    auto* include = child<ElidingLabel>(m_window.get(), "lblIncludeFormats");
    // U+2026 is the ellipsis character; shownText is the elided form and text is the full list.
    QVERIFY(include->shownText().endsWith(QChar(0x2026)));
    QVERIFY(include->shownText().size() < include->text().size());
    QCOMPARE(include->toolTip(), include->text());
    QVERIFY(fileBytes(iniPath()).contains("[Exclude]\nExcludeFormat=\n"));
}

// Select All, Select None and Default change only the dialog. Cancel stores nothing: the caption
// stays empty and no settings file is created.
void TestSettingsDialogs::formatsCancelStoresNothing() {
    whenModal([](QWidget* d) {
        child<QPushButton>(d, "cmdSelectAll")->click();
        child<QPushButton>(d, "cmdSelectNone")->click();
        QVERIFY(checkedRows(d).isEmpty());
        child<QPushButton>(d, "cmdDefault")->click();
        child<QPushButton>(d, "cmdCancel")->click();
    });
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatInclude"), Qt::LeftButton);
    QCOMPARE(caption("lblIncludeFormats"), QString());
    QVERIFY(!QFile::exists(iniPath()));
}

// The hand-written file uses a lower-case section name, blanks around '=' and CRLF line ends, so
// the startup load must accept all three. The crash-protection key is missing, and the box shows
// unchecked even though it is on by default.
void TestSettingsDialogs::handEditedFileShowsOnOpening() {
    TestTree::writeFile(m_dir->path(), QStringLiteral("settings.ini"),
                        "[settings]\r\nsldMaxResults = 70000\r\noptModerate=True\r\n"
                        "chkReadOnlyFiles=1\r\n[Include]\r\nIncludeFormat=*.jpg;\r\n");
    whenModal([](QWidget* d) {
        QCOMPARE(child<QSlider>(d, "sldMaxResults")->value(), 70000);
        QVERIFY(child<QRadioButton>(d, "optModerate")->isChecked());
        QVERIFY(child<QCheckBox>(d, "chkReadOnlyFiles")->isChecked());
        QVERIFY(!child<QCheckBox>(d, "chkCrashProtection")->isChecked());
        child<QPushButton>(d, "cmdCancel")->click();
    });
    m_window->step1().openSettingsDialog();
    QCOMPARE(caption("lblIncludeFormats"), QStringLiteral("*.jpg;"));
    // 5000 is Moderate's compared positions.
    QCOMPARE(m_window->settings().intAccuracy, 5000); // the opening applied the file
    // A lower-case pattern checks no row, while the caption keeps its text.
    whenModal([](QWidget* d) {
        QVERIFY(checkedRows(d).isEmpty());
        child<QPushButton>(d, "cmdCancel")->click();
    });
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatInclude"), Qt::LeftButton);
    QCOMPARE(caption("lblIncludeFormats"), QStringLiteral("*.jpg;"));
}

void TestSettingsDialogs::choicesSurviveARestart() {
    // The folder prompt takes this queued answer, so Add Folder adds the data folder as one search
    // row.
    m_prompts.folders.enqueue(m_dir->path());
    QTest::mouseClick(child<PictureButton>(m_window.get(), "cmdAddFolder"), Qt::LeftButton);
    QCOMPARE(m_window->step1().searchFolderRows().size(), 1);
    whenModal([](QWidget* d) {
        child<QPushButton>(d, "cmdDefault")->click();
        child<QPushButton>(d, "cmdOK")->click();
    });
    QTest::mouseClick(child<PictureButton>(m_window.get(), "imgFormatInclude"), Qt::LeftButton);
    whenModal([](QWidget* d) {
        child<QRadioButton>(d, "optModerate")->setChecked(true);
        child<QSlider>(d, "sldMaxResults")->setValue(300000);
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    // The caption toggles the option as the picture does.
    QTest::mouseClick(child<QLabel>(m_window.get(), "lblSubFolder"), Qt::LeftButton);
    QVERIFY(!m_window->scanData().state.isCheckSubFolders);
    QCOMPARE(read("SubFolder", "isCheckSubFolders"), QStringLiteral("False"));

    // Destroys the window, and startWindow builds a new one over the same folder, so everything
    // checked below came from settings.ini.
    m_window.reset();
    startWindow();
    QCOMPARE(caption("lblIncludeFormats"), kDefaultInclude);
    QCOMPARE(m_window->settings().intAccuracy, 5000);
    QCOMPARE(m_window->settings().intMaxResults, 300000);
    QVERIFY(!m_window->scanData().state.isCheckSubFolders);
    auto* option = child<PictureButton>(m_window.get(), "imgCheckSubFolders");
    QCOMPARE(option->pictureName(), QStringLiteral("imgOff"));
    QVERIFY(m_window->step1().searchFolderRows().isEmpty()); // the lists are not stored
    // Clicking the picture toggles the option back on, changes the picture and stores True at
    // once.
    QTest::mouseClick(option, Qt::LeftButton);
    QVERIFY(m_window->scanData().state.isCheckSubFolders);
    QCOMPARE(option->pictureName(), QStringLiteral("imgOn"));
    QCOMPARE(read("SubFolder", "isCheckSubFolders"), QStringLiteral("True"));
}

// The confirm-copies box is on by default. Unchecking it stores 0 under the Cleanup section, a
// restart keeps it off, and checking it again stores 1.
void TestSettingsDialogs::confirmCopiesBoxIsStoredAndRestored() {
    QVERIFY(m_window->settings().cleanup.confirmCopies); // on by default
    whenModal([](QWidget* d) {
        auto* box = child<QCheckBox>(d, "chkConfirmCopies");
        QCOMPARE(box->text(), QStringLiteral("Confirm identical copies before removing files"));
        QVERIFY(box->isChecked());
        box->setChecked(false);
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    QVERIFY(!m_window->settings().cleanup.confirmCopies);
    QCOMPARE(read("Cleanup", "chkConfirmCopies"), QStringLiteral("0"));

    m_window.reset();
    startWindow();
    QVERIFY(!m_window->settings().cleanup.confirmCopies);
    whenModal([](QWidget* d) {
        auto* box = child<QCheckBox>(d, "chkConfirmCopies");
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    QVERIFY(m_window->settings().cleanup.confirmCopies);
    QCOMPARE(read("Cleanup", "chkConfirmCopies"), QStringLiteral("1"));
}

// Similar photos is off by default. Ticking it stores 1 under the Similar section and survives a
// restart. The clear-cache button deletes the cache file and reports it once.
void TestSettingsDialogs::similarPhotosBoxAndClearingTheCache() {
    QVERIFY(!m_window->settings().isSimilarPhotos); // off by default
    const QString cachePath = m_dir->filePath(QStringLiteral("similar-cache.sqlite"));
    {
        SignatureCache cache(cachePath);
        QVERIFY(cache.isOpen());
    }
    QVERIFY(QFile::exists(cachePath));
    whenModal([](QWidget* d) {
        auto* box = child<QCheckBox>(d, "chkSimilarPhotos");
        QCOMPARE(box->text(), QStringLiteral("Find similar photos (resized, re-encoded, turned) "
                                             "instead of identical files"));
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        child<QPushButton>(d, "cmdClearSimilarCache")->click();
        child<QPushButton>(d, "cmdOK")->click();
    });
    m_window->step1().openSettingsDialog();
    QVERIFY(!QFile::exists(cachePath));
    // Exactly one prompt: the report that the cache was cleared.
    QCOMPARE(m_prompts.shown.size(), 1);
    QCOMPARE(m_prompts.shown[0].text, QStringLiteral("The similar-photo cache has been cleared."));
    QVERIFY(m_window->settings().isSimilarPhotos);
    QCOMPARE(read("Similar", "chkSimilarPhotos"), QStringLiteral("1"));

    m_window.reset();
    startWindow();
    QVERIFY(m_window->settings().isSimilarPhotos);
}

// QTEST_MAIN creates a full QApplication, which the widgets need. The moc include is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsDialogs)
#include "TestSettingsDialogs.moc"
