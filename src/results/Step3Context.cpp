/*
 * Reads the scan's crash protection setting for the Step 3 context, and calls the yield only at
 * every stride-th row.
 */
#include "results/Step3Context.h"

#include "core/ScanTables.h"
#include "core/Yield.h"

bool Step3Context::crashProtection() const {
    return scan.state.isScanCrashProtection;
}

bool RowYield::step() {
    // With the default stride of 256, the yield runs at steps 256, 512, and so on.
    if (++m_count >= m_stride) {
        m_count = 0;
        m_yield();
    }
    // Stop is checked on every step, not only when the yield runs.
    return m_yield.stopRequested();
}
