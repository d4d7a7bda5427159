#pragma once

#include <QObject>

class MainWindow;
class ResultsModel;

// Step 3 of the main window: the results grid, its build, selection and
// status line, the manage menu, clearing resolved duplicates and the export.
class ResultsArea : public QObject {
    Q_OBJECT
public:
    explicit ResultsArea(MainWindow& window);
    ~ResultsArea() override;

    // Load step: the grid's columns.
    void SetupDuplicateGrid();
    // Fix: ShowStep3, the status line, DisableCommands, CreateDuplicateList, EnableCommands.
    void ShowResults();
    bool gridHasRecords() const;
    // A new scan empties the grid and its sorting list.
    void emptyGrid();
    // The manage menu's commands, for DisableCommands / EnableCommands.
    void setManageCommandsEnabled(bool enabled);
    void ShowStep3Summary();

    ResultsModel& model();

private:
    MainWindow& m_window;
};
