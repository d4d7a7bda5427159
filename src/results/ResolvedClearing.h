#pragma once

#include "results/Step3Context.h"

class SelectionSummary;

// "Clear Resolved Duplicates from the list": handled files leave the grid,
// and so does every group that no longer holds a duplicate.
class ResolvedClearing {
public:
    ResolvedClearing(Step3Context& context, SelectionSummary& selection)
        : m_ctx(context), m_selection(selection) {}

    // MarkResolvedGroups, RemoveManagedRows, RecolorGroups, then the status line.
    void ClearResolvedDuplicates();

    // The only unmanaged row of a group becomes managed.
    void MarkResolvedGroups();
    // Removes every managed row in one pass; the others keep their order.
    void RemoveManagedRows();
    // Groups alternate white and light blue by position, the first white.
    void RecolorGroups();

private:
    Step3Context& m_ctx;
    SelectionSummary& m_selection;
};
