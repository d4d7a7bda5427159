/*
 * Runs the program's start and end. start() shows the splash and lets it paint; the splash timer's
 * timeout then builds, loads, centres and shows the main window before closing the splash. The
 * main window's closed signal starts a single-shot end timer, whose tick closes the window if it
 * is still visible and then calls endProcess.
 */
#include "ui/Startup.h"

#include "ui/MainWindow.h"
#include "ui/SplashWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

Startup::Startup(std::function<void()> endProcess, QObject* parent)
    : QObject(parent), m_endProcess(std::move(endProcess)), m_endTimer(new QTimer(this)) {
    m_endTimer->setObjectName(QStringLiteral("frmDummy.Timer1"));
    m_endTimer->setSingleShot(true);
    m_endTimer->setInterval(kEndMs);
    connect(m_endTimer, &QTimer::timeout, this, &Startup::endTick);
}

Startup::~Startup() {
    // m_splash is a QPointer, so once the splash has closed and deleted itself it reads as null,
    // and this delete does nothing.
    delete m_splash;
}

void Startup::start() {
    m_splash = new SplashWindow;
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    m_splash->show();
    // Let the splash paint before the wait begins.
    QCoreApplication::processEvents();
    connect(m_splash->timer(), &QTimer::timeout, this, &Startup::showMainWindow);
    m_splash->timer()->start(kSplashMs);
}

void Startup::showMainWindow() {
    m_main = std::make_unique<MainWindow>(m_prompts, m_yield);
    m_prompts.setOwner(m_main.get());
    connect(m_main.get(), &MainWindow::closed, this, &Startup::ScheduleEnd);
    m_main->load();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_main->move(area.center() - m_main->rect().center());
    }
    m_main->show();
    if (m_splash) {
        m_splash->timer()->stop();
        m_splash->close();
    }
}

void Startup::ScheduleEnd() {
    m_endTimer->start();
}

void Startup::endTick() {
    if (m_main && m_main->isVisible())
        m_main->close();
    m_endProcess();
}
