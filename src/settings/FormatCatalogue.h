#pragma once

#include <QList>
#include <QString>

// The fixed catalogue of photo file patterns the scan can look for, and the
// two pattern strings a selection of its rows gives.
namespace FormatCatalogue {

inline constexpr int kRowCount = 59;

struct Row {
    const char* pattern; // "*.BMP"
    const char* text;    // what the formats list shows
    bool isDefault;
};

// The rows in catalogue order.
const Row& row(int index);

// One flag per row, true where the row is checked.
using Selection = QList<bool>;

Selection defaultSelection();
Selection allSelected(bool checked);
int checkedCount(const Selection& selection);

// The patterns of the checked rows, each followed by ";", in row order.
QString IncludePatterns(const Selection& selection);
// The patterns of the unchecked rows, each followed by ";"; "" when all are checked.
QString ExcludePatterns(const Selection& selection);

// The rows whose pattern equals, exactly, one ";"-separated part of the
// include caption.
Selection RestoreFormatSelection(const QString& includeCaption);

} // namespace FormatCatalogue
