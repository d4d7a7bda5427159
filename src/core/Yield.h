#pragma once

#include <QtGlobal>

// Long work runs on the user-interface thread and lets pending events run at
// its yield points. Ending the process sets the stop token, which the work
// checks after each yield so that nothing more is done once the window has gone.
class Yield {
public:
    virtual ~Yield() = default;

    // Lets pending events run (the program throttles this to one event-loop
    // pass per interval). Work that can end early checks stopRequested() afterwards.
    virtual void operator()() = 0;

    bool stopRequested() const { return m_stop; }
    void requestStop() { m_stop = true; }

private:
    bool m_stop = false;
};

// Does nothing: for tests and the command-line scanner.
class NoYield final : public Yield {
public:
    void operator()() override { ++m_calls; }
    qint64 calls() const { return m_calls; }

private:
    qint64 m_calls = 0;
};

// The program's yield: runs QCoreApplication::processEvents() when at least
// intervalMs have passed since the last run, so that the window stays alive
// without an event-loop pass per byte.
class EventLoopYield final : public Yield {
public:
    explicit EventLoopYield(qint64 intervalMs = 15) : m_intervalMs(intervalMs) {}
    void operator()() override;
    // Runs pending events now, whatever the interval.
    void now();

private:
    qint64 m_intervalMs;
    qint64 m_lastRun = -1;
};
