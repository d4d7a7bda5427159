#pragma once

#include <QDateTime>
#include <QLocale>
#include <QSize>
#include <QString>

// "Dimensions: W x H".
QString DimensionText(const QSize& size);
// "Modified: " and the general date of the locale: short date, a blank and the
// long time; the date alone when the time is exactly midnight.
QString ModifiedText(const QDateTime& modified, const QLocale& locale = QLocale());
