/*
 * Builds the main window: a toolbar holding three step buttons and a menu button, three white step
 * pages in one place, and a status strip below, all placed in twips; it then creates the area
 * objects that fill those pages and wires their signals to each other. showStep() makes exactly
 * one page and its status panel visible when given 1, 2 or 3. Step 3 file commands run through
 * ResultsArea::runCommand, and the window itself is the command gate those commands disable and
 * enable. Closing waits while a list build or a command is busy, but tells a running scan to stop.
 */
#include "ui/MainWindow.h"

#include "core/Links.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "fileops/FileCommands.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsVariables.h"
#include "similar/SignatureCache.h"
#include "similar/SimilarScan.h"
#include "ui/FileOpsArea.h"
#include "ui/PictureButton.h"
#include "ui/PresentationArea.h"
#include "ui/PreviewPane.h"
#include "ui/ResultsArea.h"
#include "ui/ResultsGridView.h"
#include "ui/ScanArea.h"
#include "ui/Step1Area.h"
#include "ui/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

namespace {

// Tracking is on so these panels get mouse moves without a button held.
QWidget* colouredPanel(const QString& name, const QColor& colour, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setMouseTracking(true);
    return w;
}

// Indexed by step minus one, in the same order as m_imgStep.
const char* const kStepTips[3] = {"Step 1: Select Folder (s)", "Step 2: Scan Summary",
                                  "Step 3: Manage Duplicates"};

} // namespace

MainWindow::MainWindow(UserPrompts& prompts, Yield& yield, QWidget* parent)
    : QWidget(parent), m_prompts(prompts), m_yield(yield) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setMouseTracking(true);
    setAutoFillBackground(true);
    // The design places were drawn for a small dialog font; dialogs keep their own.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    // Minimum size 13080 x 9225 twips; the layout pass keeps the window at least that big.
    setMinimumSize(TwipsToPixels(13080), TwipsToPixels(9225));
    resize(minimumSize());
    // Order matters: the frame makes the step pages and the menu makes m_mnuMenu, which buildAreas
    // hands to the areas; connectAreas needs every area to exist.
    buildFrame();
    buildMenu();
    buildAreas();
    connectAreas();
    showStep(1);
}

// The areas are released in the reverse of their creation order, before the base destructor
// deletes the child widgets: the presentation first because it lays out the others' controls, then
// file ops, which uses the results model.
MainWindow::~MainWindow() {
    // Release the areas before the widgets they bind.
    m_presentation.reset();
    m_fileOps.reset();
    m_results.reset();
    m_scanArea.reset();
    m_step1.reset();
}

