#pragma once

#include "results/Step3Context.h"

#include <QString>

// Selection in the results grid and the Step 3 status line. A row is selected
// when it is checked and not managed.
class SelectionSummary {
public:
    explicit SelectionSummary(Step3Context& context) : m_ctx(context) {}

    // The three selection commands of the manage menu; each ends by rewriting the status line.
    void SelectAll();
    void SelectNone();
    // In every group one unmanaged row stays unchecked (the keep rule's choice,
    // or none when a protected member stays anyway); every other row is checked.
    void SelectAllDuplicates();
    // Marks the rows below a protected folder (and unchecks them) after the
    // protected folders have changed.
    void ApplyProtectedFolders();

    qint32 GetSelectedCount() const;
    qint64 GetSelectedSize() const;
    // Every unmanaged row, checked or not.
    qint64 GetDiskSpaceUsed() const;
    QString GetRowCountText() const;
    QString GetSelectionText() const;

    // The text of the Step 3 status line.
    QString Step3SummaryText() const;
    void ShowStep3Summary();

private:
    void setAllChecked(bool checked);

    Step3Context& m_ctx;
};
