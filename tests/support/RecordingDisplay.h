#pragma once

#include "results/Step3Display.h"

#include <QList>
#include <QStringList>
#include <functional>

// Records what the Step 3 commands show on the panel.
class RecordingDisplay final : public Step3Display {
public:
    QStringList statusLines;
    qint64 maximum = -1;
    QList<double> progressValues;
    QStringList busy; // "creating", "deleting", "copying", "moving", "hidden"
    // Runs before each status line is recorded (e.g. to make a build fail).
    std::function<void(const QString&)> onStatus;

    void setStatusLine(const QString& text) override {
        if (onStatus)
            onStatus(text);
        statusLines << text;
    }
    void setProgressMaximum(qint64 value) override { maximum = value; }
    void setProgressValue(double value) override { progressValues << value; }
    void showBusy(BusyPicture picture) override {
        static const char* const names[] = {"creating", "deleting", "copying", "moving"};
        busy << QString::fromLatin1(names[int(picture)]);
    }
    void hideBusy() override { busy << QStringLiteral("hidden"); }
    QString status() const { return statusLines.isEmpty() ? QString() : statusLines.last(); }
};
