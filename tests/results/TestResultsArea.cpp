/*
 * Widget tests of the Step 3 page of a MainWindow: where the grid and pictures sit, the Manage
 * menu and the rules for enabling its commands, and the keep-rule choice saved through the
 * settings store. They also check building through ShowResults and the guards that hold while a
 * build or command lets events run. ScriptedPrompts answers every question from queues. A
 * ProbeYield lets a test run code at each point where the build or a command yields, and from
 * there it checks that nested commands, scans, step changes and closing the window are held off.
 * init makes a fresh window for every test, and cleanup closes any open popup before destroying
 * it.
 */
#include "ScriptedPrompts.h"
#include "core/Yield.h"
#include "results/ResultsModel.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsVariables.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/ResultsArea.h"
#include "ui/ResultsGridView.h"
#include "ui/ScanArea.h"
#include "ui/Step1Area.h"
#include "ui/Twips.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// A yield that runs a probe: the build calls it when crash protection is on.
class ProbeYield final : public Yield {
public:
    // Code the test runs at every yield. An empty probe makes the yield do nothing.
    std::function<void()> probe;
    void operator()() override {
        if (probe)
            probe();
    }
};

// The thirteen command actions whose enabled state is checked. The list leaves out separators, the
// keep-rule submenu and mnuRestoreDeletedFiles.
const char* const kCommands[] = {
    "mnuOpenFolderFile",     "mnuRenameFile",         "mnuDeleteFile",
    "mnuSelectAll",          "mnuSelectNone",         "mnuSelectAllDuplicates",
    "mnuClearResolved",      "mnuExportSelectedFile", "mnuExportClipboard",
    "mnuExportTxt",          "mnuCopySelectedFiles",  "mnuMoveSelectedFilesFolder",
    "mnuDeleteSelectedFiles"};

// Rename and delete act on the focused row, so they follow their own rule and are reported
// separately.
bool isRenameOrDelete(const QString& name) {
    return name == QLatin1String("mnuRenameFile") || name == QLatin1String("mnuDeleteFile");
}

} // namespace

class TestResultsArea : public QObject {
    Q_OBJECT

    ScriptedPrompts m_prompts;
    // New for every test: closing the window leaves its yield stopped.
    std::unique_ptr<ProbeYield> m_yield;
    // Destroyed in cleanup and rebuilt in init, so no test sees a grid, focus or menu left over
    // from another.
    std::unique_ptr<MainWindow> m_window;

    // Widgets are looked up by object name. A missing name gives a null pointer, which a test
    // either checks or crashes on.
    ResultsGridView* grid() {
        return m_window->findChild<ResultsGridView*>(QStringLiteral("rptDuplicate"));
    }
    QMenu* menu() { return m_window->findChild<QMenu*>(QStringLiteral("mnuManage")); }
    QAction* action(const char* name) {
        return menu()->findChild<QAction*>(QString::fromLatin1(name));
    }
    QString status() {
        return m_window->findChild<QLabel*>(QStringLiteral("lblStep3Message"))->text();
    }
    ResultsModel& model() { return m_window->results().model(); }

