#include "ui/PreviewPane.h"

#include "core/PathHelpers.h"
#include "results/PreviewTexts.h"
#include "results/ResultsModel.h"
#include "ui/PhotoViewer.h"
#include "ui/Twips.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QtConcurrent>

#include <algorithm>
#include <functional>

namespace {

void setGreyText(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(72, 72, 72));
    // A text box draws its text in the Text role.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(72, 72, 72));
    w->setPalette(pal);
}

LoadedPhoto loadForPreview(const QString& path, const QSize& size,
                           const std::shared_ptr<std::atomic<quint64>>& newest,
                           quint64 generation) {
    if (newest->load() != generation)
        return {}; // the user has moved on
    // An unexpected error is tried once more, then given up silently.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return LoadPhoto(path, size);
        } catch (...) {
        }
    }
    return {};
}

} // namespace

PreviewPane::PreviewPane(QWidget* page, ResultsModel& model)
    : QObject(page), m_model(model), m_generation(std::make_shared<std::atomic<quint64>>(0)) {
    m_picPreviewFile = new QWidget(page);
    m_picPreviewFile->setObjectName(QStringLiteral("picPreviewFile"));
    m_picPreviewFile->setAutoFillBackground(true);
    QPalette header = m_picPreviewFile->palette();
    header.setColor(QPalette::Window, QColor(216, 233, 255));
    m_picPreviewFile->setPalette(header);
    m_lblPreview = new QLabel(QStringLiteral("Preview"), m_picPreviewFile);
    m_lblPreview->setObjectName(QStringLiteral("lblPreview"));
    m_lblPreview->setAlignment(Qt::AlignCenter);

    m_viewer = new PhotoViewer(page);
    // The viewer lets mouse events through to the page.
    page->installEventFilter(this);

    m_lblFile = new QTextEdit(page);
    m_lblFile->setObjectName(QStringLiteral("lblFile"));
    m_lblFile->setFrameShape(QFrame::NoFrame);
    m_lblFile->setReadOnly(true);
    m_lblFile->setEnabled(false);
    m_lblFile->setLineWrapMode(QTextEdit::WidgetWidth);
    m_lblFile->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_lblFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lblFile->setAutoFillBackground(false);
    m_lblFile->viewport()->setAutoFillBackground(false);
    setGreyText(m_lblFile);
    m_lblFile->installEventFilter(this); // the path is fitted again when the box is resized

    m_lblDimension = new QLabel(page);
    m_lblDimension->setObjectName(QStringLiteral("lblDimension"));
    m_lblModified = new QLabel(page);
    m_lblModified->setObjectName(QStringLiteral("lblModified"));
    for (QLabel* l : {m_lblDimension, m_lblModified}) {
        l->setAlignment(Qt::AlignCenter);
        l->setEnabled(false);
        setGreyText(l);
    }
    placeForPanelWidth(0);
}

PreviewPane::~PreviewPane() {
    // Results still in flight are dropped.
    m_generation->store(~quint64(0));
}

void PreviewPane::placeForPanelWidth(double panelWidthTwips) {
    // Design places; the column follows the panel's right edge when it is known.
    const double header = panelWidthTwips > 0 ? panelWidthTwips - 3735 : 9000;
    const double column = panelWidthTwips > 0 ? panelWidthTwips - 3535 : 9200;
    PlaceTwips(m_picPreviewFile, header, 120, 3615, 275);
    m_lblPreview->setGeometry(m_picPreviewFile->rect());
    PlaceTwips(m_viewer, column, 530, 3255, 2655);
    PlaceTwips(m_lblFile, column, 3360, 3255, 615);
    PlaceTwips(m_lblDimension, column, 4100, 3255, 255);
    PlaceTwips(m_lblModified, column, 4460, 3255, 255);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lblFile && event->type() == QEvent::Resize && !m_shownPath.isEmpty())
        fitPathIntoBox();
    if (watched == m_viewer->parentWidget() && event->type() == QEvent::MouseButtonDblClick &&
        m_viewer->hasPhoto() &&
        m_viewer->geometry().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
        emit photoDoubleClicked();
    return QObject::eventFilter(watched, event);
}

void PreviewPane::showPath(const QString& path) {
    m_shownPath = path;
    m_lblFile->setToolTip(path);
    fitPathIntoBox();
}

