/*
 * Shows one result group side by side. CompareView collects the group's unmanaged rows from
 * ResultsModel and gives each a column with a ComparePhoto, a check box and fact labels. The
 * photos are decoded on worker threads once the dialog is first shown. All ComparePhoto widgets
 * share one CompareZoom, so zoom and pan stay in step; each widget emits requests as fractions of
 * the photo, and the view clamps and applies them. Check boxes write through to the model, and
 * every model change re-reads the checks and closes the view if its rows are gone.
 */
#include "ui/CompareView.h"

#include "core/PathHelpers.h"
#include "decode/PhotoLoader.h"
#include "results/ResultsModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Zoom runs from 1, the photo fitted into its widget, up to this factor.
constexpr double kMostZoom = 16.0;
// The detail decoded for zooming: this many times the fitted size (a 24-megapixel
// photo fitted into a quarter of a large screen comes close to its full size).
constexpr int kDetailScale = 4;
// Text colour of a fact whose value differs.
const QColor kDifferent(176, 48, 0);
// Border colour of the current member's frame.
const QColor kCurrentFrame(0x36, 0xA4, 0xDB);

// Result of one worker decode. Both parts stay default when the view has closed or reading throws.
struct MemberLoad {
    PhotoFacts facts;
    QImage image;
};

// Runs on the thread pool. The shared flag outlives the dialog, so a queued load that starts after
// the dialog has closed returns at once.
MemberLoad loadMember(const QString& path, const QSize& fitInto,
                      const std::shared_ptr<std::atomic<bool>>& closed) {
    MemberLoad load;
    if (closed->load())
        return load;
    try {
        load.facts = ReadPhotoFacts(path);
        const LoadedPhoto photo = LoadPhoto(path, fitInto);
        if (photo.ok()) {
            load.image = photo.image;
            // Dimensions come from the decoder's full size rather than from the facts read
            // beforehand.
            load.facts.dimensions = photo.fullSize;
        }
    } catch (...) {
        // An unexpected error leaves the member without its photo.
    }
    return load;
}

} // namespace

ComparePhoto::ComparePhoto(CompareZoom& zoom, QWidget* parent) : QWidget(parent), m_zoom(zoom) {
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(80, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
}

void ComparePhoto::setPhoto(const QImage& image, const QSize& fullSize) {
    m_photo = image;
    m_fullSize = fullSize;
    update();
}

// Physical pixels. Example: 400×300 at ratio 1.5 asks for 600×450, and never less than 1×1.
QSize ComparePhoto::decodeSize() const {
    const qreal ratio = devicePixelRatioF();
    return QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio)));
}

// The fitted size times the zoom, shifted so that the normalised centre sits at the widget's
// middle. Example: a 400×300 widget and an 800×400 photo fit as 400×200; at zoom 2 that becomes
// 800×400, and centre (0.5, 0.5) gives a top-left of (-200, -50).
QRectF ComparePhoto::photoRect() const {
    if (m_photo.isNull())
        return {};
    const QSizeF area = size();
    const QSizeF fitted = QSizeF(m_photo.size()).scaled(area, Qt::KeepAspectRatio) * m_zoom.zoom;
    const QPointF topLeft(area.width() / 2 - m_zoom.centre.x() * fitted.width(),
                          area.height() / 2 - m_zoom.centre.y() * fitted.height());
    return QRectF(topLeft, fitted);
}

void ComparePhoto::paintEvent(QPaintEvent*) {
    if (m_photo.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(photoRect(), m_photo);
}

void ComparePhoto::wheelEvent(QWheelEvent* event) {
    const QRectF shown = photoRect();
    if (shown.isEmpty())
        return;
    const QPointF at = event->position() - shown.topLeft();
    // One wheel notch is 120 units, and each notch zooms by 1.25.
    const double steps = event->angleDelta().y() / 120.0;
    // The pointer is given as a fraction of the shown photo, the same in every member.
    emit zoomBy(std::pow(1.25, steps), QPointF(at.x() / shown.width(), at.y() / shown.height()));
    event->accept();
}

void ComparePhoto::mousePressEvent(QMouseEvent* event) {
    m_lastDrag = event->position();
    QWidget::mousePressEvent(event);
}

void ComparePhoto::mouseMoveEvent(QMouseEvent* event) {
    const QRectF shown = photoRect();
    if (!(event->buttons() & Qt::LeftButton) || shown.isEmpty())
        return;
    // The move is turned into a fraction of the shown photo so that all members pan alike.
    const QPointF moved = event->position() - m_lastDrag;
    m_lastDrag = event->position();
    // Dragging the photo right shows more of its left.
    emit panBy(QPointF(-moved.x() / shown.width(), -moved.y() / shown.height()));
}

CompareView::CompareView(ResultsModel& model, int row, QWidget* parent)
    : QDialog(parent), m_model(model), m_closed(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("frmCompare"));
    setFocusPolicy(Qt::StrongFocus);
    const int group = model.row(row).group;
    setWindowTitle(QStringLiteral("Compare Group %1").arg(group));
    auto* layout = new QHBoxLayout(this);
    QStringList paths;
    for (int i = 0; i < model.count(); ++i) {
        // Managed rows get no column.
        if (model.row(i).group != group || model.isManaged(i))
            continue;
        Member member;
        member.row = i;
        if (i == row)
            m_current = int(m_members.size());
        m_members.push_back(member);
        paths << model.fullPath(i);
    }
    // Sized before buildMember, which stores each member's path in it.
    m_comparison = PhotoComparison(memberCount());
    for (int m = 0; m < memberCount(); ++m) {
        buildMember(m, paths.at(m));
        layout->addWidget(m_members[size_t(m)].frame, 1);
    }
    // At first only paths are known; the rest of the facts appear when the loads finish.
    showFacts();
    showChecks();
    setCurrentMember(m_current);

    // Any change in the grid re-reads the check boxes.
    connect(&model, &QAbstractItemModel::dataChanged, this, &CompareView::showChecks);
    connect(&model, &QAbstractItemModel::modelReset, this, &CompareView::showChecks);

    // The screen the window is on, shared out among the members.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        resize(screen->availableGeometry().size());
}

