#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as a short text with a unit in powers of 1024 ("1.50 MB").
// The decimal separator is always a point.
QString FormatSize(qint64 bytes);

// Whole seconds as "HH:MM:SS"; hours are capped at "99".
QString FormatDuration(qint32 seconds);

// Rounds to the nearest whole number, halves to the even neighbour.
qint64 RoundHalfEven(double value);

// Seconds between two millisecond ticks, rounded half to even.
qint32 ElapsedSeconds(qint64 startTickMs, qint64 nowTickMs);

// A path for a one-line-per-entry listing. A path with a control character
// (below 0x20, or 0x7F) is written in double quotes with C escapes (\n, \r,
// \t, \\, \", \xHH) so it stays on one line; any other path is returned as is.
QString QuotePathForLine(const QString& path);
