#include "results/DuplicateListBuilder.h"

#include "core/Formatting.h"
#include "core/PathHelpers.h"
#include "core/ScanTables.h"
#include "core/Yield.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "results/Step3Display.h"
#include "settings/Accuracy.h"
#include "settings/CleanupRules.h"

#include <algorithm>
#include <exception>

namespace {

const QString kPleaseWait = QStringLiteral("Creating list. Please wait...");

QString creatingListText(qint64 percent) {
    return QStringLiteral("Creating list - ") + QString::number(percent) + QLatin1Char('%');
}

qint32 folderLengthOf(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSeparator(path.at(i)))
            return qint32(i + 1);
    }
    return 0;
}

// Thrown when the window has gone during a yield: the build ends like a failed one.
struct Abandoned {};

} // namespace

QColor DuplicateListBuilder::GetGroupColor(const QString& groupText) {
    return isBlueGroup(groupText.toInt()) ? QColor(224, 237, 255) : QColor(255, 255, 255);
}

QStringView DuplicateListBuilder::pathOf(const SortRow& row) const {
    return QStringView(m_ctx.scan.DuplicateTable[row.index].strPath);
}

void DuplicateListBuilder::progress(double value, int& lastPercent) {
    // Only a change of the shown percentage reaches the display: 900,000
    // label writes would cost more than the build itself.
    const qint64 percent = RoundHalfEven(value);
    if (percent == lastPercent)
        return;
    lastPercent = int(percent);
    m_ctx.display.setProgressValue(value);
    m_ctx.display.setStatusLine(creatingListText(percent));
}

void DuplicateListBuilder::CreateDuplicateList() {
    Step3Display& display = m_ctx.display;
    bool firstHalfDone = false;
    try {
        m_sortingList.clear();
        m_ctx.model.clear();
        display.showBusy(Step3Display::BusyPicture::CreatingList);
        display.setProgressMaximum(100);
        display.setStatusLine(kPleaseWait);

        if (!fillSortingList())
            throw Abandoned{};
        display.setProgressValue(50);
        display.setStatusLine(creatingListText(50));
        RefineSortKeys();
        sortSortingList();
        firstHalfDone = true;
    } catch (...) {
        // The first half failed: the grid stays empty, without a message.
        Q_UNUSED(firstHalfDone);
        m_sortingList.clear();
        m_sortingList.shrink_to_fit();
        endBuild();
        return;
    }

    const bool filled = FillDuplicateGrid();
    m_sortingList.clear();
    m_sortingList.shrink_to_fit();
    endBuild();
    if (filled && !m_ctx.yield.stopRequested())
        m_selection.SelectAllDuplicates();
}

bool DuplicateListBuilder::fillSortingList() {
    const auto& table = m_ctx.scan.DuplicateTable;
    const qsizetype last = table.lastIndex();
    const bool yields = m_ctx.crashProtection();
    m_sortingList.reserve(size_t(table.size()));
    int lastPercent = -1;
    for (qsizetype i = 0; i <= last; ++i) {
        // With a single entry the share of each row is undefined; show 0.
        progress(last > 0 ? 50.0 / double(last) * double(i) : 0.0, lastPercent);
        if (yields) {
            m_ctx.yield();
            if (m_ctx.yield.stopRequested())
                return false;
        }
        const DuplicateRecord& record = table[i];
        const qint32 folderLength = folderLengthOf(record.strPath);
        m_sortingList.push_back({qint32(i), record.intGroup, folderLength, folderLength});
    }
    return true;
}

void DuplicateListBuilder::RefineSortKeys() {
    for (size_t i = 1; i < m_sortingList.size(); ++i) {
        SortRow& previous = m_sortingList[i - 1];
        SortRow& current = m_sortingList[i];
        if (previous.group != current.group)
            continue;
        const QStringView a = pathOf(previous).left(previous.folderLength);
        const QStringView b = pathOf(current).left(current.folderLength);
        if (a.compare(b, Qt::CaseSensitive) != 0)
            continue;
        previous.keyLength = qint32(pathOf(previous).size());
        current.keyLength = qint32(pathOf(current).size());
    }
}

void DuplicateListBuilder::sortSortingList() {
    // Key order is the text order of "zero-padded group + key text": with the
    // group numbers a scan can produce (fewer than a million groups) the
    // six-digit prefix orders exactly as the numbers do, so they are compared
    // as numbers and no key text is built.
    // A similar-photo search gives each group in its own order, the photo the
    // others were measured against first: that order stays, so the grid's
    // first row is the one at 100 %.
    const auto& table = m_ctx.scan.DuplicateTable;
    const bool similarList = std::any_of(table.begin(), table.end(), [](const DuplicateRecord& r) {
        return r.similarityPercent > 0;
    });
    std::stable_sort(m_sortingList.begin(), m_sortingList.end(),
                     [this, similarList](const SortRow& a, const SortRow& b) {
                         if (a.group != b.group)
                             return a.group < b.group;
                         if (similarList)
                             return false;
                         const QStringView ka = pathOf(a).left(a.keyLength);
                         const QStringView kb = pathOf(b).left(b.keyLength);
                         return ka.compare(kb, Qt::CaseSensitive) < 0;
                     });
}

bool DuplicateListBuilder::FillDuplicateGrid() {
    const auto& table = m_ctx.scan.DuplicateTable;
    const bool yields = m_ctx.crashProtection();
    Step3Display& display = m_ctx.display;
    std::vector<ResultRow> rows;
    const bool everyByte = m_ctx.scan.state.intScanComparedPositions == kEveryByte;
    const CleanupRules* cleanup = m_ctx.cleanup;
    bool ok = true;
    try {
        display.setProgressMaximum(100);
        const size_t n = m_sortingList.size();
        rows.reserve(n);
        int lastPercent = 50;
        for (size_t i = 1; i <= n; ++i) {
            progress(50.0 / double(n) * double(i) + 50.0, lastPercent);
            const SortRow& s = m_sortingList[i - 1];
            const DuplicateRecord& record = table[s.index];
            ResultRow row;
            row.fullPath = record.strPath; // shares the table's text
            row.size = record.size;
            row.group = record.intGroup;
            row.blue = isBlueGroup(record.intGroup);
            row.modifiedNs = record.modifiedNs;
            row.everyByteCompared = everyByte;
            row.similarityPercent = record.similarityPercent;
            row.width = record.width;
            row.height = record.height;
            row.locked = cleanup && cleanup->isProtectedFile(row.fullPath);
            rows.push_back(std::move(row));
            if (yields) {
                m_ctx.yield();
                if (m_ctx.yield.stopRequested())
                    throw Abandoned{};
            }
        }
    } catch (...) {
        // The fill failed: the grid keeps the rows added so far.
        ok = false;
    }
    // One model reset shows every row.
    m_ctx.model.setRows(std::move(rows));
    return ok;
}

void DuplicateListBuilder::endBuild() {
    Step3Display& display = m_ctx.display;
    m_ctx.model.populate();
    display.setProgressValue(100);
    display.setStatusLine(creatingListText(100));
    m_selection.ShowStep3Summary();
    display.hideBusy();
}
