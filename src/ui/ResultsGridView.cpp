/*
 * Sets up a read-only results table: one row selected at a time, fixed row and column sizes, no
 * sorting, header clicks turned off and no row header. Column widths come from kColumnWidths and
 * are applied again on each model reset, since a similar-photo list has more columns than a byte
 * scan's. The view's current row and the model's focused row are kept equal both ways. Every mouse
 * press is passed on as mouseButton after the base class has handled it.
 */
#include "ui/ResultsGridView.h"

#include "results/ResultsModel.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {

// Pixel widths by column index; 0 hides the column. The table holds SimilarColumnCount entries, so
// it covers the wider similar-photo list too.
constexpr int kColumnWidths[ResultsModel::SimilarColumnCount] = {20, 128, 300, 54, 54,
                                                                 0,  0,   0,   64, 90};

} // namespace

ResultsGridView::ResultsGridView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("rptDuplicate"));
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTextElideMode(Qt::ElideRight);

    QHeaderView* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionsMovable(false);
    h->setSectionsClickable(false);
    h->setSortIndicatorShown(false);
    h->setHighlightSections(false);
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(1); // the check box column is narrower than the default minimum
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Uniform row heights: fixed sections, so that no row is ever measured.
    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's line height plus 4 pixels.
    v->setDefaultSectionSize(fontMetrics().height() + 4);
    v->setMinimumSectionSize(1);
    v->hide();
}

// A different model is set, bound and connected to applyColumns once. Passing the same model again
// skips all of that and only reapplies the columns.
void ResultsGridView::setResultsModel(ResultsModel* model) {
    if (model != m_model) {
        m_model = model;
        setModel(model);
        bindFocusedRow();
        // A similar-photo list brings two columns more, a byte scan's list takes them away.
        if (model)
            connect(model, &QAbstractItemModel::modelReset, this, &ResultsGridView::applyColumns);
    }
    applyColumns();
}

void ResultsGridView::applyColumns() {
    // Without a model the byte scan's ColumnCount is used.
    const int columns = m_model ? m_model->columnCount() : int(ResultsModel::ColumnCount);
    for (int c = 0; c < columns; ++c) {
        if (kColumnWidths[c] == 0) {
            setColumnHidden(c, true);
        } else {
            setColumnHidden(c, false);
            setColumnWidth(c, kColumnWidths[c]);
        }
    }
    // The two columns of a similar-photo list come out of the path's width,
    // so that the grid stays as wide as a byte scan's.
    if (columns > ResultsModel::ColumnCount)
        setColumnWidth(ResultsModel::ColPath, kColumnWidths[ResultsModel::ColPath] -
                                                  kColumnWidths[ResultsModel::ColSimilarity] -
                                                  kColumnWidths[ResultsModel::ColDimensions]);
}

// Returns at once without a model. Both directions are bound here: the current row moving sets the
// model's focused row, and the model's focused row moving sets the current row. The model-side
// handler moves the current index only when it differs, which keeps the two signals from answering
// each other forever.
void ResultsGridView::bindFocusedRow() {
    if (!m_model)
        return;
    // selectionModel() is the one created for the model just set, since setModel replaces it. This
    // must therefore run after setModel.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                m_model->setFocusedRow(current.isValid() ? current.row() : -1);
            });
    connect(m_model, &ResultsModel::focusedRowChanged, this, [this](int row) {
        const QModelIndex current = currentIndex();
        if (row < 0) {
            if (current.isValid())
                selectionModel()->clearCurrentIndex();
            return;
        }
        if (!current.isValid() || current.row() != row)
            setCurrentIndex(m_model->index(row, ResultsModel::ColCheck));
    });
}

void ResultsGridView::setMultipleSelection(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

// The base class runs first, so the current row, and through bindFocusedRow the model's focused
// row, already follow the press when listeners receive mouseButton.
void ResultsGridView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    emit mouseButton(event->button(), event->modifiers(), event->globalPosition().toPoint());
}
