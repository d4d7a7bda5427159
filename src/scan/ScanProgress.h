#pragma once

#include <QString>

// What a running scan shows in Step 2. The engine builds every text itself;
// the window puts them into its labels, tests record them.
class ScanProgress {
public:
    enum class Label {
        Step2Message,
        ElapsedTime,
        TimeRemaining,
        TotalFiles,
        FilesScanned,
        DuplicateGroup,
        Duplicates,
        SpaceUsed,
    };

    virtual ~ScanProgress() = default;

    virtual void setText(Label label, const QString& text) = 0;
    // 0 to 100; may be fractional.
    virtual void setProgress(double value) = 0;
    // The three step buttons and the Settings command.
    virtual void setStepButtonsEnabled(bool enabled) = 0;
    // The scan has ended: Fix and Rescan (completed) or the big Rescan
    // (aborted) are shown.
    virtual void showFinishButtons(bool aborted) = 0;
    // The last step of a scan: the Stop button goes.
    virtual void hideStop() = 0;
    // Called before every yield and prompt, so that a display that writes its
    // widgets lazily can bring them up to date.
    virtual void flush() {}
};

// A progress that shows nothing.
class NullScanProgress final : public ScanProgress {
public:
    void setText(Label, const QString&) override {}
    void setProgress(double) override {}
    void setStepButtonsEnabled(bool) override {}
    void showFinishButtons(bool) override {}
    void hideStop() override {}
};