void MainWindow::buildFrame() {
    m_picToolbar = colouredPanel(QStringLiteral("picToolbar"), QColor(0x36, 0xA4, 0xDB), this);
    PlaceTwips(m_picToolbar, 0, 0, 12975, 810);
    // Each step button is 3255 twips wide, so 120 + 3255 = 3375 leaves a 105-twip gap before the
    // next one at 3480.
    const double stepLeft[3] = {120, 3480, 6840};
    for (int i = 0; i < 3; ++i) {
        m_imgStep[i] = new PictureButton(QStringLiteral("imgStep%1").arg(i + 1),
                                         QStringLiteral("imgMainBlue%1").arg(i + 1), m_picToolbar);
        m_imgStep[i]->setToolTipText(QString::fromLatin1(kStepTips[i]));
        PlaceTwips(m_imgStep[i], stepLeft[i], 180, 3255, 630);
    }
    connect(m_imgStep[0], &PictureButton::clicked, this, [this] { showStepFromButton(1); });
    connect(m_imgStep[1], &PictureButton::clicked, this, [this] { showStepFromButton(2); });
    // Unlike Steps 1 and 2, the Step 3 button switches pages even while work is busy.
    connect(m_imgStep[2], &PictureButton::clicked, this, [this] {
        ShowStep3();
        // After a completed scan an empty grid is built on the way to Step 3.
        if (m_scanArea->isFixVisible() && !m_results->gridHasRecords())
            m_results->ShowResults();
    });

    m_imgMenu =
        new PictureButton(QStringLiteral("imgMenu"), QStringLiteral("imgMenuNormal"), m_picToolbar);
    m_imgMenu->setToolTipText(QStringLiteral("Menu"));
    PlaceTwips(m_imgMenu, 12200, 180, 600, 510);

    for (int i = 0; i < 3; ++i) {
        // All three pages share one place; showStep toggles which one is visible.
        m_picStep[i] = colouredPanel(QStringLiteral("picStep%1").arg(i + 1), Qt::white, this);
        PlaceTwips(m_picStep[i], 120, 960, 12735, 6615);
    }

    m_picbottom = colouredPanel(QStringLiteral("picbottom"), QColor(0x00, 0x6D, 0xA2), this);
    // The dark strip at 7710 is 210 twips high, so the status panel starts right below it at 7920.
    PlaceTwips(m_picbottom, 0, 7710, 12975, 210);
    m_picbottomStatus =
        colouredPanel(QStringLiteral("picbottomStatus"), QColor(0xF0, 0xF0, 0xF0), this);
    PlaceTwips(m_picbottomStatus, 0, 7920, 12975, 780);
    for (int i = 0; i < 3; ++i) {
        // Each step's status panel sits inside the shared bottom panel, inset 80 twips on each
        // side.
        m_picStepStatus[i] = colouredPanel(QStringLiteral("picStep%1Status").arg(i + 1),
                                           QColor(0xF0, 0xF0, 0xF0), m_picbottomStatus);
        PlaceTwips(m_picStepStatus[i], 80, 80, 12800, 660);
    }
}

