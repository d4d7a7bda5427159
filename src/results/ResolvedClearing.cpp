/*
 * Clears resolved duplicates in a fixed order. A group left with one unmanaged file has that file
 * marked managed, every managed row is removed, the remaining groups are recoloured, and the
 * status line is refreshed. Marking must come first so that a resolved group's last file leaves
 * with the rest.
 */
#include "results/ResolvedClearing.h"

#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"

void ResolvedClearing::ClearResolvedDuplicates() {
    MarkResolvedGroups();
    RemoveManagedRows();
    RecolorGroups();
    m_selection.ShowStep3Summary();
}

void ResolvedClearing::MarkResolvedGroups() {
    ResultsModel& model = m_ctx.model;
    RowYield yield(m_ctx.yield);
    // The rows of a group are contiguous: one pass over each group's run
    // counts its unmanaged rows and remembers the first of them.
    int j = 0;
    while (j < model.count()) {
        const qint32 group = model.row(j).group;
        int unmanaged = 0;
        int firstUnmanaged = -1;
        int i = j;
        for (; i < model.count() && model.row(i).group == group; ++i) {
            if (!model.row(i).managed) {
                if (++unmanaged == 1)
                    firstUnmanaged = i;
            }
            // When the yield asks to stop, the pass ends here and later groups stay unmarked.
            if (yield.step())
                return;
        }
        // Three rows, two of them managed: the third is marked and leaves with them.
        if (unmanaged == 1)
            model.setManaged(firstUnmanaged);
        j = i;
    }
}

void ResolvedClearing::RemoveManagedRows() {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    // No yield inside: the model is being reset meanwhile.
    model.keepRowsWhere([](const ResultRow& r) { return !r.managed; });
    model.populate();
}

void ResolvedClearing::RecolorGroups() {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    RowYield yield(m_ctx.yield);
    bool haveGroup = false;
    qint32 rememberedGroup = 0;
    // blue starts true, so the first group's toggle makes it white.
    bool blue = true;
    for (int i = 0; i < model.count(); ++i) {
        const qint32 group = model.row(i).group;
        if (!haveGroup || group != rememberedGroup) {
            haveGroup = true;
            rememberedGroup = group;
            blue = !blue;
        }
        model.setBlue(i, blue);
        if (yield.step())
            break;
    }
    model.populate();
}