    // Writes straight into the scan's DuplicateTable, bypassing any scan. Each file is 1024 bytes,
    // and group g lives in folder /p/g<g>. Nothing appears in the grid until ShowResults builds
    // it.
    void fill(int groups, int perGroup) {
        auto& table = m_window->scanData().DuplicateTable;
        for (int g = 0; g < groups; ++g) {
            for (int f = 0; f < perGroup; ++f)
                table.append(
                    {QDir::toNativeSeparators(QStringLiteral("/p/g%1/f%2.jpg").arg(g).arg(f)), 1024,
                     g});
        }
    }
    // Enabled state of the thirteen commands, rename and delete first.
    QPair<QList<bool>, QList<bool>> states() {
        // renameDelete receives two values and others receives eleven, each in kCommands order.
        QList<bool> renameDelete, others;
        for (const char* name : kCommands) {
            QAction* a = action(name);
            (isRenameOrDelete(QString::fromLatin1(name)) ? renameDelete : others) << a->isEnabled();
        }
        return {renameDelete, others};
    }
    void rightClickRow(int row, Qt::MouseButton button = Qt::RightButton) {
        // Clicks at the centre of the row's file-name cell inside the viewport. Right-clicking
        // opens the menu, while tests pass LeftButton to move the focus without opening it.
        const QRect r = grid()->visualRect(model().index(row, ResultsModel::ColFileName));
        QTest::mouseClick(grid()->viewport(), button, {}, r.center());
    }

private slots:
    void init() {
        // Queued answers from an earlier test must not carry over.
        m_prompts = ScriptedPrompts();
        m_yield = std::make_unique<ProbeYield>();
        m_window = std::make_unique<MainWindow>(m_prompts, *m_yield);
        m_window->load();
        m_window->show();
        // The mouse clicks in the tests need the window to be on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        // An open menu would survive the window's destruction and catch the next test's clicks.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        m_window.reset();
    }

    void gridAndPicturesAtTheirPlaces() {
        ResultsGridView* g = grid();
        QVERIFY(g);
        QCOMPARE(g->parentWidget(), m_window->stepPage(3));
        // Positions are given in twips and converted by TwipsRect, so the comparison follows the
        // same conversion as the page.
        QCOMPARE(g->geometry(), TwipsRect(120, 120, 8655, 6405));
        QCOMPARE(g->model()->columnCount(), 8);
        // Widths in pixels for the eight columns. A zero marks one of the three hidden columns.
        const int widths[8] = {20, 128, 300, 54, 54, 0, 0, 0};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(g->isColumnHidden(c), widths[c] == 0);
            if (widths[c])
                QCOMPARE(g->columnWidth(c), widths[c]);
            QCOMPARE(g->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed);
        }
        QVERIFY(!g->isSortingEnabled());
        QCOMPARE(g->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

        auto* manage = m_window->findChild<PictureButton*>(QStringLiteral("imgManage"));
        QVERIFY(manage);
        QCOMPARE(manage->toolTip(), QStringLiteral("Manage Duplicates"));
        QCOMPARE(manage->geometry(), TwipsRect(9180, 5100, 3225, 1095));
        auto* bar = m_window->findChild<QProgressBar*>(QStringLiteral("ProgressBarList"));
        QVERIFY(bar && bar->isHidden());
        for (const char* name :
             {"imgCreatingList", "imgDeletingFiles", "imgCopying", "imgMovingFiles"}) {
            auto* picture = m_window->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(picture && picture->isHidden(), name);
        }
    }