void MainWindow::buildMenu() {
    m_mnuMenu = new QMenu(this);
    m_mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    auto add = [this](const char* name, const char* caption) {
        QAction* a = m_mnuMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    m_mnuSettings = add("mnuSettings", "&Settings...");
    m_mnuMenu->addSeparator()->setObjectName(QStringLiteral("mnuDash1"));
    m_mnuAbout = add("mnuAbout", "&About");
    m_mnuNewVersion = add("mnuNewVersion", "Check for &New Version");
    m_mnuTutorials = add("mnuTutorials", "Online Tutorials");
    m_mnuMenu->addSeparator()->setObjectName(QStringLiteral("mnuDash3"));
    m_mnuExit = add("mnuExit", "E&xit");

    connect(m_mnuNewVersion, &QAction::triggered, this, [] { OpenWebPage(kProductPageUrl); });
    connect(m_mnuTutorials, &QAction::triggered, this, [] { OpenUserGuide(); });
    connect(m_mnuExit, &QAction::triggered, this, &MainWindow::exitCommand);
    // Settings and About are bound once their areas exist.
}

// Creation order follows dependencies: file ops needs the results model and display, and the
// window passes itself to results and file ops as the command gate.
void MainWindow::buildAreas() {
    m_step1 = std::make_unique<Step1Area>(m_session, m_picStep[0], m_picStepStatus[0], this);
    m_scanArea = std::make_unique<ScanArea>(m_session, m_picStep[1], m_picStepStatus[1]);
    // The total-files text is read from the scan area only when this function is called, not at
    // construction.
    m_results = std::make_unique<ResultsArea>(m_session, *this, m_picStep[2], m_picStepStatus[2],
                                              [this] { return m_scanArea->totalFilesText(); });
    m_fileOps = std::make_unique<FileOpsArea>(m_session, *this, m_results->model(),
                                              m_results->display(), m_picStep[2], this);
    // Last: it lays out the controls the others made.
    m_presentation =
        std::make_unique<PresentationArea>(*this, m_mnuMenu, m_imgMenu, m_results->grid());
}

void MainWindow::connectAreas() {
    Step1Area* step1 = m_step1.get();
    ScanArea* scan = m_scanArea.get();
    ResultsArea* results = m_results.get();
    FileOpsArea* fileOps = m_fileOps.get();
    PresentationArea* presentation = m_presentation.get();

    connect(m_mnuSettings, &QAction::triggered, step1, &Step1Area::openSettingsDialog);
    connect(m_mnuAbout, &QAction::triggered, presentation, &PresentationArea::showAbout);
    connect(step1, &Step1Area::hoverKeyResetRequested, presentation,
            &PresentationArea::clearHoverKey);

    connect(step1, &Step1Area::scanClicked, scan, &ScanArea::scanCommand);
    // The inputs are read from Step 1 when a scan asks for them, so the scan uses the folders and
    // formats shown at that moment.
    scan->setInputsSource([step1] {
        ScanInputs in;
        in.searchRows = step1->searchFolderRows();
        in.excludeRows = step1->excludeFolderRows();
        in.includeCaption = step1->includeFormatsCaption();
        in.applySettings = [step1] { step1->ApplySettings(); };
        return in;
    });
    // The signature cache path is worked out from the log folder each time it is needed, so a
    // changed log folder takes effect.
    scan->setSimilarSearch(MakeSimilarSearch(
        [step1] { return SignatureCache::pathIn(step1->settingsStore().strLogFolder()); }));
    // A new scan empties the grid, releases the shown photo and clears its texts, so nothing from
    // the last results stays on screen.
    connect(scan, &ScanArea::scanStarting, results, &ResultsArea::emptyGrid);
    connect(scan, &ScanArea::scanStarting, fileOps, &FileOpsArea::ClearPreview);
    connect(scan, &ScanArea::scanStarting, fileOps, &FileOpsArea::clearPreviewTexts);
    connect(scan, &ScanArea::showStepRequested, this, &MainWindow::showStep);
    connect(scan, &ScanArea::fixClicked, results, &ResultsArea::ShowResults);
    connect(scan, &ScanArea::userGuideRequested, this, [] { OpenUserGuide(); });
    connect(scan, &ScanArea::settingsEnableRequested, m_mnuSettings, &QAction::setEnabled);
    connect(scan, &ScanArea::stepButtonsEnableRequested, this,
            &MainWindow::setScanStepButtonsEnabled);

    connect(results, &ResultsArea::showStepRequested, this, &MainWindow::showStep);
    connect(results, &ResultsArea::listBuildStarting, fileOps, &FileOpsArea::clearPreviewTexts);
    connect(results->grid(), &QAbstractItemView::clicked, fileOps, &FileOpsArea::rowClicked);
    connect(fileOps, &FileOpsArea::summaryRequested, results, &ResultsArea::ShowStep3Summary);
    // Takes effect in the grid at once; it never yields, so it may run inside a command's yield.
    connect(step1, &Step1Area::protectedFoldersChanged, results,
            [results] { results->selection().ApplyProtectedFolders(); });
    connect(results, &ResultsArea::keepRuleChanged, step1,
            [this, step1] { m_session.settings.cleanup.saveKeepRule(step1->settingsStore()); });
    // Both double-click routes go through runCommand, so the compare view is refused while other
    // work is running.
    auto compare = [results, fileOps](int row) {
        results->runCommand([fileOps, row] { fileOps->CompareGroup(row); });
    };
    connect(results->grid(), &QAbstractItemView::doubleClicked, fileOps,
            [compare](const QModelIndex& index) { compare(index.row()); });
    connect(&fileOps->preview(), &PreviewPane::photoDoubleClicked, fileOps,
            [compare, results] { compare(results->model().focusedRow()); });
    connectFileActions();
}

void MainWindow::connectFileActions() {
    const ResultsArea::FileActions& actions = m_results->fileActions();
    // Each menu action is paired with the FileOpsArea member it runs, and one loop connects them
    // all the same way.
    const struct {
        QAction* action;
        void (FileOpsArea::*command)();
    } entries[] = {
        {actions.openFolder, &FileOpsArea::OpenFolderContainingThisFile},
        {actions.renameFile, &FileOpsArea::RenameThisFile},
        {actions.deleteFile, &FileOpsArea::DeleteThisFile},
        {actions.copySelected, &FileOpsArea::CopySelectedFiles},
        {actions.moveSelected, &FileOpsArea::MoveSelectedFiles},
        {actions.deleteSelected, &FileOpsArea::DeleteSelectedFiles},
        {actions.restoreDeleted, &FileOpsArea::RestoreLastDeletedFiles},
    };
    // Whether the restore command is available is asked of the file commands when needed.
    m_results->setRestoreAvailable(
        [fileOps = m_fileOps.get()] { return fileOps->commands().canRestoreLastDeleted(); });
    for (const auto& e : entries) {
        FileOpsArea* fileOps = m_fileOps.get();
        connect(e.action, &QAction::triggered, fileOps, [this, fileOps, command = e.command] {
            // Refused while a scan, a list build or another command runs.
            m_results->runCommand([fileOps, command] { (fileOps->*command)(); });
        });
    }
}

void MainWindow::load() {
    m_step1->loadSettings(); // setLogPath, LoadSettings, LoadSubFolderOption
    m_step1->RemoveListBorders();
    m_results->SetupDuplicateGrid();
    showStep(1);
}

void MainWindow::setScanStepButtonsEnabled(bool enabled) {
    // Applies to all three step buttons, then also to Settings.
    for (PictureButton* button : m_imgStep)
        button->setEnabled(enabled);
    m_mnuSettings->setEnabled(enabled);
}

void MainWindow::DisableCommands() {
    setCommandsEnabled(false);
}

void MainWindow::EnableCommands() {
    setCommandsEnabled(true);
}

// Steps 1 and 2, Settings and Exit follow the state; the Step 3 button is not touched here.
void MainWindow::setCommandsEnabled(bool enabled) {
    m_results->setManageCommandsEnabled(enabled);
    m_mnuSettings->setEnabled(enabled);
    m_mnuExit->setEnabled(enabled);
    m_imgStep[0]->setEnabled(enabled);
    m_imgStep[1]->setEnabled(enabled);
}

QWidget* MainWindow::stepPage(int step) const {
    // step is 1-based: 1 gives the first page.
    return m_picStep[step - 1];
}

QWidget* MainWindow::stepStatus(int step) const {
    return m_picStepStatus[step - 1];
}

void MainWindow::ShowStep1() {
    showStep(1);
}

void MainWindow::ShowStep2() {
    showStep(2);
}

void MainWindow::ShowStep3() {
    showStep(3);
}

void MainWindow::showStep(int step) {
    m_currentStep = step;
    for (int i = 0; i < 3; ++i) {
        // The current step's button shows the white picture and the others the blue one; any step
        // outside 1 to 3 hides every page.
        const bool current = i + 1 == step;
        m_imgStep[i]->setPicture(
            (current ? QStringLiteral("imgMainWhite%1") : QStringLiteral("imgMainBlue%1"))
                .arg(i + 1));
        m_picStep[i]->setVisible(current);
        m_picStepStatus[i]->setVisible(current);
    }
}

void MainWindow::showStepFromButton(int step) {
    // A list being built or a command under way works on what Step 1 and
    // Step 2 would change.
    if (m_busy.busy())
        return;
    showStep(step);
}

void MainWindow::exitCommand() {
    // The window stays open: the stop flag is set and Settings is enabled again, and the scan asks
    // for confirmation itself.
    if (isScanRunning()) {
        // During a scan Exit only asks the scan to stop; the scan asks for confirmation.
        m_scan.state.isStopRequested = true;
        m_mnuSettings->setEnabled(true);
        return;
    }
    close();
}

void MainWindow::closeWhenIdle() {
    // Repeated close attempts while work is busy register only one idle callback.
    if (m_closePending)
        return;
    m_closePending = true;
    m_busy.whenIdle([this] {
        m_closePending = false;
        // Queued: the work that just ended is still unwinding.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A running scan does not hold the close: it falls through and is stopped through m_yield.
    if (m_busy.busy() && !isScanRunning()) {
        // A Step 3 command or the list being built holds rows and files
        // half-way: the window closes when it has finished.
        event->ignore();
        closeWhenIdle();
        return;
    }
    // No scan work after the window has gone.
    m_yield.requestStop();
    // The shown photo is released before the window goes.
    m_fileOps->ClearPreview();
    event->accept();
    // Emitted only after the close has been accepted.
    emit closed();
}