CompareView::~CompareView() {
    // Tells loads still queued to skip decoding; their watchers are children and go with the
    // dialog.
    m_closed->store(true);
}

void CompareView::buildMember(int m, const QString& path) {
    Member& member = m_members[size_t(m)];
    member.frame = new QFrame(this);
    member.frame->setObjectName(QStringLiteral("compareMember%1").arg(m));
    auto* column = new QVBoxLayout(member.frame);
    member.photo = new ComparePhoto(m_zoom, member.frame);
    column->addWidget(member.photo, 1);
    // Zoom and pan from any member act on the shared CompareZoom.
    connect(member.photo, &ComparePhoto::zoomBy, this,
            [this](double factor, QPointF at) { zoomBy(factor, at); });
    connect(member.photo, &ComparePhoto::panBy, this, &CompareView::panBy);

    member.check = new QCheckBox(GetFileName(path), member.frame);
    member.check->setFocusPolicy(Qt::NoFocus);
    column->addWidget(member.check);
    connect(member.check, &QCheckBox::clicked, this, [this, m](bool checked) {
        setCurrentMember(m);
        const int row = m_members[size_t(m)].row;
        m_model.setData(m_model.index(row, ResultsModel::ColCheck),
                        checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // Reads the model back, so a change the model refused shows as unchecked again.
        showChecks(); // a refused change puts the box back
    });

    PhotoFacts facts;
    facts.path = path;
    // Until the file is read, the path alone identifies the member; showChecks compares it with
    // the model's path.
    m_comparison.setFacts(m, facts);
    for (int f = 0; f < PhotoComparison::FactCount; ++f) {
        auto* label = new QLabel(member.frame);
        // Only the path label wraps, as paths may be long.
        label->setWordWrap(f == PhotoComparison::Path);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
        member.facts.push_back(label);
    }
}

QLabel* CompareView::factLabel(int member, PhotoComparison::Fact fact) const {
    return m_members[size_t(member)].facts[size_t(fact)];
}

void CompareView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loads start on the first show only.
    if (!m_loadsStarted) {
        m_loadsStarted = true;
        // The photos' places are known once the layout has run.
        if (layout())
            layout()->activate();
        startLoads(1);
    }
}

void CompareView::startLoads(int scale) {
    // Only the fitted loads count toward allLoaded; detail loads do not.
    if (scale == 1)
        m_pending = memberCount();
    for (int m = 0; m < memberCount(); ++m) {
        const QString path = m_comparison.facts(m).path;
        auto* watcher = new QFutureWatcher<MemberLoad>(this);
        connect(watcher, &QFutureWatcher<MemberLoad>::finished, this, [this, watcher, m, scale] {
            const MemberLoad load = watcher->result();
            watcher->deleteLater();
            if (scale == 1)
                loaded(m, load.facts, load.image);
            else
                detailLoaded(m, load.image);
        });
        watcher->setFuture(
            QtConcurrent::run(loadMember, path, photo(m)->decodeSize() * scale, m_closed));
    }
    // A group with no members reports allLoaded at once.
    if (scale == 1 && m_pending == 0)
        emit allLoaded();
}

void CompareView::detailLoaded(int member, const QImage& image) {
    ComparePhoto* shown = photo(member);
    // Keeps whichever decode is wider, so a detail never gives way to a smaller image.
    if (image.width() > shown->photo().width())
        shown->setPhoto(image, m_comparison.facts(member).dimensions);
}

void CompareView::loaded(int member, const PhotoFacts& facts, const QImage& image) {
    m_comparison.setFacts(member, facts);
    // The detail for zooming may have come first.
    if (image.width() > photo(member)->photo().width())
        photo(member)->setPhoto(image, facts.dimensions);
    showFacts();
    if (--m_pending == 0)
        emit allLoaded();
}

