#include "ui/PresentationArea.h"

#include "ui/AboutWindow.h"
#include "ui/CaptionFit.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/Twips.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>

#include <utility>

namespace {

struct HoverButton {
    const char* control;
    const char* hoverPicture;
    const char* normalPicture;
    const char* key;
};

// The hover buttons of the main window; ResetHoverImages compares in this order.
constexpr HoverButton kHoverButtons[] = {
    {"imgMenu", "imgMenuOver", "imgMenuNormal", "menu"},
    {"picAddFolderSmall", "imgAddSmallClick", "imgAddSmallNormal", "add icon"},
    {"picRemoveFolderSmall", "imgRemoveSmallClick", "imgRemoveSmallNormal", "remove icon"},
    {"imgScan", "imgScanClick", "imgScan", "scan"},
    {"cmdAddFolder", "imgAddFolderClick", "imgAddFolder", "add folder"},
    {"cmdAddFolderEx", "imgAddFolderClick", "imgAddFolder", "add folderex"},
    {"cmdRemoveFolder", "imgRemoveFolderClick", "imgRemoveFolder", "remove folder"},
    {"cmdClearFolder", "imgClearListClick", "imgClearList", "clear folder"},
    {"cmdRemoveFolderEx", "imgRemoveFolderClick", "imgRemoveFolder", "remove folderex"},
    {"cmdClearFolderEx", "imgClearListClick", "imgClearList", "clear folderex"},
    {"imgSelectFolder", "imgSelectFolderClick", "imgSelectFolder", "select folder label"},
    {"imgFormatExclude", "imgSelectClick", "imgSelect", "select formatex label"},
    {"imgFormatInclude", "imgSelectClick", "imgSelect", "select format label"},
    {"imgStop", "imgStopClick", "imgStop", "stop"},
    {"imgFix", "imgFixClick", "imgFix", "fix"},
    {"imgRescan", "imgRescanClick", "imgRescan", "rescan"},
    {"imgManage", "imgManageClick", "imgManage", "manage"},
    {"imgRescanBig", "imgRescanBigClick", "imgRescanBig", "rescanbig"},
};
constexpr int kHoverCount = int(std::size(kHoverButtons));
constexpr int kMenuIndex = 0;

// A mouse move over one of these puts the highlighted button back to normal.
// The window's own background is watched separately.
constexpr const char* kResetSurfaces[] = {
    "picToolbar", "picbottom",  "picbottomStatus",   "picStep1",
    "picStep2",   "picStep3",   "imgStep1",          "imgStep2",
    "imgStep3",   "lstFolders", "fraExcludeFolders", "txtFolderPatch",
};
constexpr int kResetSurface = -1;

// Names a screen reader says for the picture controls, used where the area
// that made a control gave it none.
constexpr std::pair<const char*, const char*> kSpokenNames[] = {
    {"imgMenu", "Menu"},
    {"picAddFolderSmall", "Add the typed folder"},
    {"picRemoveFolderSmall", "Remove the typed folder"},
    {"imgScan", "Scan"},
    {"cmdAddFolder", "Add Folder to search"},
    {"cmdAddFolderEx", "Add Folder to exclude"},
    {"cmdRemoveFolder", "Remove search folder"},
    {"cmdClearFolder", "Clear search folders"},
    {"cmdRemoveFolderEx", "Remove excluded folder"},
    {"cmdClearFolderEx", "Clear excluded folders"},
    {"imgSelectFolder", "Select Folder"},
    {"imgFormatInclude", "Select formats to include"},
    {"imgFormatExclude", "Select formats to exclude"},
    {"imgStop", "Stop"},
    {"imgFix", "Fix Duplicates"},
    {"imgRescan", "Rescan"},
    {"imgManage", "Manage Duplicates"},
    {"imgRescanBig", "Rescan"},
    {"imgCheckSubFolders", "Search sub-directories"},
    {"imgImageFormats", "Image Formats"},
    {"imgReturnStep1", "Open the user guide"},
    {"imgCreatingList", "Creating list"},
    {"imgDeletingFiles", "Deleting files"},
    {"imgCopying", "Copying files"},
    {"imgMovingFiles", "Moving files"},
};

// The third grid column ("Path") follows the window's width.
constexpr int kPathColumn = 2;

void showPicture(QWidget* control, const char* pictureName) {
    const QString name = QString::fromLatin1(pictureName);
    if (auto* button = qobject_cast<PictureButton*>(control)) {
        button->setPicture(name);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->property("pictureName").toString() == name)
            return;
        label->setProperty("pictureName", name);
        label->setPixmap(PictureStore::picture(name, qMax<qreal>(2.0, label->devicePixelRatioF())));
    }
}

} // namespace

PresentationArea::PresentationArea(QWidget& window, QMenu* mainMenu, PictureButton* menuButton,
                                   QTableView* grid)
    : m_window(window), m_mainMenu(mainMenu), m_imgMenu(menuButton), m_grid(grid) {
    for (int i = 0; i < kHoverCount; ++i)
        m_hoverControls.append(nullptr);
    // The smallest outer size, less the frame the design was drawn for.
    m_window.setMinimumSize(TwipsToPixels(kMinWindowWidthTwips - kDesignFrameWidthTwips),
                            TwipsToPixels(kMinWindowHeightTwips - kDesignFrameHeightTwips));
    m_window.resize(m_window.minimumSize());
    m_window.installEventFilter(this);
    // imgMenu opens the main menu on any mouse button, and from the keyboard.
    if (menuButton)
        connect(menuButton, &PictureButton::pressed, this,
                [this](Qt::MouseButton) { openMainMenu(QCursor::pos()); });
    // The "Path" column keeps its width when the grid gets a model or columns.
    if (grid)
        connect(grid->horizontalHeader(), &QHeaderView::sectionCountChanged, this,
                [this] { applyPathColumn(); });
    bindControls();
    applyLayout();
}

