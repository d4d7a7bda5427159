#include "results/SelectionSummary.h"

#include "core/Formatting.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"

void SelectionSummary::setAllChecked(bool checked) {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    RowYield yield(m_ctx.yield);
    // The count is read on every turn: events run at the yields.
    for (int i = 0; i < model.count(); ++i) {
        model.setChecked(i, checked);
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

void SelectionSummary::SelectAllDuplicates() {
    ResultsModel& model = m_ctx.model;
    if (model.count() == 0)
        return;
    SelectNone();
    RowYield yield(m_ctx.yield);
    bool haveGroup = false;
    qint32 rememberedGroup = 0;
    for (int i = 0; i < model.count(); ++i) {
        const ResultRow& r = model.row(i);
        if (!r.managed && (!haveGroup || r.group != rememberedGroup)) {
            haveGroup = true;
            rememberedGroup = r.group;
        } else {
            model.setChecked(i, true);
        }
        if (yield.step())
            break;
    }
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
        yield.step();
    }
    return sum;
}

qint64 SelectionSummary::GetDiskSpaceUsed() const {
    const ResultsModel& model = m_ctx.model;
    RowYield yield(m_ctx.yield);
    qint64 sum = 0;
    for (int i = 0; i < model.count(); ++i) {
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