    void menuEntriesInOrder() {
        QStringList names, captions;
        for (QAction* a : menu()->actions()) {
            names << a->objectName();
            // Separators have no caption of their own, so they are written as "-" to keep their
            // places in the list.
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("mnuOpenFolderFile"), QStringLiteral("mnuRenameFile"),
                              QStringLiteral("mnuDeleteFile"), QStringLiteral("mnuDash4"),
                              QStringLiteral("mnuSelectAll"), QStringLiteral("mnuSelectNone"),
                              QStringLiteral("mnuSelectAllDuplicates"),
                              QStringLiteral("mnuKeepRule"), QStringLiteral("mnuClearResolved"),
                              QStringLiteral("mnuDash5"), QStringLiteral("mnuExportSelectedFile"),
                              QStringLiteral("mnuDash6"), QStringLiteral("mnuCopySelectedFiles"),
                              QStringLiteral("mnuMoveSelectedFilesFolder"),
                              QStringLiteral("mnuDeleteSelectedFiles"),
                              QStringLiteral("mnuRestoreDeletedFiles")}));
        QCOMPARE(
            captions,
            (QStringList{QStringLiteral("Open the Folder Containing this file"),
                         QStringLiteral("Rename this file"), QStringLiteral("Delete this file"),
                         QStringLiteral("-"), QStringLiteral("Select All"),
                         QStringLiteral("Select None"), QStringLiteral("Select All Duplicates"),
                         QStringLiteral("Select All Duplicates Keeps"),
                         QStringLiteral("Clear Resolved Duplicates from the list"),
                         QStringLiteral("-"), QStringLiteral("Export All Duplicates List to"),
                         QStringLiteral("-"), QStringLiteral("Copy Selected Files to Folder"),
                         QStringLiteral("Move Selected Files to Folder"),
                         QStringLiteral("Delete Selected Files"),
                         QStringLiteral("Restore Last Deleted Files")}));
        QCOMPARE(action("mnuDeleteFile")->shortcut(), QKeySequence(Qt::Key_Delete));
        QMenu* sub = menu()->findChild<QMenu*>(QStringLiteral("mnuExportSelectedFile"));
        QVERIFY(sub);
        QCOMPARE(sub->actions().size(), 2);
        QCOMPARE(sub->actions()[0]->objectName(), QStringLiteral("mnuExportClipboard"));
        QCOMPARE(sub->actions()[0]->text(), QStringLiteral("Clipboard"));
        QCOMPARE(sub->actions()[1]->objectName(), QStringLiteral("mnuExportTxt"));
        QCOMPARE(sub->actions()[1]->text(), QStringLiteral("*.TXT File"));
        // The area hands out the same menu object that the window holds.
        QCOMPARE(m_window->results().manageMenu(), menu());
    }

    // The keep rule is a choice of the submenu, shown checked and remembered.
    void keepRuleSubmenuRemembersTheChoice() {
        QMenu* keep = menu()->findChild<QMenu*>(QStringLiteral("mnuKeepRule"));
        QVERIFY(keep);
        QStringList captions;
        for (QAction* a : keep->actions())
            if (a->isCheckable())
                captions << a->text();
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("The First Row"), QStringLiteral("The Oldest File"),
                              QStringLiteral("The Newest File"),
                              QStringLiteral("The Shortest Full Path"),
                              QStringLiteral("The Longest Full Path")}));
        // FirstRow is what a fresh window starts with.
        QCOMPARE(m_window->settings().cleanup.keepRule, KeepRule::FirstRow);
        action("mnuKeeplongest")->trigger();
        QCOMPARE(m_window->settings().cleanup.keepRule, KeepRule::LongestPath);
        // The choice is written to the Cleanup section of the settings store as "longest".
        QCOMPARE(m_window->step1().settingsStore().ReadSettingsValue(QStringLiteral("Cleanup"),
                                                                     QStringLiteral("KeepRule")),
                 QStringLiteral("longest"));
        // Disabled commands leave the choice available.
        m_window->results().setManageCommandsEnabled(false);
        QVERIFY(keep->menuAction()->isEnabled());

        // A new window loads the saved rule, and aboutToShow refreshes the check marks so that
        // only the saved choice is checked.
        m_window.reset();
        m_window = std::make_unique<MainWindow>(m_prompts, *m_yield);
        m_window->load();
        QCOMPARE(m_window->settings().cleanup.keepRule, KeepRule::LongestPath);
        keep = menu()->findChild<QMenu*>(QStringLiteral("mnuKeepRule"));
        emit keep->aboutToShow();
        QVERIFY(action("mnuKeeplongest")->isChecked());
        QVERIFY(!action("mnuKeepfirst")->isChecked());
        // The setting outlives the window, so leaving "longest" in place would change the starting
        // state of later tests.
        action("mnuKeepfirst")->trigger(); // back to the default for the other tests
    }

    void fixBuildsTheGridAndWritesTheSummary() {
        fill(3, 2);
        m_window->results().ShowResults();
        QCOMPARE(m_window->currentStep(), 3);
        QCOMPARE(model().count(), 6);
        QVERIFY(grid()->isVisible());
        QVERIFY(m_window->findChild<QProgressBar*>(QStringLiteral("ProgressBarList"))->isHidden());
        QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("imgCreatingList"))->isHidden());
        // Original Files is 0 because fill bypasses the scan. The six files of 1024 bytes give
        // 6.00 KB; three of them are selected (one per group), giving 3.00 KB.
        QCOMPARE(status(), QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 0;     "
                                          "Duplicates: 6;     Disk Space Used: 6.00 KB;     "
                                          "Selected: 3 / 6    ( 3.00 KB ) "));
        for (const char* name : kCommands)
            QVERIFY2(action(name)->isEnabled(), name);
        QVERIFY(m_window->settingsAction()->isEnabled());
        QVERIFY(m_window->stepButton(1)->isEnabled());
    }

    void emptyGridSummary() {
        m_window->results().ShowResults();
        QCOMPARE(status(), QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 0;     "
                                          "Duplicates: 0;     Disk Space Used: 0 bytes;     "
                                          "Selected: 0 / 0    ( 0 bytes ) "));
        QVERIFY(!m_window->results().gridHasRecords());
    }

    void commandsAreOffDuringTheBuildAndASecondBuildIsRefused() {
        fill(2, 2);
        // With crash protection on, the build yields, and each yield runs the probe while the
        // build is still in progress.
        m_window->scanData().state.isScanCrashProtection = true;
        int probes = 0;
        bool sawDisabled = true;
        m_yield->probe = [&] {
            ++probes;
            // During the build, Select All, Settings, Exit and Steps 1 and 2 must be off, while
            // Step 3 stays on.
            sawDisabled =
                sawDisabled && !action("mnuSelectAll")->isEnabled() &&
                !m_window->settingsAction()->isEnabled() && !m_window->exitAction()->isEnabled() &&
                !m_window->stepButton(1)->isEnabled() && !m_window->stepButton(2)->isEnabled() &&
                m_window->stepButton(3)->isEnabled();
            QVERIFY(m_window->results().isBuilding());
            // A click on Step 3 or Fix now must not start the build over.
            m_window->results().ShowResults();
        };
        m_window->results().ShowResults();
        m_yield->probe = nullptr;
        QVERIFY(probes >= 8);
        QVERIFY(sawDisabled);
        // The nested ShowResults calls were refused, so the grid holds just the four rows rather
        // than a restarted or doubled list.
        QCOMPARE(model().count(), 4);
        // Once the build ends the flag drops and the commands come back.
        QVERIFY(!m_window->results().isBuilding());
        QVERIFY(action("mnuSelectAll")->isEnabled());
    }

    void rightClickOnAManagedRow() {
        fill(2, 2);
        m_window->results().ShowResults();
        model().setManaged(1);
        // The view is told about the change so the row's new state is shown before the click.
        model().rowChanged(1);
        rightClickRow(1);
        QCOMPARE(model().focusedRow(), 1);
        QVERIFY(menu()->isVisible());
        // Right-clicking a managed row turns off rename and delete and leaves the other eleven
        // commands on.
        QCOMPARE(states().first, (QList<bool>{false, false}));
        QVERIFY(!states().second.contains(false));
        menu()->close();

        // The manage button enables everything on the same grid.
        m_window->findChild<PictureButton*>(QStringLiteral("imgManage"))->clicked();
        QVERIFY(menu()->isVisible());
        QVERIFY(!states().first.contains(false));
        QVERIFY(!states().second.contains(false));
        menu()->close();

        // Row 2 is not managed, so rename and delete come back.
        rightClickRow(2);
        QVERIFY(!states().first.contains(false));
        menu()->close();
    }

    void leftClickSetsTheRulesButOpensNothing() {
        fill(2, 2);
        m_window->results().ShowResults();
        model().setManaged(3);
        // A left click focuses the row and applies the same rules but opens no menu.
        rightClickRow(3, Qt::LeftButton);
        QVERIFY(!menu()->isVisible());
        QCOMPARE(states().first, (QList<bool>{false, false}));
        QVERIFY(!states().second.contains(false));
    }

    void rowsButNoFocusedRowDisableRenameAndDelete() {
        fill(1, 2);
        m_window->results().ShowResults();
        QCOMPARE(model().focusedRow(), -1);
        // Rows exist but none is focused, so rename and delete have no target and stay off.
        m_window->results().applyGridMouseRule();
        QCOMPARE(states().first, (QList<bool>{false, false}));
        QVERIFY(!states().second.contains(false));
    }

    void emptyGridOpensAMenuWithEverythingDisabled() {
        m_window->findChild<PictureButton*>(QStringLiteral("imgManage"))->clicked();
        QVERIFY(menu()->isVisible());
        QVERIFY(!states().first.contains(true));
        QVERIFY(!states().second.contains(true));
        menu()->close();
        // A click into the empty grid does the same.
        QTest::mouseClick(grid()->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(!states().second.contains(true));
    }

    void disabledCommandsStayOffWhenTheMenuOpens() {
        fill(2, 2);
        m_window->results().ShowResults();
        // While commands are disabled, opening the menu must not turn any of them back on.
        // EnableCommands then restores them all.
        m_window->DisableCommands();
        rightClickRow(2);
        QVERIFY(!states().first.contains(true));
        QVERIFY(!states().second.contains(true));
        menu()->close();
        m_window->EnableCommands();
        QVERIFY(!states().first.contains(false));
        QVERIFY(!states().second.contains(false));
    }

    void focusedRowFollowsTheView() {
        fill(2, 2);
        m_window->results().ShowResults();
        rightClickRow(2, Qt::LeftButton);
        QCOMPARE(model().focusedRow(), 2);
        // Focus is kept in step both ways: a click on the view moves the model's focusedRow, and
        // setting focusedRow moves the view's current index.
        model().setFocusedRow(0);
        QCOMPARE(grid()->currentIndex().row(), 0);
    }

    void userToggleRewritesTheStatusLine() {
        fill(2, 2);
        m_window->results().ShowResults();
        QVERIFY(status().contains(QStringLiteral("Selected: 2 / 4")));
        const QModelIndex box = model().index(0, ResultsModel::ColCheck);
        // Row 0 is unchecked by default, so checking it through CheckStateRole raises the count
        // from 2 to 3.
        QVERIFY(model().setData(box, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(status().contains(QStringLiteral("Selected: 3 / 4")));
    }

    void menuCommandsRunFromTheMenu() {
        fill(2, 2);
        m_window->results().ShowResults();
        action("mnuSelectAll")->trigger();
        QVERIFY(status().contains(QStringLiteral("Selected: 4 / 4")));
        action("mnuSelectNone")->trigger();
        QVERIFY(status().contains(QStringLiteral("Selected: 0 / 4")));
        action("mnuSelectAllDuplicates")->trigger();
        QVERIFY(status().contains(QStringLiteral("Selected: 2 / 4")));
        // Row 0 leaves group 0 with one file, so clearing drops that whole group and 2 rows
        // remain.
        model().setManaged(0);
        action("mnuClearResolved")->trigger();
        QCOMPARE(model().count(), 2);
        QVERIFY(status().contains(QStringLiteral("Duplicates: 2;")));

        // This false answers the question about clearing resolved rows first. No file name is
        // queued, so the save dialog that follows is cancelled.
        m_prompts.answers.enqueue(false);
        action("mnuExportTxt")->trigger(); // the save dialog is cancelled
        QCOMPARE(m_prompts.shown.last().kind, QStringLiteral("save"));
        QVERIFY(status().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
        QVERIFY(action("mnuSelectAll")->isEnabled());
    }

    void aCommandReachedFromAYieldOfAnotherIsRefused() {
        // 300 groups of two make 600 rows, enough for Select All to yield while it works.
        fill(300, 2); // enough rows for the selection loop to yield
        m_window->results().ShowResults();
        model().setManaged(0);
        int probes = 0;
        m_yield->probe = [&] {
            ++probes;
            action("mnuClearResolved")->trigger();
        };
        action("mnuSelectAll")->trigger();
        m_yield->probe = nullptr;
        QVERIFY(probes > 0);
        // Every Clear Resolved triggered from inside Select All's yields was refused, so the count
        // is still 600.
        QCOMPARE(model().count(), 600); // nothing was cleared under the running command
        action("mnuClearResolved")->trigger();
        // Run after Select All has finished, the same command drops row 0's group of two.
        QCOMPARE(model().count(), 598);
    }

    // While a command walks the grid and lets events run, nothing reached
    // from those events may empty the grid or tear the window down: a scan,
    // Step 1, Step 2 and closing the window wait for the command.
    void scanStepsAndCloseWaitForARunningCommand_data() {
        // Marking every fourth row resolves groups 0, 2, 4 and so on, 150 of the 300 groups. Clear
        // Resolved therefore leaves 300 rows, and the other commands leave all 600.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("clear resolved") << "mnuClearResolved" << 300;
        QTest::newRow("export to the clipboard") << "mnuExportClipboard" << 600;
        QTest::newRow("copy") << "mnuCopySelectedFiles" << 600;
        QTest::newRow("move") << "mnuMoveSelectedFilesFolder" << 600;
    }
    void scanStepsAndCloseWaitForARunningCommand() {
        QFETCH(QString, command);
        QFETCH(int, rowsAfter);
        fill(300, 2);
        m_window->scanData().state.isScanCrashProtection = true;
        m_window->results().ShowResults();
        for (int row = 0; row < 600; row += 4)
            model().setManaged(row); // every other group resolved
        action("mnuSelectAll")->trigger();
        QTemporaryDir folder;
        // The queued folder serves as the copy or move target. The same temporary folder is the
        // search root of the scan that the probe tries to start.
        m_prompts.folders.enqueue(folder.path()); // the copy's or move's target
        ScanInputs scan;
        scan.searchRows = {folder.path()};
        scan.includeCaption = QStringLiteral("*.JPG;");
        int probes = 0;
        bool stayed = true;
        m_yield->probe = [&] {
            ++probes;
            m_window->scanArea().StartScan(scan);
            QTest::mouseClick(m_window->stepButton(1), Qt::LeftButton);
            QTest::mouseClick(m_window->stepButton(2), Qt::LeftButton);
            m_window->close();
            // Inside the command, the window must stay on Step 3, stay visible and have no scan
            // running.
            stayed = stayed && m_window->currentStep() == 3 && m_window->isVisible() &&
                     !m_window->isScanRunning();
        };
        action(command.toLatin1().constData())->trigger();
        m_yield->probe = nullptr;
        QVERIFY(probes > 0);
        QVERIFY(stayed);
        QCOMPARE(model().count(), rowsAfter); // only the command changed the grid
        // The close asked for meanwhile happens once the command has ended.
        QTRY_VERIFY(!m_window->isVisible());
    }

    void newScanEmptiesTheGrid() {
        fill(1, 2);
        m_window->results().ShowResults();
        QVERIFY(m_window->results().gridHasRecords());
        // emptyGrid removes the rows from the model that the view shows, which leaves the view
        // with no rows.
        m_window->results().emptyGrid();
        QVERIFY(!m_window->results().gridHasRecords());
        QCOMPARE(grid()->model()->rowCount(), 0);
    }
};

// Full-GUI main: these cases create widgets, unlike the model-only test files.
QTEST_MAIN(TestResultsArea)
#include "TestResultsArea.moc"
