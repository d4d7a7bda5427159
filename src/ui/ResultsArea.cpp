/*
 * Wires Step 3 together: ResultsArea creates the grid, the manage button, the list progress bar
 * and four busy pictures on the page, plus the manage menu with its keep-rule submenu. One
 * Step3Context over the model, a WindowDisplay and the session's services is shared by the
 * selection summary, the list builder, the resolved clearing and the export. Menu commands go
 * through runCommand, which enters the session's BusyGate as Command. ShowResults enters it as
 * BuildList around the build. Which menu entries are enabled is worked out again each time the
 * menu is opened.
 */
#include "ui/ResultsArea.h"

#include "core/BusyGate.h"
#include "core/ScanTables.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "results/DuplicateListBuilder.h"
#include "results/DuplicateListExport.h"
#include "results/ResolvedClearing.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "results/Step3Context.h"
#include "settings/SettingsVariables.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/ResultsGridView.h"
#include "ui/StatusLabel.h"
#include "ui/Twips.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <limits>

// The Step 3 display of the window: lblStep3Message, ProgressBarList and the
// four pictures that stand in the grid's place while a long command runs.
class ResultsArea::WindowDisplay final : public Step3Display {
public:
    // Holds the area by reference and works on its widgets directly. The area owns it through
    // m_display.
    WindowDisplay(ResultsArea& area, QLabel* status) : m_area(area), m_status(status) {}

    void setStatusLine(const QString& text) override {
        // Write only on a change: long commands report far more often than the label repaints.
        if (m_status && m_status->text() != text)
            m_status->setText(text);
    }
    // The bar takes an int range, so a negative maximum becomes 0 and a larger one is capped. For
    // example, 5,000,000,000 becomes 2147483647.
    void setProgressMaximum(qint64 maximum) override {
        m_area.m_progressBarList->setMaximum(
            int(std::clamp<qint64>(maximum, 0, std::numeric_limits<int>::max())));
    }
    // NaN or infinity shows an empty bar. Other values are held to 0..maximum and rounded, so 49.5
    // with maximum 100 shows 50 and -7 shows 0. As in setStatusLine, the bar is written only when
    // the whole value changes.
    void setProgressValue(double value) override {
        QProgressBar* bar = m_area.m_progressBarList;
        // A value above the maximum shows a full bar.
        const double clamped =
            std::isfinite(value) ? qBound(0.0, value, double(bar->maximum())) : 0.0;
        const int v = int(std::lround(clamped));
        if (bar->value() != v)
            bar->setValue(v);
    }
    // The index follows the BusyPicture order that places[] in buildWidgets keeps. Exactly one
    // picture shows, or none if picture falls outside 0..3.
    void showBusy(BusyPicture picture) override {
        m_area.m_grid->hide();
        m_area.m_progressBarList->show();
        for (int i = 0; i < 4; ++i)
            m_area.m_busyPicture[i]->setVisible(i == int(picture));
    }
    void hideBusy() override {
        m_area.m_progressBarList->hide();
        for (QLabel* picture : m_area.m_busyPicture)
            picture->hide();
        m_area.m_grid->show();
    }

private:
    ResultsArea& m_area;
    QLabel* m_status;
};

namespace {

// Given to DuplicateListExport as its clipboard writer. It returns false only when QGuiApplication
// offers no clipboard, and otherwise true without checking that the text arrived.
bool setClipboardText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    clipboard->setText(text);
    return true;
}

} // namespace

// Order matters here. The widgets and the menu are built before WindowDisplay, whose methods use
// m_grid, m_progressBarList and m_busyPicture. The context needs m_display and the model, and the
// four helpers take the context, and some of them the selection, by reference.
ResultsArea::ResultsArea(const Session& session, CommandGate& commands, QWidget* page,
                         QWidget* status, std::function<QString()> totalFilesText)
    : m_session(session), m_commandGate(commands), m_model(std::make_unique<ResultsModel>()) {
    QLabel* message = StatusLabel(QStringLiteral("lblStep3Message"),
                                  QStringLiteral("Step 3. Manage Duplicates"), status);
    PlaceTwips(message, 160, 240, 12015, 255);
    buildWidgets(page);
    buildMenu(page);
    m_display = std::make_unique<WindowDisplay>(*this, message);
    m_context.reset(new Step3Context{*m_model, *m_display, m_session.yield, m_session.prompts,
                                     m_session.scan, std::move(totalFilesText),
                                     &m_session.settings.cleanup});
    m_selection = std::make_unique<SelectionSummary>(*m_context);
    m_builder = std::make_unique<DuplicateListBuilder>(*m_context, *m_selection);
    m_clearing = std::make_unique<ResolvedClearing>(*m_context, *m_selection);
    m_export = std::make_unique<DuplicateListExport>(*m_context, *m_selection, setClipboardText);

    // Each check box the user toggles refreshes the Step 3 summary; the row number is not needed
    // for that.
    connect(m_model.get(), &ResultsModel::checkToggledByUser, this,
            [this](int) { ShowStep3Summary(); });
    // Every press on the grid, with any button, recomputes the enabling rule, and only a right
    // press opens the menu. The modifiers are dropped.
    connect(m_grid, &ResultsGridView::mouseButton, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& pos) {
                onGridMouse(button, pos);
            });
    connect(m_imgManage, &PictureButton::clicked, this, &ResultsArea::onManageButton);
}