void CompareView::showFacts() {
    for (int f = 0; f < PhotoComparison::FactCount; ++f) {
        const auto fact = PhotoComparison::Fact(f);
        // Until a member's file has been read its path is all there is to show.
        const bool shown = fact == PhotoComparison::Path || m_comparison.shown(fact);
        for (int m = 0; m < memberCount(); ++m) {
            QLabel* label = factLabel(m, fact);
            label->setVisible(shown);
            if (!shown)
                continue;
            label->setText(m_comparison.text(m, fact));
            // Differing facts are drawn bold and in kDifferent; the others use the dialog's own
            // text colour.
            const bool differs = m_comparison.differs(m, fact);
            QFont font = label->font();
            font.setBold(differs);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText,
                             differs ? kDifferent : this->palette().color(QPalette::WindowText));
            label->setPalette(palette);
        }
    }
}

void CompareView::showChecks() {
    for (int m = 0; m < memberCount(); ++m) {
        const int row = m_members[size_t(m)].row;
        // The grid's rows were replaced (a new list): these members are gone.
        if (row >= m_model.count() || m_model.fullPath(row) != m_comparison.facts(m).path) {
            reject();
            return;
        }
        QCheckBox* box = checkBox(m);
        // Blocked so that setting the state emits nothing back into the model.
        const QSignalBlocker quiet(box);
        box->setChecked(m_model.isChecked(row));
        box->setEnabled(!m_model.isManaged(row));
    }
}

void CompareView::setCurrentMember(int member) {
    // Out-of-range indexes are ignored, so the arrow keys stop at either end.
    if (member < 0 || member >= memberCount())
        return;
    m_current = member;
    for (int m = 0; m < memberCount(); ++m) {
        QFrame* frame = m_members[size_t(m)].frame;
        const QColor colour = m == m_current ? kCurrentFrame : QColor(Qt::transparent);
        // The selector by object name keeps the border off child widgets. Other frames get a
        // transparent 3 px border, so moving the current frame shifts no layout.
        frame->setStyleSheet(QStringLiteral("#%1 { border: 3px solid %2; }")
                                 .arg(frame->objectName(), colour.name(QColor::HexArgb)));
    }
}

void CompareView::toggleCurrent() {
    if (memberCount() == 0)
        return;
    QCheckBox* box = checkBox(m_current);
    // click() takes the same path as a mouse click, including the write to the model.
    if (box->isEnabled())
        box->click();
}

void CompareView::zoomBy(double factor, QPointF photoPoint) {
    const double before = m_zoom.zoom;
    // Example: zooming from 1 to 2 gives keep 0.5; with the centre at 0.5 and the pointer at 0.8,
    // the centre moves to 0.65, and the pointed spot stays at 0.8 of the widget.
    const double after = std::clamp(before * factor, 1.0, kMostZoom);
    // Back at full view, the photo is centred again.
    if (after == 1.0) {
        m_zoom.centre = {0.5, 0.5};
    } else {
        // The point under the pointer stays where it is.
        const double keep = 1.0 - before / after;
        m_zoom.centre += (photoPoint - m_zoom.centre) * keep;
    }
    m_zoom.zoom = after;
    // A zero pan clamps the new centre to the new zoom's margins and repaints every member.
    panBy({0, 0});
    // The detail decode starts once, on the first zoom past 1, and only after the fitted loads
    // have begun.
    if (after > 1.0 && !m_detailStarted && m_loadsStarted) {
        m_detailStarted = true;
        startLoads(kDetailScale);
    }
}

void CompareView::panBy(QPointF photoDelta) {
    // Never past the photo's edge: half the visible part is the margin.
    const double margin = 0.5 / m_zoom.zoom;
    m_zoom.centre.setX(std::clamp(m_zoom.centre.x() + photoDelta.x(), margin, 1.0 - margin));
    m_zoom.centre.setY(std::clamp(m_zoom.centre.y() + photoDelta.y(), margin, 1.0 - margin));
    for (const Member& member : m_members)
        member.photo->update();
}

void CompareView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentMember(m_current - 1);
        return;
    case Qt::Key_Right:
        setCurrentMember(m_current + 1);
        return;
    case Qt::Key_Space:
        toggleCurrent();
        return;
    case Qt::Key_Plus:
    // Equal is accepted too, as plus shares its key on many keyboards.
    case Qt::Key_Equal:
        zoomBy(1.25);
        return;
    case Qt::Key_Minus:
        zoomBy(1 / 1.25);
        return;
    case Qt::Key_0:
        // Dividing by the largest zoom always clamps to 1, resetting the view.
        zoomBy(1 / kMostZoom);
        return;
    default:
        // Other keys, such as Escape, keep the dialog's usual handling.
        QDialog::keyPressEvent(event);
    }
}
