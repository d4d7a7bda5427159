/*
 * Runs the startup sequence and the main window's commands through their public accessors. The
 * first two tests use a real Startup whose end callback only counts its calls, and they check the
 * timing of the splash, the main window and the delayed end with timers and QTRY polling. The
 * later tests build a MainWindow directly from ScriptedPrompts and a NoYield, so exit, step
 * switching and command enabling are checked without a splash or an ending process.
 */
#include "ScriptedPrompts.h"
#include "core/Yield.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/SplashWindow.h"
#include "ui/Startup.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void splashThenMainWindowThenTimedEnd() {
        int ends = 0;
        // Startup calls this lambda to end the process; here it only increments ends, so the test
        // keeps running and can count the calls.
        Startup startup([&ends] { ++ends; });
        QElapsedTimer clock;
        clock.start();
        startup.start();

        QVERIFY(startup.splash());
        QVERIFY(startup.splash()->isVisible());
        QCOMPARE(startup.splash()->size(), QSize(393, 257));
        QVERIFY(startup.splash()->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!startup.mainWindow());

        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow() && startup.mainWindow()->isVisible(), 5000);
        // The main window must not appear earlier than 2400 ms after start(); on failure the
        // elapsed time is printed.
        QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));
        // The splash goes once the main window is up.
        QTRY_VERIFY(!startup.splash() || !startup.splash()->isVisible());

        MainWindow* window = startup.mainWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(window->currentStep(), 1);
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("picStep1"))->isVisible());
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("picStep1Status"))->isVisible());
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("picStep2"))->isVisible());
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("picStep3"))->isVisible());
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblSoftwareVersion"))->text(),
                 QStringLiteral("Quorvane 1.0"));

        // Closing the window ends the process 300 ms later, not before.
        clock.restart();
        window->close();
        // close() sets the stop request on the window's yield at once, while the end callback has
        // not yet run.
        QVERIFY(window->yield().stopRequested());
        QCOMPARE(ends, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 2000);
        // 280 rather than 300 accepts a timer that fires up to 20 ms early.
        QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    }

    void exitClosesTheWindowWhenNoScanRuns() {
        int ends = 0;
        Startup startup([&ends] { ++ends; });
        startup.start();
        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow() && startup.mainWindow()->isVisible(), 5000);
        startup.mainWindow()->exitAction()->trigger();
        QVERIFY(!startup.mainWindow()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 2000);
    }

    void exitDuringAScanOnlyAsksItToStop() {
        ScriptedPrompts prompts;
        NoYield yield;
        MainWindow window(prompts, yield);
        window.load();
        window.show();
        // Entering the busy gate as a Scan makes the window treat a scan as running; the result
        // stays in scan until the test returns.
        auto scan = window.busyGate().tryEnter(BusyGate::Work::Scan);
        // Disabled first, so the check below shows that Exit turns the settings action back on.
        window.settingsAction()->setEnabled(false);

        window.exitAction()->trigger();

        // During a scan, Exit keeps the window open and only flags the scan state to stop, leaving
        // the yield without a stop request.
        QVERIFY(window.isVisible());
        QVERIFY(window.scanData().state.isStopRequested);
        QVERIFY(window.settingsAction()->isEnabled());
        QVERIFY(!yield.stopRequested());
    }

    void stepButtonsSwitchPagesAndPictures() {
        ScriptedPrompts prompts;
        NoYield yield;
        MainWindow window(prompts, yield);
        window.load();
        window.show();
        auto* step2 = window.findChild<PictureButton*>(QStringLiteral("imgStep2"));
        QTest::mouseClick(step2, Qt::LeftButton);
        QCOMPARE(window.currentStep(), 2);
        QVERIFY(window.stepPage(2)->isVisible());
        QVERIFY(!window.stepPage(1)->isVisible());
        QVERIFY(window.stepStatus(2)->isVisible());
        // The active step's button shows its white picture and the other buttons show blue ones.
        QCOMPARE(step2->pictureName(), QStringLiteral("imgMainWhite2"));
        QCOMPARE(window.stepButton(1)->pictureName(), QStringLiteral("imgMainBlue1"));
    }

    void disableCommandsCoversSettingsExitAndTwoStepButtons() {
        ScriptedPrompts prompts;
        NoYield yield;
        MainWindow window(prompts, yield);
        // Commands are toggled without load() or show(), so this also holds on a window that was
        // never displayed.
        window.DisableCommands();
        QVERIFY(!window.settingsAction()->isEnabled());
        QVERIFY(!window.exitAction()->isEnabled());
        QVERIFY(!window.stepButton(1)->isEnabled());
        QVERIFY(!window.stepButton(2)->isEnabled());
        // Step 3's button is outside DisableCommands and stays enabled.
        QVERIFY(window.stepButton(3)->isEnabled());
        window.EnableCommands();
        QVERIFY(window.settingsAction()->isEnabled());
        QVERIFY(window.exitAction()->isEnabled());
        QVERIFY(window.stepButton(1)->isEnabled());
    }
};

// QTEST_MAIN supplies main() with a full application object, which these widget tests need; the
// moc include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
