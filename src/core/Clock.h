#pragma once

#include <QtGlobal>

// Milliseconds of a monotonic clock; only differences between two readings mean anything.
qint64 TickCount();
