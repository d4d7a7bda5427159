/*
 * Test doubles for a scan: ScanRecorder keeps every text, progress value, button change and finish
 * call that a ScanProgress receives, so tests can read them after the scan. CallbackYield counts
 * each yield and runs an optional callback in the middle of the scan.
 */
#pragma once

#include "core/Yield.h"
#include "scan/ScanProgress.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

// Records everything a scan shows.
class ScanRecorder final : public ScanProgress {
public:
    QList<QPair<Label, QString>> texts;
    // Holds only the most recent text per label, while texts keeps every call in order.
    QMap<Label, QString> last;
    QList<double> progress;
    QList<bool> stepButtons;
    int finishCalls = 0;
    bool finishedAborted = false;
    bool stopHidden = false;

    void setText(Label label, const QString& text) override {
        texts.append({label, text});
        last[label] = text;
    }
    void setProgress(double value) override { progress.append(value); }
    void setStepButtonsEnabled(bool enabled) override { stepButtons.append(enabled); }
    void showFinishButtons(bool aborted) override {
        ++finishCalls;
        finishedAborted = aborted;
    }
    void hideStop() override { stopHidden = true; }

    // Returns the texts set for one label, in the order the calls came.
    QStringList all(Label label) const {
        QStringList out;
        for (const auto& t : texts) {
            if (t.first == label)
                out << t.second;
        }
        return out;
    }
};

// A yield that runs a callback, for tests that act in the middle of a scan.
class CallbackYield final : public Yield {
public:
    std::function<void()> onYield;
    qint64 calls = 0;
    void operator()() override {
        // The count goes up before the callback runs, so the callback sees a count that includes
        // the current yield.
        ++calls;
        if (onYield)
            onYield();
    }
};
