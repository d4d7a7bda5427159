#pragma once

#include "core/ScanTables.h"

#include <functional>

// Puts FileTable in ascending order of size with a quicksort whose partition
// scheme decides the order of equal-sized files (the first entry of a range
// is the pivot; equal entries go to its left).
//
// Guards that keep the result and avoid quadratic time and deep recursion:
// a range already in order (all sizes equal included) is finished at once as
// the scheme would leave it; the recursion goes into the smaller part and
// loops over the larger; a range that keeps splitting badly (nearly ordered
// input) and is still large (tens of thousands of files) is finished by a
// stable sort, the only case where the order of equal sizes may differ.
class SizeOrdering {
public:
    // showElapsed runs at every call of Sort and Partition; yieldPass once per
    // pass of a partition's outer loop and returns false when the work must end.
    SizeOrdering(ScanTable<FileRecord>& table, std::function<void()> showElapsed,
                 std::function<bool()> yieldPass);

    void Sort(qsizetype first, qsizetype last);
    qsizetype Partition(qsizetype first, qsizetype last);
    void SwapFiles(qsizetype a, qsizetype b);

    // The work was ended early by yieldPass.
    bool stopped() const { return m_stopped; }

private:
    void sortRange(qsizetype first, qsizetype last, int budget);
    qint64 size(qsizetype i) const { return m_table[i].size; }

    ScanTable<FileRecord>& m_table;
    std::function<void()> m_showElapsed;
    std::function<bool()> m_yieldPass;
    bool m_stopped = false;
};