void PreviewPane::fitPathIntoBox() {
    // Laid out as the box lays it out: its font, width and wrapping.
    QTextDocument measure;
    measure.setDefaultFont(m_lblFile->font());
    measure.setDocumentMargin(m_lblFile->document()->documentMargin());
    QTextOption wrapping = measure.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(wrapping);
    measure.setTextWidth(m_lblFile->contentsRect().width());
    const qreal height = m_lblFile->contentsRect().height();
    auto fits = [&](const QString& text) {
        measure.setPlainText(text);
        return measure.size().height() <= height;
    };
    // A long folder path would push the file name, the part that tells photos
    // apart, out of the box: the middle of the path gives way first, and only
    // a file name too long for the box on its own is shortened at its start.
    const QString& path = m_shownPath;
    QString shown = path;
    if (!fits(path)) {
        const QString ellipsis(QChar(0x2026));
        const qsizetype nameStart =
            std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
        const QString tail = path.mid(std::max<qsizetype>(0, nameStart - 1));
        auto longest = [&](qsizetype most, const std::function<QString(qsizetype)>& text) {
            // The most characters kept for which the text still fits; -1 for none.
            qsizetype lo = -1;
            qsizetype hi = most;
            while (lo < hi) {
                const qsizetype mid = lo + (hi - lo + 1) / 2;
                if (fits(text(mid)))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            return lo;
        };
        const qsizetype head = longest(path.size() - tail.size(), [&](qsizetype n) -> QString {
            return path.left(n) + ellipsis + tail;
        });
        if (head >= 0) {
            shown = path.left(head) + ellipsis + tail;
        } else {
            const qsizetype end = longest(
                tail.size(), [&](qsizetype n) -> QString { return ellipsis + path.right(n); });
            shown = ellipsis + path.right(std::max<qsizetype>(0, end));
        }
    }
    m_lblFile->setPlainText(shown);
    m_lblFile->setAlignment(Qt::AlignCenter);
}

void PreviewPane::clearPreviewTexts() {
    m_shownPath.clear();
    m_lblFile->setToolTip(QString());
    m_lblFile->clear();
    m_lblDimension->clear();
    m_lblModified->clear();
}

void PreviewPane::ClearPreview() {
    m_viewer->clear();
}

void PreviewPane::selectionChanged() {
    if (m_model.count() == 0)
        return;
    const int row = m_model.focusedRow();
    if (row < 0 || row >= m_model.count())
        return;
    if (m_model.isManaged(row)) {
        ++*m_generation;
        clearPreviewTexts();
        ClearPreview();
        emit photoUpdated();
        return;
    }
    const QString path = m_model.fullPath(row);
    if (!FileExists(path)) {
        // The file has gone: show nothing rather than the previous row's photo.
        ++*m_generation;
        clearPreviewTexts();
        ClearPreview();
        emit photoUpdated();
        return;
    }
    showPath(path);
    m_lblModified->setText(ModifiedText(QFileInfo(path).lastModified()));
    // The previous photo's dimensions are not shown beside the new path while it loads.
    m_lblDimension->clear();
    m_model.populate();
    SetSelectedPhotoDetails();
}

void PreviewPane::SetSelectedPhotoDetails() {
    ClearPreview();
    const int row = m_model.focusedRow();
    if (row < 0 || row >= m_model.count())
        return;
    const QString path = m_model.fullPath(row);
    const quint64 generation = ++*m_generation;
    auto* watcher = new QFutureWatcher<LoadedPhoto>(this);
    connect(watcher, &QFutureWatcher<LoadedPhoto>::finished, this,
            [this, watcher, generation, row, path] {
                loadFinished(generation, row, path, watcher->result());
                watcher->deleteLater();
            });
    watcher->setFuture(
        QtConcurrent::run(loadForPreview, path, m_viewer->decodeSize(), m_generation, generation));
}

void PreviewPane::loadFinished(quint64 generation, int row, const QString& path,
                               const LoadedPhoto& photo) {
    // Only the newest request for the row still focused is shown.
    const bool current = generation == m_generation->load() && row == m_model.focusedRow() &&
                         row < m_model.count() && m_model.fullPath(row) == path;
    if (current) {
        if (photo.ok()) {
            m_viewer->setPhoto(photo.image);
            m_lblDimension->setText(DimensionText(photo.fullSize));
        } else {
            ClearPreview();
            m_lblDimension->clear();
        }
    }
    emit photoUpdated();
}
