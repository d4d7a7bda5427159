/*
 * Builds the "Select Photo Formats" dialog: one checkable list row per FormatCatalogue row,
 * buttons that replace the whole selection at once, and OK that turns the checked rows into
 * include and exclude pattern strings. The check states in the list are the only store of the
 * selection: selection() reads them by row index and setSelection() writes them. A delegate
 * repaints each row's tab-separated text as two aligned columns. At construction the checks are
 * restored from the include caption.
 */
#include "ui/FormatsDialog.h"

#include "core/UserPrompts.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The rows' texts line the descriptions up with tabs measured for another
// font; draw the pattern and the description as two columns instead, leaving
// the texts themselves as they are.
class FormatRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Example: a row text such as "*.ABC\t\tSome image" splits, skipping the empty piece between
    // the two tabs, into the pattern "*.ABC" and the description "Some image".
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QStringList parts = opt.text.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        // The text is cleared before the style draws, so it paints the background, selection and
        // check box but not the raw tabbed text.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // A row with no text keeps only what the style drew.
        if (parts.isEmpty())
            return;
        // 3 pixels of inset on each side keep the columns off the cell's edges.
        const QRect text =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
        // The description column starts at the width of "*.ICON" plus four spaces, in the row's
        // own font, so every description starts at the same x.
        const int column = opt.fontMetrics.horizontalAdvance(QStringLiteral("*.ICON")) +
                           opt.fontMetrics.horizontalAdvance(QStringLiteral("    "));
        painter->save();
        // The pen follows the selection state so the text stays readable on the highlight.
        painter->setPen(opt.palette.color(
            opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        painter->drawText(text, flags, parts.first());
        // Every part after the first is joined with single spaces; with only one part the
        // description is empty.
        const QString description = parts.mid(1).join(QLatin1Char(' ')).trimmed();
        painter->drawText(text.adjusted(column, 0, 0, 0), flags, description);
        painter->restore();
    }
};

} // namespace

FormatsDialog::FormatsDialog(const QString& includeCaption, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setObjectName(QStringLiteral("frmFormats"));
    setWindowTitle(QStringLiteral("Select Photo Formats"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* frame = new QGroupBox(QStringLiteral("Formats"), this);
    frame->setObjectName(QStringLiteral("fraFormats"));
    m_lstFormats = new QListWidget(frame);
    m_lstFormats->setObjectName(QStringLiteral("lstFormats"));
    m_lstFormats->setMinimumSize(380, 320);
    m_lstFormats->setItemDelegate(new FormatRowDelegate(m_lstFormats));
    // Rows are drawn within the cell by the delegate, so the list never needs to scroll sideways.
    m_lstFormats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < FormatCatalogue::kRowCount; ++i) {
        auto* item =
            new QListWidgetItem(QString::fromLatin1(FormatCatalogue::row(i).text), m_lstFormats);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // All rows start unchecked; setSelection at the end of the constructor sets their real
        // states.
        item->setCheckState(Qt::Unchecked);
    }
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_lstFormats);

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(caption));
        // None of the buttons becomes the dialog's default when it takes focus.
        b->setAutoDefault(false);
        return b;
    };
    auto* cmdDefault = button("cmdDefault", "Restore Defaults");
    auto* cmdSelectAll = button("cmdSelectAll", "Select All");
    auto* cmdSelectNone = button("cmdSelectNone", "Select None");
    auto* cmdOK = button("cmdOK", "OK");
    auto* cmdCancel = button("cmdCancel", "Cancel");
    // Each bulk button writes a whole selection and then drops the current row, so no row stays
    // highlighted after the change.
    connect(cmdDefault, &QPushButton::clicked, this,
            [this] { selectAndClearCurrent(FormatCatalogue::defaultSelection()); });
    connect(cmdSelectAll, &QPushButton::clicked, this,
            [this] { selectAndClearCurrent(FormatCatalogue::allSelected(true)); });
    connect(cmdSelectNone, &QPushButton::clicked, this,
            [this] { selectAndClearCurrent(FormatCatalogue::allSelected(false)); });
    connect(cmdOK, &QPushButton::clicked, this, &FormatsDialog::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &FormatsDialog::reject);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdDefault, cmdSelectAll, cmdSelectNone, cmdOK, cmdCancel})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setSelection(FormatCatalogue::RestoreFormatSelection(includeCaption));
}

FormatCatalogue::Selection FormatsDialog::selection() const {
    // Sized to the catalogue with every entry false, then filled by row index from the check
    // states.
    FormatCatalogue::Selection s(FormatCatalogue::kRowCount, false);
    for (int i = 0; i < FormatCatalogue::kRowCount; ++i)
        s[i] = m_lstFormats->item(i)->checkState() == Qt::Checked;
    return s;
}

void FormatsDialog::setSelection(const FormatCatalogue::Selection& selection) {
    for (int i = 0; i < FormatCatalogue::kRowCount; ++i)
        m_lstFormats->item(i)->setCheckState(selection.value(i) ? Qt::Checked : Qt::Unchecked);
}

void FormatsDialog::selectAndClearCurrent(const FormatCatalogue::Selection& selection) {
    setSelection(selection);
    // Both the current item and the selection are cleared, since either one alone can leave a row
    // highlighted.
    m_lstFormats->setCurrentItem(nullptr);
    m_lstFormats->clearSelection();
}

void FormatsDialog::ok() {
    const FormatCatalogue::Selection s = selection();
    // With nothing checked the dialog stays open and both pattern strings keep their previous
    // values.
    if (FormatCatalogue::checkedCount(s) == 0) {
        m_prompts.information(
            QStringLiteral("Please select the format to be included for search!"));
        return;
    }
    // The patterns are stored before accept(), so a caller reads them once exec() returns.
    m_include = FormatCatalogue::IncludePatterns(s);
    m_exclude = FormatCatalogue::ExcludePatterns(s);
    accept();
}