ResultsArea::~ResultsArea() {
    // The grid is a child of the page and may outlive this area; let it forget the model.
    if (m_grid)
        m_grid->setModel(nullptr);
}

void ResultsArea::buildWidgets(QWidget* page) {

    // Binding the model here makes the grid connect it once. SetupDuplicateGrid later passes the
    // same model, which then only reapplies the columns.
    m_grid = new ResultsGridView(page);
    m_grid->setResultsModel(m_model.get());
    PlaceTwips(m_grid, 120, 120, 8655, 6405);

    m_imgManage = new PictureButton(QStringLiteral("imgManage"), QStringLiteral("imgManage"), page);
    m_imgManage->setToolTipText(QStringLiteral("Manage Duplicates"));
    PlaceTwips(m_imgManage, 9180, 5100, 3225, 1095);

    m_progressBarList = new QProgressBar(page);
    m_progressBarList->setObjectName(QStringLiteral("ProgressBarList"));
    // Starts on 0..100. WindowDisplay::setProgressMaximum replaces the maximum for each long
    // command.
    m_progressBarList->setRange(0, 100);
    m_progressBarList->setValue(0);
    m_progressBarList->setTextVisible(false);
    PlaceTwips(m_progressBarList, 120, 5970, 8780, 615);
    m_progressBarList->hide();

    // Positions and sizes are in twips, as PlaceTwips takes them.
    struct Place {
        const char* name;
        double left, top, width, height;
    };
    // In the order of Step3Display::BusyPicture.
    const Place places[4] = {{"imgCreatingList", 2760, 2640, 3675, 570},
                             {"imgDeletingFiles", 2760, 2640, 3900, 540},
                             {"imgCopying", 2760, 2520, 4005, 570},
                             {"imgMovingFiles", 2880, 2640, 3660, 540}};
    // Each picture is made hidden, scaled to its twips rectangle and loaded by its object name
    // from PictureStore. showBusy then shows one at a time.
    for (int i = 0; i < 4; ++i) {
        const QString name = QString::fromLatin1(places[i].name);
        auto* label = new QLabel(page);
        label->setObjectName(name);
        label->setScaledContents(true);
        label->setPixmap(PictureStore::picture(name));
        PlaceTwips(label, places[i].left, places[i].top, places[i].width, places[i].height);
        label->hide();
        m_busyPicture[i] = label;
    }
}

// The busy object stays alive for the whole call, so the gate is held while command runs. When the
// gate refuses entry, for example during a build or another command, the request is dropped
// without a message.
void ResultsArea::runCommand(const std::function<void()>& command) {
    auto busy = m_session.busy.tryEnter(BusyGate::Work::Command);
    if (!busy)
        return;
    command();
}

