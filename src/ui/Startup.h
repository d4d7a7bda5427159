#pragma once

#include "core/Yield.h"
#include "ui/QtUserPrompts.h"
#include "ui/SplashWindow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class MainWindow;
class QTimer;

// Brings the program up and takes it down: the splash for 2500 ms, then the
// main window; the process ends 300 ms after the main window has closed.
class Startup : public QObject {
    Q_OBJECT
public:
    static constexpr int kSplashMs = 2500;
    static constexpr int kEndMs = 300;

    // endProcess ends the process at once; the program passes an immediate exit.
    explicit Startup(std::function<void()> endProcess, QObject* parent = nullptr);
    ~Startup() override;

    // Opens the splash; nothing else happens until its timer fires.
    void start();

    SplashWindow* splash() const { return m_splash; }
    MainWindow* mainWindow() const { return m_main.get(); }
    QTimer* endTimer() const { return m_endTimer; }

private:
    void showMainWindow();
    void ScheduleEnd();
    void endTick();

    std::function<void()> m_endProcess;
    QtUserPrompts m_prompts;
    EventLoopYield m_yield;
    QPointer<SplashWindow> m_splash;
    std::unique_ptr<MainWindow> m_main;
    QTimer* m_endTimer;
};
