#pragma once

#include "results/Step3Display.h"
#include "ui/Session.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

class DuplicateListBuilder;
class DuplicateListExport;
class PictureButton;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class ResolvedClearing;
class ResultsGridView;
class ResultsModel;
class SelectionSummary;
struct Step3Context;

// Step 3 of the main window: the results grid, its build, selection and
// status line, the manage menu, clearing resolved duplicates and the export.
// Creates its controls on the Step 3 page and lblStep3Message on the Step 3
// status strip. `commands` turns the window's commands off around a long one;
// `totalFilesText` reads the Step 2 total-files caption for the status line.
class ResultsArea : public QObject {
    Q_OBJECT
public:
    // The manage menu's file commands; the file operations run them.
    struct FileActions {
        QAction* openFolder = nullptr;
        QAction* renameFile = nullptr;
        QAction* deleteFile = nullptr;
        QAction* copySelected = nullptr;
        QAction* moveSelected = nullptr;
        QAction* deleteSelected = nullptr;
        QAction* restoreDeleted = nullptr;
    };

    ResultsArea(const Session& session, CommandGate& commands, QWidget* page, QWidget* status,
                std::function<QString()> totalFilesText);
    ~ResultsArea() override;

    // Load step: the grid's columns.
    void SetupDuplicateGrid();
    // Fix: ShowStep3, the status line, DisableCommands, CreateDuplicateList, EnableCommands.
    // A request while a build runs is refused.
    void ShowResults();
    bool isBuilding() const;
    bool gridHasRecords() const;
    // A new scan empties the grid and its sorting list.
    void emptyGrid();
    // The manage menu's commands, for DisableCommands / EnableCommands.
    void setManageCommandsEnabled(bool enabled);
    void ShowStep3Summary();
    // Runs a manage-menu command unless another one, or a build, is running
    // (it can only be reached from a yield inside that one).
    void runCommand(const std::function<void()>& command);

    ResultsModel& model();
    SelectionSummary& selection();
    // The status line, the list progress bar and the busy pictures of Step 3.
    Step3Display& display();
    QMenu* manageMenu() const { return m_mnuManage; }
    const FileActions& fileActions() const { return m_fileActions; }
    // Whether "Restore Last Deleted Files" has a batch to bring back.
    void setRestoreAvailable(std::function<bool()> available) {
        m_restoreAvailable = std::move(available);
    }
    ResultsGridView* grid() const { return m_grid; }

    // The enabling rules of the menu: the manage button's and the grid mouse handler's.
    void applyManageButtonRule();
    void applyGridMouseRule();

signals:
    // Step 3 is to be shown: the list is about to be built.
    void showStepRequested(int step);
    // The list is about to be built: the preview's texts empty.
    void listBuildStarting();
    // The user chose another keep rule (already in the session's settings).
    void keepRuleChanged();

private:
    class WindowDisplay;

    void buildWidgets(QWidget* page);
    void buildMenu(QWidget* page);
    void buildKeepRuleMenu();
    void openManageMenu(const QPoint& globalPos);
    void onManageButton();
    void onGridMouse(Qt::MouseButton button, const QPoint& globalPos);
    void setCommandStates(bool others, bool renameAndDelete);

    Session m_session;
    CommandGate& m_commandGate;
    std::unique_ptr<ResultsModel> m_model;
    std::unique_ptr<WindowDisplay> m_display;
    std::unique_ptr<Step3Context> m_context;
    std::unique_ptr<SelectionSummary> m_selection;
    std::unique_ptr<DuplicateListBuilder> m_builder;
    std::unique_ptr<ResolvedClearing> m_clearing;
    std::unique_ptr<DuplicateListExport> m_export;

    ResultsGridView* m_grid = nullptr;
    PictureButton* m_imgManage = nullptr;
    QProgressBar* m_progressBarList = nullptr;
    QLabel* m_busyPicture[4] = {};

    QMenu* m_mnuManage = nullptr;
    QMenu* m_mnuExportSelectedFile = nullptr;
    QAction* m_mnuRenameFile = nullptr;
    QAction* m_mnuDeleteFile = nullptr;
    FileActions m_fileActions;
    QList<QAction*> m_commands; // the manage menu's commands
    std::function<bool()> m_restoreAvailable;

    // False between DisableCommands and EnableCommands: opening the menu then
    // leaves every command disabled.
    bool m_commandsAllowed = true;
};
