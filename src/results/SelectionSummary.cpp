/*
 * Sets and counts the check marks of the results grid and writes the Step 3 status line from them.
 * Each bulk change writes rows through the model's quiet setters, then calls populate() once and
 * ShowStep3Summary(), so views and the status line catch up together. Long loops step a RowYield
 * built from the shared context's yield; the size sums step it too but never stop early.
 */
#include "results/SelectionSummary.h"

#include "core/Formatting.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "settings/CleanupRules.h"

void SelectionSummary::setAllChecked(bool checked) {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    RowYield yield(m_ctx.yield);
    // The count is read on every turn: events run at the yields.
    for (int i = 0; i < model.count(); ++i) {
        // Locked rows are left unchecked even by Select All.
        model.setChecked(i, checked && !model.isLocked(i));
        if (yield.step())
            break;
    }
    model.populate();
    ShowStep3Summary();
}

void SelectionSummary::SelectAll() {
    setAllChecked(true);
}

void SelectionSummary::SelectNone() {
    setAllChecked(false);
}

namespace {

// True when row a is a better one to keep than row b under the rule; ties keep the earlier row.
// Of similar photos the one with the most pixels, then the largest file, is the best
// copy whatever the rule; the rule settles the rest.
bool betterToKeep(const ResultRow& a, const ResultRow& b, KeepRule rule) {
    // Example: 4000x3000 beats 3000x2000 whatever the dates; equal pixels and equal sizes fall
    // through to the rule.
    if (a.similarityPercent > 0 && b.similarityPercent > 0) {
        const qint64 pixelsA = qint64(a.width) * a.height;
        const qint64 pixelsB = qint64(b.width) * b.height;
        if (pixelsA != pixelsB)
            return pixelsA > pixelsB;
        if (a.size != b.size)
            return a.size > b.size;
    }
    switch (rule) {
    case KeepRule::Oldest:
        return a.modifiedNs < b.modifiedNs;
    case KeepRule::Newest:
        return a.modifiedNs > b.modifiedNs;
    case KeepRule::ShortestPath:
        return a.fullPath.size() < b.fullPath.size();
    case KeepRule::LongestPath:
        return a.fullPath.size() > b.fullPath.size();
    case KeepRule::FirstRow:
        // FirstRow never prefers a later row, so the group's first candidate is kept.
        break;
    }
    return false;
}

} // namespace

void SelectionSummary::SelectAllDuplicates() {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    // Every mark is cleared first, so only this pass decides what is checked.
    SelectNone();
    const KeepRule rule = m_ctx.cleanup ? m_ctx.cleanup->keepRule : KeepRule::FirstRow;
    RowYield yield(m_ctx.yield);
    // Members of a group are neighbours in the grid.
    for (int b = 0; b < model.count();) {
        const qint32 group = model.row(b).group;
        int e = b;
        int keep = -1;
        // A protected, unmanaged row in the group stays anyway, so no other row needs keeping.
        bool protectedStays = false;
        for (; e < model.count() && model.row(e).group == group; ++e) {
            const ResultRow& r = model.row(e);
            if (r.managed)
                continue;
            if (r.locked)
                protectedStays = true;
            else if (keep < 0 || betterToKeep(r, model.row(keep), rule))
                keep = e;
        }
        // Example: with rows A locked, B and C, both B and C are checked. With rows B and C under
        // Oldest and C older, B is checked. Managed rows are checked too, but selectedCount
        // ignores them.
        for (int i = b; i < e; ++i) {
            if (model.isLocked(i) || (i == keep && !protectedStays))
                continue;
            model.setChecked(i, true);
        }
        b = e;
        // The yield is stepped once per group, so a group is never half-marked.
        if (yield.step())
            break;
    }
    model.populate();
    ShowStep3Summary();
}

void SelectionSummary::ApplyProtectedFolders() {
    ResultsModel& model = m_ctx.model;
    // Without cleanup settings every row is unlocked; a newly locked row loses its mark.
    for (int i = 0; i < model.count(); ++i)
        model.setLocked(i, m_ctx.cleanup && m_ctx.cleanup->isProtectedFile(model.fullPath(i)));
    model.populate();
    ShowStep3Summary();
}

qint32 SelectionSummary::GetSelectedCount() const {
    return m_ctx.model.selectedCount();
}

qint64 SelectionSummary::GetSelectedSize() const {
    const ResultsModel& model = m_ctx.model;
    RowYield yield(m_ctx.yield);
    qint64 sum = 0;
    for (int i = 0; i < model.count(); ++i) {
        if (model.isSelected(i))
            sum += model.sizeBytes(i);
        // A request to stop is ignored here, so the sum always covers every row.
        yield.step();
    }
    return sum;
}

qint64 SelectionSummary::GetDiskSpaceUsed() const {
    const ResultsModel& model = m_ctx.model;
    RowYield yield(m_ctx.yield);
    qint64 sum = 0;
    for (int i = 0; i < model.count(); ++i) {
        // Disk space counts every file not yet managed, selected or not.
        if (!model.isManaged(i))
            sum += model.sizeBytes(i);
        yield.step();
    }
    return sum;
}

QString SelectionSummary::GetRowCountText() const {
    return QString::number(m_ctx.model.count());
}

QString SelectionSummary::GetSelectionText() const {
    return QString::number(GetSelectedCount()) + QStringLiteral(" / ") + GetRowCountText();
}

QString SelectionSummary::Step3SummaryText() const {
    // Without a totals callback the original-file count is left empty.
    const QString total = m_ctx.totalFilesText ? m_ctx.totalFilesText() : QString();
    return QStringLiteral("Step 3. Manage Duplicates  -  Original Files: ") + total +
           QStringLiteral(";     Duplicates: ") + GetRowCountText() +
           QStringLiteral(";     Disk Space Used: ") + FormatSize(GetDiskSpaceUsed()) +
           QStringLiteral(";     Selected: ") + GetSelectionText() + QStringLiteral("   ") +
           QStringLiteral(" ( ") + FormatSize(GetSelectedSize()) + QStringLiteral(" ) ");
}

void SelectionSummary::ShowStep3Summary() {
    m_ctx.display.setStatusLine(Step3SummaryText());
}
