#include "scan/SizeOrdering.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

// A range that keeps splitting badly costs the scheme a pass over it per
// entry. Up to this many entries that is still quick, and the scheme's own
// order is kept; a larger one is finished by a stable sort.
constexpr qsizetype kExactLimit = 20000;

} // namespace

SizeOrdering::SizeOrdering(ScanTable<FileRecord>& table, std::function<void()> showElapsed,
                           std::function<bool()> yieldPass)
    : m_table(table), m_showElapsed(std::move(showElapsed)), m_yieldPass(std::move(yieldPass)) {}

void SizeOrdering::SwapFiles(qsizetype a, qsizetype b) {
    if (a == b)
        return;
    FileRecord& x = m_table[a];
    FileRecord& y = m_table[b];
    std::swap(x.strPath, y.strPath);
    std::swap(x.size, y.size);
    std::swap(x.device, y.device);
    std::swap(x.inode, y.inode);
}

qsizetype SizeOrdering::Partition(qsizetype first, qsizetype last) {
    m_showElapsed();
    const qint64 x = size(first);
    qsizetype lo = first;
    qsizetype hi = last;
    while (lo < hi) {
        if (!m_yieldPass()) {
            m_stopped = true;
            break;
        }
        while (size(lo) <= x && lo < last)
            ++lo;
        while (size(hi) > x)
            --hi;
        if (lo < hi)
            SwapFiles(lo, hi);
    }
    SwapFiles(first, hi);
    return hi;
}

void SizeOrdering::Sort(qsizetype first, qsizetype last) {
    const qsizetype n = last - first + 1;
    const int budget = n > 1 ? 4 * int(std::bit_width(quint64(n))) + 32 : 0;
    sortRange(first, last, budget);
}

void SizeOrdering::sortRange(qsizetype first, qsizetype last, int budget) {
    while (first < last && !m_stopped) {
        // A range already in order (all sizes equal included) would cost one
        // partition per entry. The scheme leaves such a range in order and
        // moves the first entry of each block of equal sizes to the end of
        // its block, so that result is produced directly.
        qsizetype k = first + 1;
        while (k <= last && size(k - 1) <= size(k))
            ++k;
        if (k > last) {
            m_showElapsed();
            for (qsizetype b = first; b <= last;) {
                qsizetype e = b;
                while (e < last && size(e + 1) == size(b))
                    ++e;
                if (e > b)
                    std::rotate(m_table.begin() + b, m_table.begin() + b + 1,
                                m_table.begin() + e + 1);
                b = e + 1;
            }
            break;
        }
        if (budget <= 0 && last - first + 1 > kExactLimit) {
            m_showElapsed();
            std::stable_sort(
                m_table.begin() + first, m_table.begin() + last + 1,
                [](const FileRecord& a, const FileRecord& b) { return a.size < b.size; });
            break;
        }
        if (budget > 0)
            --budget;
        const qsizetype p = Partition(first, last);
        if (m_stopped)
            break;
        // The parts are disjoint, so the order in which they are finished does not matter.
        if (p - first < last - p) {
            sortRange(first, p - 1, budget);
            first = p + 1;
        } else {
            sortRange(p + 1, last, budget);
            last = p - 1;
        }
    }
    m_showElapsed();
}