// The actions are collected in m_commands: every action made through add, plus the export
// submenu's own action. setCommandStates therefore switches them together. The keep-rule actions
// are not made through add, so they never join that list.
void ResultsArea::buildMenu(QWidget* page) {
    m_mnuManage = new QMenu(QStringLiteral("mnuManage"), page);
    m_mnuManage->setObjectName(QStringLiteral("mnuManage"));
    // Creates an action with a caption and an object name, and records it as a command.
    auto add = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        m_commands.append(a);
        return a;
    };
    auto separator = [this](const char* name) {
        m_mnuManage->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    m_fileActions.openFolder =
        add(m_mnuManage, "mnuOpenFolderFile", "Open the Folder Containing this file");
    m_mnuRenameFile = add(m_mnuManage, "mnuRenameFile", "Rename this file");
    m_mnuDeleteFile = add(m_mnuManage, "mnuDeleteFile", "Delete this file");
    // Shown in the menu; active only while the menu has the focus.
    m_mnuDeleteFile->setShortcut(QKeySequence(Qt::Key_Delete));
    m_mnuDeleteFile->setShortcutContext(Qt::WidgetShortcut);
    separator("mnuDash4");
    QAction* selectAll = add(m_mnuManage, "mnuSelectAll", "Select All");
    QAction* selectNone = add(m_mnuManage, "mnuSelectNone", "Select None");
    QAction* selectDuplicates = add(m_mnuManage, "mnuSelectAllDuplicates", "Select All Duplicates");
    buildKeepRuleMenu();
    QAction* clearResolved =
        add(m_mnuManage, "mnuClearResolved", "Clear Resolved Duplicates from the list");
    separator("mnuDash5");
    // The submenu's menuAction joins m_commands, so disabling commands greys out the whole export
    // branch at once.
    m_mnuExportSelectedFile = m_mnuManage->addMenu(QStringLiteral("Export All Duplicates List to"));
    m_mnuExportSelectedFile->setObjectName(QStringLiteral("mnuExportSelectedFile"));
    m_mnuExportSelectedFile->menuAction()->setObjectName(QStringLiteral("mnuExportSelectedFile"));
    m_commands.append(m_mnuExportSelectedFile->menuAction());
    QAction* exportClipboard = add(m_mnuExportSelectedFile, "mnuExportClipboard", "Clipboard");
    QAction* exportTxt = add(m_mnuExportSelectedFile, "mnuExportTxt", "*.TXT File");
    separator("mnuDash6");
    m_fileActions.copySelected =
        add(m_mnuManage, "mnuCopySelectedFiles", "Copy Selected Files to Folder");
    m_fileActions.moveSelected =
        add(m_mnuManage, "mnuMoveSelectedFilesFolder", "Move Selected Files to Folder");
    m_fileActions.deleteSelected =
        add(m_mnuManage, "mnuDeleteSelectedFiles", "Delete Selected Files");
    m_fileActions.restoreDeleted =
        add(m_mnuManage, "mnuRestoreDeletedFiles", "Restore Last Deleted Files");
    // Rename and Delete are also held in m_mnuRenameFile and m_mnuDeleteFile. setCommandStates
    // compares against these to give the two actions their own flag.
    m_fileActions.renameFile = m_mnuRenameFile;
    m_fileActions.deleteFile = m_mnuDeleteFile;

    // Every menu command is wrapped in runCommand and so gated by BusyGate. The two exports also
    // receive m_clearing and the command gate.
    connect(selectAll, &QAction::triggered, this,
            [this] { runCommand([this] { m_selection->SelectAll(); }); });
    connect(selectNone, &QAction::triggered, this,
            [this] { runCommand([this] { m_selection->SelectNone(); }); });
    connect(selectDuplicates, &QAction::triggered, this,
            [this] { runCommand([this] { m_selection->SelectAllDuplicates(); }); });
    connect(clearResolved, &QAction::triggered, this,
            [this] { runCommand([this] { m_clearing->ClearResolvedDuplicates(); }); });
    connect(exportClipboard, &QAction::triggered, this, [this] {
        runCommand([this] {
            m_export->exportCommand(DuplicateListExport::Kind::Clipboard, *m_clearing,
                                    m_commandGate);
        });
    });
    connect(exportTxt, &QAction::triggered, this, [this] {
        runCommand([this] {
            m_export->exportCommand(DuplicateListExport::Kind::Txt, *m_clearing, m_commandGate);
        });
    });
}

