#pragma once

#include <QTableView>

class ResultsModel;

// rptDuplicate: the results grid. Rows are shown in record order with fixed
// column widths; the user can neither sort nor resize. It keeps the model's
// focused row in step with its current row and reports every mouse press.
class ResultsGridView : public QTableView {
    Q_OBJECT
public:
    explicit ResultsGridView(QWidget* parent = nullptr);

    // Sets the model (binding the focused row once) and defines the columns.
    void setResultsModel(ResultsModel* model);
    // The columns' widths and hidden flags; none can be resized by the user.
    void applyColumns();
    // Multiple selection on demand; single selection otherwise.
    void setMultipleSelection(bool on);

signals:
    // After the press has moved the current row (any button).
    void mouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                     const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void bindFocusedRow();

    ResultsModel* m_model = nullptr;
};
