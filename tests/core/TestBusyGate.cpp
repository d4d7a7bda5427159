/*
 * Tests BusyGate: the hold returned by tryEnter refuses any other work until its scope ends, an
 * exception leaving that scope still reopens the gate, and actions given to whenIdle run once,
 * when the gate opens or at once if it is idle.
 */
#include "core/BusyGate.h"

#include <QTest>

#include <stdexcept>

class TestBusyGate : public QObject {
    Q_OBJECT
private slots:
    void secondWorkIsRefusedUntilTheFirstEnds() {
        BusyGate gate;
        {
            auto scan = gate.tryEnter(BusyGate::Work::Scan);
            QVERIFY(scan);
            QVERIFY(!gate.tryEnter(BusyGate::Work::Command));
            QVERIFY(!gate.tryEnter(BusyGate::Work::Scan));
            QCOMPARE(gate.current(), BusyGate::Work::Scan);
        }
        QVERIFY(!gate.busy());
        QVERIFY(gate.tryEnter(BusyGate::Work::Command));
    }

    void anExceptionOpensTheGate() {
        BusyGate gate;
        try {
            auto hold = gate.tryEnter(BusyGate::Work::Command);
            // Unwinding destroys the hold, and that is what reopens the gate.
            throw std::runtime_error("out of memory");
        } catch (const std::exception&) {
        }
        QVERIFY(!gate.busy());
    }

    void waitingActionsRunOnceWhenTheWorkEnds() {
        BusyGate gate;
        int runs = 0;
        bool gateOpenWhenRun = false;
        {
            auto hold = gate.tryEnter(BusyGate::Work::BuildList);
            gate.whenIdle([&] {
                ++runs;
                // Records that the gate already reads idle when the waiting action runs.
                gateOpenWhenRun = !gate.busy();
            });
            QCOMPARE(runs, 0);
        }
        QCOMPARE(runs, 1);
        QVERIFY(gateOpenWhenRun);
        { auto again = gate.tryEnter(BusyGate::Work::Command); }
        QCOMPARE(runs, 1);
        gate.whenIdle([&] { ++runs; }); // idle: at once
        QCOMPARE(runs, 2);
    }
};

QTEST_GUILESS_MAIN(TestBusyGate)
#include "TestBusyGate.moc"
