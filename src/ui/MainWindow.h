#pragma once

#include "core/BusyGate.h"
#include "core/ScanTables.h"
#include "results/Step3Display.h"
#include "settings/SettingsVariables.h"
#include "ui/Session.h"

#include <QWidget>
#include <memory>

class PictureButton;
class QAction;
class QMenu;
class UserPrompts;
class Yield;
class Step1Area;
class ScanArea;
class ResultsArea;
class FileOpsArea;
class PresentationArea;

// The main window. It owns the scan's tables and shared state, builds
// the frame (toolbar, step pages, status strips, main menu), builds the five
// areas on it, connects their requests to each other and shows one of the
// three steps at a time.
class MainWindow : public QWidget, public CommandGate {
    Q_OBJECT
public:
    MainWindow(UserPrompts& prompts, Yield& yield, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load steps, in their order; run once, before the window is first shown.
    void load();

    void ShowStep1();
    void ShowStep2();
    void ShowStep3();
    int currentStep() const { return m_currentStep; }

    ScanData& scanData() { return m_scan; }
    SettingsVariables& settings() { return m_settings; }
    Yield& yield() { return m_yield; }

    // The one gate every long piece of work passes: a scan, building the
    // list, a Step 3 command.
    BusyGate& busyGate() { return m_busy; }
    // True while a scan runs (the Stop button is showing).
    bool isScanRunning() const { return m_busy.current() == BusyGate::Work::Scan; }

    // The areas of the window; each binds one subsystem to its controls. For tests.
    Step1Area& step1() { return *m_step1; }
    ScanArea& scanArea() { return *m_scanArea; }
    ResultsArea& results() { return *m_results; }
    FileOpsArea& fileOps() { return *m_fileOps; }
    PresentationArea& presentation() { return *m_presentation; }

    // CommandGate: the manage commands, Settings, Exit and the Step 1 and Step 2 buttons.
    void DisableCommands() override;
    void EnableCommands() override;

    PictureButton* stepButton(int step) const { return m_imgStep[step - 1]; }
    PictureButton* menuButton() const { return m_imgMenu; }
    QAction* settingsAction() const { return m_mnuSettings; }
    QAction* exitAction() const { return m_mnuExit; }
    QAction* aboutAction() const { return m_mnuAbout; }

    QWidget* stepPage(int step) const;
    QWidget* stepStatus(int step) const;

signals:
    // The window has been closed; the process ends shortly after.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildFrame();
    void buildMenu();
    void buildAreas();
    void connectAreas();
    // The manage menu's file entries run their file command through the results' gate.
    void connectFileActions();
    void showStep(int step);
    void exitCommand();
    // Step 1 and Step 2 from their buttons: refused while other work runs.
    void showStepFromButton(int step);
    // Closes the window once the running work has ended.
    void closeWhenIdle();
    void setCommandsEnabled(bool enabled);
    // While a scan runs: the three step buttons and Settings.
    void setScanStepButtonsEnabled(bool enabled);

    UserPrompts& m_prompts;
    Yield& m_yield;
    ScanData m_scan;
    SettingsVariables m_settings;
    BusyGate m_busy;
    Session m_session{m_scan, m_settings, m_busy, m_prompts, m_yield};
    bool m_closePending = false;
    int m_currentStep = 1;

    QWidget* m_picToolbar = nullptr;
    PictureButton* m_imgStep[3] = {};
    PictureButton* m_imgMenu = nullptr;
    QWidget* m_picStep[3] = {};
    QWidget* m_picbottom = nullptr;
    QWidget* m_picbottomStatus = nullptr;
    QWidget* m_picStepStatus[3] = {};

    QMenu* m_mnuMenu = nullptr;
    QAction* m_mnuSettings = nullptr;
    QAction* m_mnuAbout = nullptr;
    QAction* m_mnuNewVersion = nullptr;
    QAction* m_mnuTutorials = nullptr;
    QAction* m_mnuExit = nullptr;

    std::unique_ptr<Step1Area> m_step1;
    std::unique_ptr<ScanArea> m_scanArea;
    std::unique_ptr<ResultsArea> m_results;
    std::unique_ptr<FileOpsArea> m_fileOps;
    std::unique_ptr<PresentationArea> m_presentation;
};
