/*
 * Starts a monotonic timer on the first call to TickCount and reports the milliseconds since then.
 */
#include "core/Clock.h"

#include <QElapsedTimer>

qint64 TickCount() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
