/*
 * Runs pending Qt events at most once per interval; now() runs them at once and restarts the
 * interval.
 */
#include "core/Yield.h"

#include "core/Clock.h"

#include <QCoreApplication>

void EventLoopYield::operator()() {
    const qint64 now = TickCount();
    if (m_lastRun >= 0 && now - m_lastRun < m_intervalMs)
        return;
    m_lastRun = now;
    QCoreApplication::processEvents();
}

void EventLoopYield::now() {
    m_lastRun = TickCount();
    QCoreApplication::processEvents();
}
