/*
 * Holds the results grid's rows in a vector and serves them to Qt views as a flat table. Column
 * texts are derived from each row when a view asks, so rows store only raw values. The setters
 * change rows quietly, and the caller publishes the change with populate() or rowChanged(). Only
 * setRows and keepRowsWhere reset the model, and both forget the focused row. Check state is
 * edited through setData, which refuses managed and locked rows.
 */
#include "results/ResultsModel.h"

#include "core/Formatting.h"
#include "core/PathHelpers.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

QIcon ResultsModel::lockIcon() {
    // Pixmaps need a GUI application; headless tools get no picture.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    // The icon is drawn anew on every call: a shackle arc with two legs, then a rounded body over
    // them, on a transparent 16x16 pixmap.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
    p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 150, 40));
    p.drawRoundedRect(QRectF(2.5, 7, 11, 8), 1.5, 1.5);
    p.end();
    return QIcon(pixmap);
}

void ResultsModel::setLocked(int i, bool locked) {
    ResultRow& r = m_rows[size_t(i)];
    r.locked = locked;
    if (locked)
        r.checked = false;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children: any valid parent has zero rows and columns.
    return parent.isValid() ? 0 : count();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_similarList ? SimilarColumnCount : ColumnCount;
}

QString ResultsModel::fileName(int i) const {
    return GetFileName(row(i).fullPath);
}

QString ResultsModel::folderPath(int i) const {
    return GetFolderPath(row(i).fullPath);
}

int ResultsModel::selectedCount() const {
    // Managed rows may keep their check mark, but they are not counted.
    int n = 0;
    for (const ResultRow& r : m_rows) {
        if (r.checked && !r.managed)
            ++n;
    }
    return n;
}

QString ResultsModel::sizeText(int i) const {
    return FormatSize(row(i).size);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // An index past the end gives nothing.
    if (!index.isValid() || index.row() >= count())
        return {};
    const int i = index.row();
    const ResultRow& r = row(i);
    switch (role) {
    case Qt::DisplayRole:
    // Tool tips show the same text as the cell.
    case Qt::ToolTipRole:
        switch (index.column()) {
        case ColFileName:
            return fileName(i);
        case ColPath:
            return folderPath(i);
        case ColGroup:
            return groupText(i);
        case ColSize:
            return sizeText(i);
        case ColSizeByte:
            return QString::number(r.size);
        case ColFullPath:
            return r.fullPath;
        case ColCheck:
            // The check column has no text; its tool tip exists only for a locked row.
            if (r.locked && role == Qt::ToolTipRole)
                return QStringLiteral("This file is in a protected folder");
            // Display gets an empty string and other roles no value, so no tool tip appears.
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        case ColManaged:
            return r.managed ? QStringLiteral("Yes") : QStringLiteral("No");
        case ColSimilarity:
            return QString(QString::number(r.similarityPercent) + QStringLiteral(" %"));
        case ColDimensions:
            // Unknown dimensions, zero after a byte scan, leave the cell empty.
            if (r.width <= 0 || r.height <= 0)
                return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
            return QString(QString::number(r.width) + QStringLiteral(" x ") +
                           QString::number(r.height));
        default:
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        }
    case Qt::CheckStateRole:
        // A managed row shows no check box; its checked state is kept all the same.
        if (index.column() == ColCheck && !r.managed)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (index.column() == ColFileName && r.locked)
            return lockIcon();
        return {};
    case Qt::BackgroundRole:
        // Every cell of a row shares its background, giving each group its band of colour.
        return r.blue ? lightBlue() : QColor(Qt::white);
    case Qt::ForegroundRole:
        return r.managed ? managedText() : QColor(Qt::black);
    case Qt::FontRole:
        if (r.managed) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The array is sized for the longer column set; columnCount() limits a byte scan's headers to
    // its first eight.
    static const char* const captions[SimilarColumnCount] = {
        " ",        "File Name", "Path",    "Group",      "Size",
        "SizeByte", "Full Path", "Managed", "Similarity", "Dimensions"};
    if (section < 0 || section >= columnCount())
        return {};
    return QString::fromLatin1(captions[section]);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    const ResultRow& r = row(index.row());
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    // A protected file's check box is shown grey and cannot be checked.
    if (index.column() != ColCheck || !r.locked)
        f |= Qt::ItemIsEnabled;
    // Managed rows have no check box at all, matching data's CheckStateRole.
    if (index.column() == ColCheck && !r.managed && !r.locked)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check box is editable.
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ColCheck)
        return false;
    const int i = index.row();
    if (row(i).managed || row(i).locked)
        return false;
    // Any state other than Checked, partial included, unchecks the row.
    m_rows[size_t(i)].checked = value.toInt() == Qt::Checked;
    // The view is told first, then listeners learn that the user changed this row.
    rowChanged(i);
    emit checkToggledByUser(i);
    return true;
}

void ResultsModel::setRows(std::vector<ResultRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // Only a similar-photo search gives a member a similarity.
    m_similarList = std::any_of(m_rows.begin(), m_rows.end(),
                                [](const ResultRow& r) { return r.similarityPercent > 0; });
    // Old row numbers mean nothing after a reset, so the focus is dropped without emitting
    // focusedRowChanged.
    m_focusedRow = -1;
    endResetModel();
}

void ResultsModel::clear() {
    setRows({});
}

void ResultsModel::setFocusedRow(int row) {
    // Out-of-range rows become -1; the signal fires only when the value changes.
    const int focused = (row >= 0 && row < count()) ? row : -1;
    if (focused == m_focusedRow)
        return;
    m_focusedRow = focused;
    emit focusedRowChanged(focused);
}

void ResultsModel::populate() {
    // An empty model has no cells to name, and index(-1, …) would be invalid.
    if (m_rows.empty())
        return;
    emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

void ResultsModel::rowChanged(int i) {
    emit dataChanged(index(i, 0), index(i, columnCount() - 1));
}
