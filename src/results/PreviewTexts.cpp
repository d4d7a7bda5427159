/*
 * Builds the preview panel's caption lines from a size and a modification time.
 */
#include "results/PreviewTexts.h"

#include <QRegularExpression>

QString DimensionText(const QSize& size) {
    return QStringLiteral("Dimensions: ") + QString::number(size.width()) + QStringLiteral(" x ") +
           QString::number(size.height());
}

QString ModifiedText(const QDateTime& modified, const QLocale& locale) {
    // Date and time are both taken in local time, so the shown day can differ from the stored
    // time's day.
    const QDateTime local = modified.toLocalTime();
    QString text =
        QStringLiteral("Modified: ") + locale.toString(local.date(), QLocale::ShortFormat);
    const QTime t = local.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return text;
    // Qt's long time carries the time zone ("t"); a general date has none.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    // The zone pattern removes each run of t letters with the blanks before it: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return text + QLatin1Char(' ') + locale.toString(t, format.trimmed());
}
