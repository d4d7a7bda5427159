/*
 * Drives the main window through whole scans of small temporary trees and checks what the step
 * areas show before, during and after them. The Window fixture builds a MainWindow over scripted
 * prompts and a yield callback. A scan starts when the scan area gets a fixed ScanInputs and Step
 * 1 emits scanClicked. It has ended by the time scan() returns, so the checks follow straight
 * after. Code run from the yield callback is how a test acts mid-scan, pressing Stop or Exit, and
 * queued prompt answers decide how the window responds.
 */
#include "ScanRecorder.h"
#include "ScriptedPrompts.h"
#include "TestTree.h"

#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/ScanArea.h"
#include "ui/SettingsDialog.h"
#include "ui/Step1Area.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Member order matters: prompts and yield are constructed before window, which is built from them.
struct Window {
    ScriptedPrompts prompts;
    CallbackYield yield;
    MainWindow window{prompts, yield};

    Window() {
        // Every test starts from the same settings, and subfolder scanning is on so makeTree's
        // a/sub/two.jpg is counted.
        window.settings() = SettingsVariables{50000, 50, true, false, false, false};
        window.scanData().state.isCheckSubFolders = true;
    }
    template <typename T> T* find(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Tests isHidden rather than isVisible, so a widget that was not explicitly hidden counts as
    // shown even while the window itself is never shown.
    bool shown(const char* name) const { return !find<QWidget>(name)->isHidden(); }
    void scan(const QStringList& rows, const QString& caption) {
        ScanInputs in;
        in.searchRows = rows;
        in.includeCaption = caption;
        // The lambda captures its own copy of the inputs, so the source still returns them after
        // this call ends.
        window.scanArea().setInputsSource([in] { return in; });
        emit window.step1().scanClicked();
    }
};

// Two identical 20000-byte photos, one in a subfolder, plus a different 100-byte file: a full scan
// counts 3 files and finds 2 duplicates in 1 group. The returned folder ends in a separator.
QString makeTree(const QTemporaryDir& dir) {
    const QByteArray photo = TestTree::bytes(20000, 4);
    TestTree::writeFile(dir.path(), QStringLiteral("a/one.jpg"), photo);
    TestTree::writeFile(dir.path(), QStringLiteral("a/sub/two.jpg"), photo);
    TestTree::writeFile(dir.path(), QStringLiteral("a/three.jpg"), TestTree::bytes(100, 1));
    return dir.path() + QLatin1Char('/') + QStringLiteral("a/");
}

} // namespace

class TestScanWindow : public QObject {
    Q_OBJECT
private slots:
    void scanChecks_data();
    void scanChecks();
    void beforeFirstScan();
    void completedScan();
    void abortedScan();
    void exitDuringScanOnlyAsksToStop();
    void scanTakesTheDialogsSettings();
};

// With neither a folder nor a format, only the folder message appears, so the folder check runs
// first and ends the scan.
void TestScanWindow::scanChecks_data() {
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list, no formats")
        << false << QString() << "Please Add Folder under the Search Folders before you proceed!";
    QTest::newRow("empty list") << false << "*.JPG;"
                                << "Please Add Folder under the Search Folders before you proceed!";
    QTest::newRow("no formats") << true << QString()
                                << "Please select the format to be included for search!";
}

void TestScanWindow::scanChecks() {
    QFETCH(bool, withFolder);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    Window w;
    // /tmp/ only makes the folder list non-empty; the missing format must keep the window on Step
    // 1.
    w.scan(withFolder ? QStringList{QStringLiteral("/tmp/")} : QStringList{}, caption);
    QCOMPARE(w.prompts.messages(), QStringList{message});
    QCOMPARE(w.prompts.shown.first().icon, UserPrompts::Icon::Information);
    QCOMPARE(w.window.currentStep(), 1);
    QVERIFY(!w.shown("imgStop"));
    QVERIFY(w.shown("imgReturnStep1"));
}

