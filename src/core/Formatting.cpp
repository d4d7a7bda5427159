/*
 * Turns byte counts, second counts and paths into display text. Sizes step through bytes, KB, MB,
 * GB and TB in units of 1024, with fewer decimals as the number in a unit grows. Durations become
 * hours:minutes:seconds, with the hours capped at "99". Paths that hold a control character are
 * quoted and escaped so that they stay on one line. Tick differences are rounded to whole seconds,
 * ties to even.
 */
#include "core/Formatting.h"

#include <algorithm>
#include <cmath>

namespace {

QString withDecimals(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString wholeNumber(double value) {
    return QString::number(qint64(std::floor(value)));
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

// For example 1023 gives "1023 bytes", 1536 gives "1.50 KB" and 150000 gives "146 KB". 1,024,000
// bytes is not below 1000 KB, so it gives "0.98 MB".
QString FormatSize(qint64 bytes) {
    constexpr double KB = 1024.0;
    constexpr double MB = KB * 1024.0;
    constexpr double GB = MB * 1024.0;
    constexpr double TB = GB * 1024.0;
    const double value = double(bytes);

    if (value < KB)
        return wholeNumber(value) + QStringLiteral(" bytes");
    if (value < 10 * KB)
        return withDecimals(value / KB, 2) + QStringLiteral(" KB");
    if (value < 100 * KB)
        return withDecimals(value / KB, 1) + QStringLiteral(" KB");
    if (value < 1000 * KB)
        return wholeNumber(value / KB) + QStringLiteral(" KB");
    if (value < 10 * MB)
        return withDecimals(value / MB, 2) + QStringLiteral(" MB");
    if (value < 100 * MB)
        return withDecimals(value / MB, 1) + QStringLiteral(" MB");
    if (value < 1000 * MB)
        return wholeNumber(value / MB) + QStringLiteral(" MB");
    if (value < 10 * GB)
        return withDecimals(value / GB, 2) + QStringLiteral(" GB");
    if (value < 100 * GB)
        return withDecimals(value / GB, 1) + QStringLiteral(" GB");
    if (value < 1000 * GB)
        return wholeNumber(value / GB) + QStringLiteral(" GB");
    return withDecimals(value / TB, 2) + QStringLiteral(" TB");
}

// For example 3725 seconds gives "01:02:05". 360000 seconds would give three hour digits ("100"),
// so the hours show "99".
QString FormatDuration(qint32 seconds) {
    // Int() rounds down, so -5 seconds gives hours "-1".
    QString hours = QString::number(qint64(std::floor(double(seconds) / 3600.0)));
    if (hours.size() < 2)
        hours.prepend(QLatin1Char('0'));
    else if (hours.size() > 2)
        hours = QStringLiteral("99");

    // C++ remainder keeps the sign of the dividend, as the display expects.
    const double x = double(seconds % 3600) / 60.0;
    QString minutes = x < 1 ? QStringLiteral("00") : QString::number(qint64(std::floor(x)));
    if (minutes.size() < 2)
        minutes.prepend(QLatin1Char('0'));

    // The seconds are the remainder after the whole minutes, so 3725 gives 5, shown as "05".
    QString secs = QString::number((seconds % 3600) % 60);
    if (secs.size() < 2)
        secs.prepend(QLatin1Char('0'));

    return hours + QLatin1Char(':') + minutes + QLatin1Char(':') + secs;
}

// 2.5 gives 2 and 3.5 gives 4.
qint64 RoundHalfEven(double value) {
    return qint64(std::nearbyint(value)); // default rounding mode: to nearest, ties to even
}

qint32 ElapsedSeconds(qint64 startTickMs, qint64 nowTickMs) {
    // 1500 ms gives 2 seconds and 2500 ms gives 2.
    return qint32(RoundHalfEven(double(nowTickMs - startTickMs) / 1000.0));
}

QString QuotePathForLine(const QString& path) {
    // A path with no control character is returned unchanged, backslashes and quotes included. A
    // single tab or newline in it makes the whole path quoted.
    if (std::none_of(path.cbegin(), path.cend(), isControl))
        return path;

    QString quoted;
    quoted.reserve(path.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\r':
            quoted += QLatin1String("\\r");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        case '"':
            quoted += QLatin1String("\\\"");
            break;
        default:
            // Other control characters become \x and two hex digits: ESC becomes "\x1b" and DEL
            // becomes "\x7f".
            if (isControl(c))
                quoted += QLatin1String("\\x") +
                          QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}