// The QActionGroup makes the five choices exclusive. A choice writes the keep rule into the
// session's cleanup settings and emits keepRuleChanged. Each action stores its rule as an int, so
// the check marks can be set again from the setting whenever the menu opens.
void ResultsArea::buildKeepRuleMenu() {
    // A choice, not a command: it stays available while commands are disabled.
    QMenu* menu = m_mnuManage->addMenu(QStringLiteral("Select All Duplicates Keeps"));
    menu->setObjectName(QStringLiteral("mnuKeepRule"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuKeepRule"));
    auto* choices = new QActionGroup(menu);
    const struct {
        KeepRule rule;
        const char* caption;
    } rules[] = {{KeepRule::FirstRow, "The First Row"},
                 {KeepRule::Oldest, "The Oldest File"},
                 {KeepRule::Newest, "The Newest File"},
                 {KeepRule::ShortestPath, "The Shortest Full Path"},
                 {KeepRule::LongestPath, "The Longest Full Path"}};
    for (const auto& r : rules) {
        QAction* a = menu->addAction(QString::fromLatin1(r.caption));
        // The object name is "mnuKeep" followed by the name CleanupRules gives the rule.
        a->setObjectName(QStringLiteral("mnuKeep") + CleanupRules::keepRuleName(r.rule));
        a->setCheckable(true);
        a->setData(int(r.rule));
        choices->addAction(a);
        connect(a, &QAction::triggered, this, [this, rule = r.rule] {
            m_session.settings.cleanup.keepRule = rule;
            emit keepRuleChanged();
        });
    }
    // Rows in a protected folder always stay; said here once.
    menu->addSeparator();
    QAction* note = menu->addAction(QStringLiteral("(files in protected folders always stay)"));
    // A disabled entry that only shows text and cannot be chosen.
    note->setEnabled(false);
    connect(menu, &QMenu::aboutToShow, menu, [this, choices] {
        for (QAction* a : choices->actions())
            a->setChecked(a->data().toInt() == int(m_session.settings.cleanup.keepRule));
    });
}

// The model is the same one, so only the columns are reapplied. populate then fills the model.
void ResultsArea::SetupDuplicateGrid() {
    m_grid->setResultsModel(m_model.get());
    m_model->populate();
}

// The page switch and the summary come first, so Step 3 is on screen with its status line before
// commands are disabled. EnableCommands runs once CreateDuplicateList returns. The BuildList entry
// is held until this function ends.
void ResultsArea::ShowResults() {
    // A build that runs is never started over, nor one started under a command.
    auto busy = m_session.busy.tryEnter(BusyGate::Work::BuildList);
    if (!busy)
        return;
    emit showStepRequested(3);
    ShowStep3Summary();
    m_commandGate.DisableCommands();
    emit listBuildStarting();
    m_builder->CreateDuplicateList();
    m_commandGate.EnableCommands();
}

// True only while the gate's current work is a build, not a scan or a command.
bool ResultsArea::isBuilding() const {
    return m_session.busy.current() == BusyGate::Work::BuildList;
}

bool ResultsArea::gridHasRecords() const {
    return m_model->count() > 0;
}

void ResultsArea::emptyGrid() {
    m_model->clear();
}

// Stored in m_commandsAllowed so that the rules applied when the menu opens cannot turn commands
// back on while they are off.
void ResultsArea::setManageCommandsEnabled(bool enabled) {
    m_commandsAllowed = enabled;
    setCommandStates(enabled, enabled);
}

// Rename and Delete take the second flag, and every other action in m_commands takes the first.
// Restore ignores both flags: it needs m_commandsAllowed and a callback that answers true, and
// with no callback set it stays disabled.
void ResultsArea::setCommandStates(bool others, bool renameAndDelete) {
    for (QAction* a : std::as_const(m_commands))
        a->setEnabled(a == m_mnuRenameFile || a == m_mnuDeleteFile ? renameAndDelete : others);
    // A batch in the trash can come back whether or not the grid has rows.
    m_fileActions.restoreDeleted->setEnabled(m_commandsAllowed && m_restoreAvailable &&
                                             m_restoreAvailable());
}

void ResultsArea::ShowStep3Summary() {
    m_selection->ShowStep3Summary();
}

ResultsModel& ResultsArea::model() {
    return *m_model;
}

SelectionSummary& ResultsArea::selection() {
    return *m_selection;
}

Step3Display& ResultsArea::display() {
    return *m_display;
}

// The manage button does not look at the focused row. Rename and Delete follow the same flag as
// the rest, so with rows present they are enabled even when no row is focused.
void ResultsArea::applyManageButtonRule() {
    const bool enabled = m_commandsAllowed && m_model->count() != 0;
    setCommandStates(enabled, enabled);
}

// Example: 3 rows with focused row 1 managed leaves the other commands enabled and Rename and
// Delete disabled. With row 1 unmanaged all are enabled. With no rows, or while commands are off,
// all are disabled.
void ResultsArea::applyGridMouseRule() {
    const bool hasRows = m_commandsAllowed && m_model->count() != 0;
    const int focused = m_model->focusedRow();
    // Rows but no focused row: nothing to rename or delete.
    const bool focusedUnmanaged = hasRows && focused >= 0 && !m_model->isManaged(focused);
    setCommandStates(hasRows, focusedUnmanaged);
}

void ResultsArea::openManageMenu(const QPoint& globalPos) {
    m_mnuManage->popup(globalPos);
}

// Opens at the mouse cursor, since the button's click carries no position.
void ResultsArea::onManageButton() {
    applyManageButtonRule();
    openManageMenu(QCursor::pos());
}

// The rule runs on every press, so the states are current when a right press opens the menu.
void ResultsArea::onGridMouse(Qt::MouseButton button, const QPoint& globalPos) {
    applyGridMouseRule();
    if (button == Qt::RightButton)
        openManageMenu(globalPos);
}