void TestScanWindow::beforeFirstScan() {
    Window w;
    QVERIFY(w.shown("imgReturnStep1"));
    // No part of the scan view shows before a scan; the name doubles as the failure message, so a
    // failing row names its widget.
    for (const char* name : {"imgStop", "imgFix", "imgRescan", "imgRescanBig", "ProgressBar",
                             "lblTotalFiles", "lblFilesScannedLabel", "Step2Line1"})
        QVERIFY2(!w.shown(name), name);
    QCOMPARE(w.find<PictureButton>("imgStop")->toolTip(), QStringLiteral("Stop Scanning"));
    QCOMPARE(w.find<PictureButton>("imgFix")->toolTip(), QStringLiteral("Step 3. Fix Duplicates"));
    QCOMPARE(w.find<QProgressBar>("ProgressBar")->maximum(), 100);
    QVERIFY(!w.window.scanArea().isFixVisible());
}

void TestScanWindow::completedScan() {
    QTemporaryDir dir;
    Window w;
    bool sawDisabled = false;
    // Runs at each yield and overwrites sawDisabled, so the value checked afterwards is the state
    // at the last yield.
    w.yield.onYield = [&] {
        sawDisabled = !w.window.stepButton(1)->isEnabled() &&
                      !w.window.stepButton(3)->isEnabled() &&
                      !w.window.settingsAction()->isEnabled() && w.window.isScanRunning() &&
                      w.shown("imgStop") && w.window.currentStep() == 2;
    };
    w.scan({makeTree(dir)}, QStringLiteral("*.JPG;"));
    QVERIFY(sawDisabled);
    QCOMPARE(w.text("lblStep2Message"),
             QStringLiteral("Scan completed. Click on Step 3 to fix the duplicates."));
    QVERIFY(w.window.scanArea().isFixVisible());
    QVERIFY(w.shown("imgRescan"));
    QVERIFY(!w.shown("imgStop"));
    QVERIFY(!w.shown("imgRescanBig"));
    QVERIFY(!w.shown("imgReturnStep1"));
    QCOMPARE(w.find<QProgressBar>("ProgressBar")->value(), 100);
    QCOMPARE(w.text("lblTotalFiles"), QStringLiteral("3"));
    QCOMPARE(w.window.scanArea().totalFilesText(), QStringLiteral("3"));
    QCOMPARE(w.text("lblDuplicates"), QStringLiteral("2"));
    QCOMPARE(w.text("lblDuplicateGroup"), QStringLiteral("1"));
    QCOMPARE(w.text("lblTimeRemaining"), QStringLiteral("Time Remaining: 00:00:00"));
    QVERIFY(w.window.stepButton(1)->isEnabled());
    QVERIFY(w.window.settingsAction()->isEnabled());
    QVERIFY(!w.window.isScanRunning());
    QCOMPARE(w.window.currentStep(), 2);

    // Fix shows Step 3; Rescan goes back to Step 1 and keeps the counters.
    QTest::mouseClick(w.find<PictureButton>("imgFix"), Qt::LeftButton);
    QCOMPARE(w.window.currentStep(), 3);
    // Returns to Step 2 so Rescan is pressed from the scan view; going back to Step 1 must leave
    // the duplicate count at 2.
    w.window.ShowStep2();
    QTest::mouseClick(w.find<PictureButton>("imgRescan"), Qt::LeftButton);
    QCOMPARE(w.window.currentStep(), 1);
    QCOMPARE(w.text("lblDuplicates"), QStringLiteral("2"));
}

