#pragma once

#include "results/Step3Context.h"

#include <QColor>
#include <QString>
#include <vector>

class SelectionSummary;

// Builds the results grid from DuplicateTable: rows ordered by group, then by
// folder, with the two halves of the progress shown on the list progress bar.
class DuplicateListBuilder {
public:
    DuplicateListBuilder(Step3Context& context, SelectionSummary& selection)
        : m_ctx(context), m_selection(selection) {}

    // Empties and rebuilds the grid; ends with "Select All Duplicates".
    void CreateDuplicateList();

    // White for even groups, light blue for odd ones.
    static QColor GetGroupColor(const QString& groupText);
    static bool isBlueGroup(qint32 group) { return group % 2 > 0; }

    // A row of the sorting list. Its key is the zero-padded group number
    // followed by the first keyLength characters of the path: the folder, or
    // the whole path once RefineSortKeys has made it so.
    struct SortRow {
        qint32 index; // position in DuplicateTable
        qint32 group;
        qint32 folderLength;
        qint32 keyLength;
    };

    // Neighbours in DuplicateTable order with the same folder and group are
    // keyed by their full paths, so that they come out in file-name order.
    void RefineSortKeys();

private:
    // false when the build was abandoned (the window has gone).
    bool fillSortingList();
    void sortSortingList();
    // false when the fill failed or was abandoned.
    bool FillDuplicateGrid();
    void endBuild();
    void progress(double value, int& lastPercent);
    QStringView pathOf(const SortRow& row) const;

    Step3Context& m_ctx;
    SelectionSummary& m_selection;
    std::vector<SortRow> m_sortingList;
};
