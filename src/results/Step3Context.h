#pragma once

#include <QString>
#include <functional>

struct CleanupRules;
struct ScanData;
class ResultsModel;
class Step3Display;
class UserPrompts;
class Yield;

// What the Step 3 commands work on: the grid's records, the display of a long
// command, the yield, the prompts and the scan's data. The main window fills
// it from its own parts; tests from fakes.
struct Step3Context {
    ResultsModel& model;
    Step3Display& display;
    Yield& yield;
    UserPrompts& prompts;
    ScanData& scan;
    // The caption of the Step 2 total-files label, read when the status line is written.
    std::function<QString()> totalFilesText;
    // Protected folders and the keep rule; none: nothing protected, the first row kept.
    const CleanupRules* cleanup = nullptr;

    // The scan's copy of the crash protection setting: the build and the
    // export let events run only when it is on.
    bool crashProtection() const;
};

// Calls the yield once every `stride` steps. The program's yield throttles
// itself to one event-loop pass per interval; asking it at every one of
// 900,000 rows would only cost a clock read per row.
class RowYield {
public:
    explicit RowYield(Yield& yield, int stride = 256) : m_yield(yield), m_stride(stride) {}
    // True when the work should end (the window has gone).
    bool step();

private:
    Yield& m_yield;
    int m_stride;
    int m_count = 0;
};