void TestScanWindow::abortedScan() {
    QTemporaryDir dir;
    Window w;
    w.yield.onYield = [&] {
        // Acts on the first yield only; the queued true answer confirms the stop prompt, so
        // nothing is found and the duplicate count stays 0.
        if (w.yield.calls == 1) {
            QTest::mouseClick(w.find<PictureButton>("imgStop"), Qt::LeftButton);
            // Stop gives Settings back at once.
            QVERIFY(w.window.settingsAction()->isEnabled());
        }
    };
    w.prompts.answers.enqueue(true);
    w.scan({makeTree(dir)}, QStringLiteral("*.JPG;"));
    QCOMPARE(w.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    QCOMPARE(w.text("lblStep2Message"),
             QStringLiteral("Search aborted. Click on Rescan to start a new scan."));
    QVERIFY(w.shown("imgRescanBig"));
    QVERIFY(!w.window.scanArea().isFixVisible());
    QVERIFY(!w.shown("imgRescan"));
    QVERIFY(!w.shown("imgStop"));
    QCOMPARE(w.find<QProgressBar>("ProgressBar")->value(), 100);
    QCOMPARE(w.text("lblDuplicates"), QStringLiteral("0"));

    // The next scan starts afresh.
    w.yield.onYield = nullptr;
    // The folder makeTree returned, rescanned with no callback: a completed scan must clear the
    // aborted state and find the 2 duplicates again.
    w.scan({dir.path() + QStringLiteral("/a/")}, QStringLiteral("*.JPG;"));
    QVERIFY(w.window.scanArea().isFixVisible());
    QVERIFY(!w.shown("imgRescanBig"));
    QCOMPARE(w.text("lblDuplicates"), QStringLiteral("2"));
}

void TestScanWindow::exitDuringScanOnlyAsksToStop() {
    QTemporaryDir dir;
    Window w;
    w.window.show();
    w.yield.onYield = [&] {
        // Exit on the first yield only raises the stop prompt; the queued false answer declines
        // it, so the window stays open and the scan completes.
        if (w.yield.calls == 1)
            w.window.exitAction()->trigger();
    };
    w.prompts.answers.enqueue(false);
    w.scan({makeTree(dir)}, QStringLiteral("*.JPG;"));
    QCOMPARE(w.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    QVERIFY(w.window.isVisible());
    QVERIFY(w.window.scanArea().isFixVisible());
}

// What the settings dialog holds is applied as the scan starts, before the
// scan takes its options: the settings in force beforehand play no part.
void TestScanWindow::scanTakesTheDialogsSettings() {
    QTemporaryDir dir;
    TestTree::writeFile(dir.path(), QStringLiteral("s/empty1.jpg"), QByteArray());
    TestTree::writeFile(dir.path(), QStringLiteral("s/empty2.jpg"), QByteArray());
    // Twins of 1000 bytes differing only at byte 511, which the low accuracy
    // does not compare and the moderate one does.
    const QByteArray photo = TestTree::bytes(1000, 6);
    QByteArray twin = photo;
    // XOR with a nonzero value always changes the byte at index 510, so the files differ only
    // there.
    twin[510] = char(twin[510] ^ 0x5A);
    TestTree::writeFile(dir.path(), QStringLiteral("s/photo.jpg"), photo);
    TestTree::writeFile(dir.path(), QStringLiteral("s/twin.jpg"), twin);

    Window w;
    Step1Area& step1 = w.window.step1();
    step1.ApplySettings(); // makes the dialog
    // Only the dialog changes here; the window's own settings are then set to Low, under which the
    // twins would group.
    SettingsControls held = step1.settingsDialog()->controls();
    held.accuracy = SettingsControls::Accuracy::Moderate;
    held.chkZeroByteFiles = true;
    step1.settingsDialog()->setControls(held);
    w.window.settings() =
        SettingsVariables{50000, ComparedPositions(Accuracy::Low), true, false, false, false};

    ScanInputs in;
    in.searchRows = {dir.path() + QStringLiteral("/s/")};
    in.includeCaption = QStringLiteral("*.JPG;");
    // The scan calls Step 1's ApplySettings as it starts, copying the dialog into the window's
    // settings; step1 is captured by reference and outlives the scan.
    in.applySettings = [&step1] { step1.ApplySettings(); };
    w.window.scanArea().setInputsSource([in] { return in; });
    emit step1.scanClicked();

    QStringList grouped;
    // Names are sorted so row order plays no part; the missing twins show that Moderate was in
    // force.
    for (const DuplicateRecord& r : w.window.scanData().DuplicateTable)
        grouped << QFileInfo(r.strPath).fileName();
    grouped.sort();
    QCOMPARE(grouped, (QStringList{QStringLiteral("empty1.jpg"), QStringLiteral("empty2.jpg")}));
    QCOMPARE(w.window.settings().intAccuracy, ComparedPositions(Accuracy::Moderate));
}

QTEST_MAIN(TestScanWindow)
#include "TestScanWindow.moc"