PresentationArea::~PresentationArea() {
    m_window.removeEventFilter(this);
    for (auto it = m_watched.constBegin(); it != m_watched.constEnd(); ++it)
        it.key()->removeEventFilter(this);
}

void PresentationArea::clearHoverKey() {
    m_strHoverKey.clear();
}

void PresentationArea::ResetHoverImages() {
    if (m_strHoverKey.isEmpty())
        return;
    for (int i = 0; i < kHoverCount; ++i) {
        if (m_strHoverKey == QLatin1String(kHoverButtons[i].key)) {
            if (QWidget* control = m_hoverControls[i])
                showPicture(control, kHoverButtons[i].normalPicture);
            break;
        }
    }
    m_strHoverKey.clear();
}

void PresentationArea::setHover(int index) {
    if (QWidget* control = m_hoverControls[index])
        showPicture(control, kHoverButtons[index].hoverPicture);
    m_strHoverKey = QString::fromLatin1(kHoverButtons[index].key);
}

void PresentationArea::watch(QWidget* widget, int role) {
    if (!widget || m_watched.contains(widget))
        return;
    m_watched.insert(widget, role);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { m_watched.remove(gone); });
    // Item views get their mouse moves on the viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        watch(area->viewport(), role);
}

void PresentationArea::bindControls() {
    for (int i = 0; i < kHoverCount; ++i) {
        QWidget* control =
            m_window.findChild<QWidget*>(QString::fromLatin1(kHoverButtons[i].control));
        if (!control)
            continue;
        m_hoverControls[i] = control;
        watch(control, i);
    }
    for (const auto& [name, spoken] : kSpokenNames) {
        QWidget* control = m_window.findChild<QWidget*>(QString::fromLatin1(name));
        if (control && control->accessibleName().isEmpty())
            control->setAccessibleName(QString::fromLatin1(spoken));
    }
    watch(&m_window, kResetSurface);
    for (const char* name : kResetSurfaces)
        watch(m_window.findChild<QWidget*>(QString::fromLatin1(name)), kResetSurface);
}

void PresentationArea::applyLayout() {
    // Placing the controls resizes them, which can ask for a layout again.
    if (m_window.isMinimized() || m_laying)
        return;
    const QScopedValueRollback<bool> laying(m_laying, true);
    const QSize client = m_window.size();
    const double outerWidth = client.width() * kTwipsPerPixel + kDesignFrameWidthTwips;
    const double outerHeight = client.height() * kTwipsPerPixel + kDesignFrameHeightTwips;
    m_layout = ComputeWindowLayout(outerWidth, outerHeight);
    if (!m_window.isMaximized() && !m_window.isFullScreen() &&
        (m_layout.width > outerWidth || m_layout.height > outerHeight)) {
        // Too small in one dimension: snap back to the minimum in that one.
        m_window.resize(
            TwipsToPixels(std::max(outerWidth, m_layout.width) - kDesignFrameWidthTwips),
            TwipsToPixels(std::max(outerHeight, m_layout.height) - kDesignFrameHeightTwips));
    }
    for (auto it = m_layout.places.constBegin(); it != m_layout.places.constEnd(); ++it) {
        QWidget* control = m_window.findChild<QWidget*>(it.key());
        if (!control)
            continue;
        const QRectF& r = it.value();
        QRect pixels = TwipsRect(r.left(), r.top(), r.width(), r.height());
        if (pixels.width() < 1) // the vertical lines of Step 2
            pixels.setWidth(1);
        control->setGeometry(pixels);
    }
    // The design boxes were measured for a narrower font than this system's;
    // fitted once every container has its new size.
    for (auto it = m_layout.places.constBegin(); it != m_layout.places.constEnd(); ++it)
        FitCaption(m_window.findChild<QLabel*>(it.key()));
    applyPathColumn();
}

void PresentationArea::applyPathColumn() {
    QTableView* grid = m_grid;
    if (!grid || !grid->model() || grid->model()->columnCount() <= kPathColumn)
        return;
    if (m_layout.pathColumnPixels > 0)
        grid->setColumnWidth(kPathColumn, m_layout.pathColumnPixels);
}

void PresentationArea::showAbout() {
    AboutWindow about(&m_window);
    about.exec();
}

void PresentationArea::openMainMenu(const QPoint& globalPos) {
    // Highlight first, so that the button stays lit while the menu is open;
    // the key makes the next reset put the normal picture back.
    setHover(kMenuIndex);
    if (m_mainMenu)
        m_mainMenu->exec(globalPos);
}

bool PresentationArea::isDirectMove(QObject* watched, QEvent* event) const {
    // A move that a child ignored reaches its parents too; only the control
    // right under the pointer reacts, as its own picture or surface.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    QWidget* child = widget->childAt(pos);
    return child == nullptr;
}

bool PresentationArea::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        if (watched == &m_window)
            applyLayout();
        break;
    case QEvent::Show:
        if (watched == &m_window) {
            bindControls();
            applyLayout();
        }
        break;
    case QEvent::MouseMove: {
        const auto it = m_watched.constFind(watched);
        if (it == m_watched.constEnd() || !isDirectMove(watched, event))
            break;
        if (*it == kResetSurface)
            ResetHoverImages();
        else
            setHover(*it);
        break;
    }
    case QEvent::KeyPress:
        if (watched == m_imgMenu) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                key == Qt::Key_Menu) {
                openMainMenu(m_imgMenu->mapToGlobal(QPoint(0, m_imgMenu->height())));
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
