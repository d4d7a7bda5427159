#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include <vector>

// One file of a duplicate group as the results grid holds it. The row keeps
// one path; the name and folder items are derived from it.
struct ResultRow {
    QString fullPath;
    qint64 size = 0;
    qint32 group = 0;
    bool checked = false;
    bool managed = false;
    bool blue = false; // background of the visible items: light blue or white
    // Modification time at the scan, nanoseconds since the epoch; 0 when unknown.
    qint64 modifiedNs = 0;
    // The scan compared every byte of the group's members.
    bool everyByteCompared = false;
    // Below a protected folder: never checked, removed or renamed.
    bool locked = false;
    // After a similar-photo search: how similar the photo is to its group's
    // first, in percent, and its dimensions; 0 after a byte scan.
    qint32 similarityPercent = 0;
    qint32 width = 0;
    qint32 height = 0;
};

// The results grid's records: eight items per row, row position equals record
// position. Setters change the records without notifying views; populate()
// shows every change at once (one notification, however many rows changed).
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColCheck = 0,
        ColFileName,
        ColPath,
        ColGroup,
        ColSize,
        ColSizeByte,
        ColFullPath,
        ColManaged,
        ColumnCount, // a byte scan's columns
        // Shown after a similar-photo search only.
        ColSimilarity = ColumnCount,
        ColDimensions,
        SimilarColumnCount
    };

    static QColor lightBlue() { return QColor(224, 237, 255); }
    static QColor managedText() { return QColor(120, 120, 120); }
    // The padlock shown beside protected files and folders.
    static QIcon lockIcon();

    explicit ResultsModel(QObject* parent = nullptr);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Records
    int count() const { return int(m_rows.size()); }
    const ResultRow& row(int i) const { return m_rows[size_t(i)]; }
    const std::vector<ResultRow>& rows() const { return m_rows; }
    QString fullPath(int i) const { return row(i).fullPath; }
    QString fileName(int i) const;
    QString folderPath(int i) const;
    QString groupText(int i) const { return QString::number(row(i).group); }
    QString sizeText(int i) const;
    qint64 sizeBytes(int i) const { return row(i).size; }
    bool isChecked(int i) const { return row(i).checked; }
    bool isManaged(int i) const { return row(i).managed; }
    bool isLocked(int i) const { return row(i).locked; }
    // The rows come from a similar-photo search: the grid has its two columns more.
    bool isSimilarList() const { return m_similarList; }
    // Checked and not managed.
    bool isSelected(int i) const { return row(i).checked && !row(i).managed; }
    // Number of selected rows (checked and not managed).
    int selectedCount() const;

    void setChecked(int i, bool checked) { m_rows[size_t(i)].checked = checked; }
    // "Managed" goes back to "No" only when the file itself is put back.
    void setManaged(int i, bool managed = true) { m_rows[size_t(i)].managed = managed; }
    void setBlue(int i, bool blue) { m_rows[size_t(i)].blue = blue; }
    // A locked row loses its check mark.
    void setLocked(int i, bool locked);

    // Replaces all records (one model reset).
    void setRows(std::vector<ResultRow> rows);
    void clear();
    // Removes every row for which keep() is false, in one pass (one model reset).
    template <typename Keep> void keepRowsWhere(Keep keep);

    // The focused row, -1 for none. The view keeps it in step with its current row.
    int focusedRow() const { return m_focusedRow; }
    void setFocusedRow(int row);

    // Shows every change made through the setters.
    void populate();
    // Shows the changes of one row.
    void rowChanged(int i);

signals:
    // The user toggled the check box of a row.
    void checkToggledByUser(int row);
    void focusedRowChanged(int row);

private:
    std::vector<ResultRow> m_rows;
    int m_focusedRow = -1;
    bool m_similarList = false;
};

template <typename Keep> void ResultsModel::keepRowsWhere(Keep keep) {
    beginResetModel();
    std::vector<ResultRow> kept;
    kept.reserve(m_rows.size());
    for (auto& r : m_rows) {
        if (keep(r))
            kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    m_focusedRow = -1;
    endResetModel();
}
