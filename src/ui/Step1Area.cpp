/*
 * Builds the Step 1 page and its status strip, and keeps the user's folder choices and settings in
 * step with the session. Each of the two QListWidgets mirrors a FolderList row for row, so every
 * add, remove and clear changes the model first and then the view at the same index. Settings
 * reach disk through a SettingsStore made on first use and through one SettingsDialog created once
 * and kept. loadSettings resets the store, loads the controls, captions, sub-folder switch and
 * cleanup rules, and marks protected search folders with a lock. An event filter gives the
 * sub-folder label, the list viewports and the Delete key their extra behaviour.
 */
#include "ui/Step1Area.h"

#include "core/PathHelpers.h"
#include "core/ScanTables.h"
#include "core/UserPrompts.h"
#include "results/ResultsModel.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsVariables.h"
#include "ui/CaptionFit.h"
#include "ui/ElidingLabel.h"
#include "ui/FormatsDialog.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/SettingsDialog.h"
#include "ui/StatusLabel.h"
#include "ui/Twips.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>

namespace {

// Makes a picture button from Latin-1 name, picture and tooltip strings, parented to the given
// widget.
PictureButton* pictureButton(const char* name, const char* picture, const char* tip,
                             QWidget* parent) {
    auto* b = new PictureButton(QString::fromLatin1(name), QString::fromLatin1(picture), parent);
    b->setToolTipText(QString::fromLatin1(tip));
    return b;
}

// Creates a QLabel, or a subclass with the same (text, parent) constructor, names it and sets its
// font to 8 points.
template <typename Label = QLabel>
Label* label(const char* name, const QString& text, QWidget* parent) {
    auto* l = new Label(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    // The design places fit a small dialog font.
    QFont f = l->font();
    f.setPointSizeF(8);
    l->setFont(f);
    return l;
}

// Places a label at its design place, widened where this system's font needs
// more room than the design allowed.
void placeLabel(QLabel* l, double left, double top, double width, double height,
                bool keepRightEdge = false) {
    PlaceTwips(l, left, top, width, height);
    // Right alignment keeps the caption's text against the right edge of its box, before
    // FitCaption adjusts the width.
    if (keepRightEdge)
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FitCaption(l);
}

QWidget* greyBar(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    // Without autoFillBackground the palette's Window colour would not be painted, and the bar
    // would show the page behind it.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    w->setPalette(pal);
    return w;
}

} // namespace

Step1Area::Step1Area(const Session& session, QWidget* page, QWidget* status, QWidget* dialogParent)
    : m_session(session), m_dialogParent(dialogParent) {
    buildStatus(status);
    buildControls(page);
}

Step1Area::~Step1Area() = default;

void Step1Area::buildStatus(QWidget* status) {
    QLabel* message = StatusLabel(
        QStringLiteral("lblStep1Message"),
        QStringLiteral(
            "Step 1. Select the folders to search for duplicates and click on Scan button."),
        status);
    PlaceTwips(message, 160, 240, 9015, 255);
    QLabel* version =
        StatusLabel(QStringLiteral("lblSoftwareVersion"), QStringLiteral("Quorvane 1.0"), status,
                    Qt::AlignRight | Qt::AlignVCenter);
    PlaceTwips(version, 10560, 360, 2175, 255);
}

void Step1Area::buildControls(QWidget* page) {

    m_imgSelectFolder = pictureButton("imgSelectFolder", "imgSelectFolder",
                                      "Choose the folders you want to search", page);
    PlaceTwips(m_imgSelectFolder, 1260, 240, 1935, 315);
    connect(m_imgSelectFolder, &PictureButton::clicked, this, &Step1Area::AddSearchFolder);

    // The box starts out showing the placeholder text; the small remove button below only puts
    // that placeholder back and changes neither list.
    m_txtFolderPatch = new QLineEdit(FolderList::kPlaceholder, page);
    m_txtFolderPatch->setObjectName(QStringLiteral("txtFolderPatch"));
    m_txtFolderPatch->setFrame(false);
    {
        QPalette pal = m_txtFolderPatch->palette();
        pal.setColor(QPalette::Base, QColor(0xE4, 0xF1, 0xF8));
        m_txtFolderPatch->setPalette(pal);
    }
    // The box spans 3210 to 11465 twips, so both small buttons, at 10800 and 11085, lie inside it.
    PlaceTwips(m_txtFolderPatch, 3210, 260, 8255, 315);
    // Pressing Enter in the box and clicking the small add button both go through addTypedFolder,
    // which adds to the search list only.
    connect(m_txtFolderPatch, &QLineEdit::returnPressed, this, &Step1Area::addTypedFolder);

    m_picAddFolderSmall =
        pictureButton("picAddFolderSmall", "imgAddSmallNormal", "Add Folder", page);
    PlaceTwips(m_picAddFolderSmall, 10800, 290, 255, 255);
    connect(m_picAddFolderSmall, &PictureButton::clicked, this, &Step1Area::addTypedFolder);
    m_picRemoveFolderSmall =
        pictureButton("picRemoveFolderSmall", "imgRemoveSmallNormal", "Remove Folder", page);
    PlaceTwips(m_picRemoveFolderSmall, 11085, 290, 255, 255);
    connect(m_picRemoveFolderSmall, &PictureButton::clicked, this,
            [this] { m_txtFolderPatch->setText(FolderList::kPlaceholder); });
    // The text box sits under the two small buttons; keep them on top.
    m_picAddFolderSmall->raise();
    m_picRemoveFolderSmall->raise();

    PlaceTwips(buildFolderFrame(false, page), 240, 885, 6015, 1935);
    PlaceTwips(buildFolderFrame(true, page), 6480, 885, 6015, 1935);

    m_imgCheckSubFolders =
        pictureButton("imgCheckSubFolders", "imgOn", "Search the sub-directories", page);
    PlaceTwips(m_imgCheckSubFolders, 3480, 2925, 600, 285);
    connect(m_imgCheckSubFolders, &PictureButton::clicked, this, &Step1Area::toggleSubFolders);
    m_lblSubFolder = label("lblSubFolder", QStringLiteral("Search the sub-directories"), page);
    m_lblSubFolder->setCursor(Qt::PointingHandCursor);
    // Through the filter, a left click on the caption toggles the switch, just like a click on the
    // switch itself.
    m_lblSubFolder->installEventFilter(this);
    // The switch overlaps the label's box by 120 twips: start the text after it.
    m_lblSubFolder->setIndent(TwipsToPixels(180));
    // With the 180-twip indent the text starts at 4140, which is 60 twips past the switch's right
    // edge at 4080.
    placeLabel(m_lblSubFolder, 3960, 2970, 2055, 255);

    auto* imgImageFormats = label("imgImageFormats", QString(), page);
    imgImageFormats->setPixmap(PictureStore::picture(QStringLiteral("imgImageFormats")));
    imgImageFormats->setScaledContents(true);
    PlaceTwips(imgImageFormats, 5160, 3480, 2535, 210);

    placeLabel(label("lblInclude", QStringLiteral("Include:"), page), 2460, 4050, 615, 255, true);
    placeLabel(label("lblExclude", QStringLiteral("Exclude:"), page), 2460, 4530, 615, 255, true);
    QWidget* picIncludeFormat = greyBar("picIncludeFormat", page);
    PlaceTwips(picIncludeFormat, 3440, 3960, 5790, 375);
    // The pattern lists end in an ellipsis where the bar cuts them; the whole list is the tooltip.
    m_lblIncludeFormats = label<ElidingLabel>("lblIncludeFormats", QString(), picIncludeFormat);
    PlaceTwips(m_lblIncludeFormats, 120, 90, 5580, 255);
    QWidget* picExcludeFormat = greyBar("picExcludeFormat", page);
    PlaceTwips(picExcludeFormat, 3440, 4440, 5790, 375);
    m_lblExcludeFormats = label<ElidingLabel>("lblExcludeFormats", QString(), picExcludeFormat);
    PlaceTwips(m_lblExcludeFormats, 120, 90, 5580, 255);

    auto* imgFormatInclude = pictureButton("imgFormatInclude", "imgSelect",
                                           "Select formats to be included for search", page);
    PlaceTwips(imgFormatInclude, 9270, 3960, 975, 375);
    auto* imgFormatExclude = pictureButton("imgFormatExclude", "imgSelect",
                                           "Select formats to be excluded for search", page);
    PlaceTwips(imgFormatExclude, 9270, 4440, 975, 375);
    connect(imgFormatInclude, &PictureButton::clicked, this, &Step1Area::openFormatsDialog);
    // Both Select buttons open the same dialog, which edits the include and exclude patterns
    // together.
    connect(imgFormatExclude, &PictureButton::clicked, this, &Step1Area::openFormatsDialog);

    m_imgScan = pictureButton("imgScan", "imgScan", "Start Scanning folders for duplicate", page);
    PlaceTwips(m_imgScan, 4740, 5200, 3255, 1140);
    connect(m_imgScan, &PictureButton::clicked, this, &Step1Area::scanClicked);
}

QGroupBox* Step1Area::buildFolderFrame(bool exclude, QWidget* page) {
    // ex is appended to object names so that the exclude frame's buttons and actions get names
    // distinct from the search frame's, for example cmdAddFolderEx against cmdAddFolder.
    const QString ex = exclude ? QStringLiteral("Ex") : QString();
    auto* frame = new QGroupBox(
        exclude ? QStringLiteral("Exclude Folders") : QStringLiteral("Search Folders"), page);
    frame->setObjectName(exclude ? QStringLiteral("fraExcludeFolders")
                                 : QStringLiteral("fraSearchFolders"));

    auto button = [&](const char* name, const char* picture, const char* tip) {
        auto* b =
            new PictureButton(QString::fromLatin1(name) + ex, QString::fromLatin1(picture), frame);
        b->setToolTipText(QString::fromLatin1(tip));
        return b;
    };
    auto* cmdAdd = button("cmdAddFolder", "imgAddFolder",
                          exclude ? "Choose the folders you want to exclude from search"
                                  : "Choose the folders you want to search");
    PlaceTwips(cmdAdd, 240, 315, 1140, 180);
    auto* cmdRemove = button("cmdRemoveFolder", "imgRemoveFolder", "Remove Selected Folder");
    PlaceTwips(cmdRemove, 4320, 315, 795, 180);
    auto* cmdClear = button("cmdClearFolder", "imgClearList", "Clear the list");
    PlaceTwips(cmdClear, 5280, 315, 480, 180);

    auto* list = new QListWidget(frame);
    list->setObjectName(exclude ? QStringLiteral("lstFoldersEx") : QStringLiteral("lstFolders"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::NoContextMenu); // the right press opens our menu
    // The list itself receives the Delete key through the filter; the mouse presses reach its
    // viewport, so the viewport is filtered too.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    PlaceTwips(list, 240, 600, 5535, 1200);
    connect(list, &QListWidget::currentItemChanged, list, [list](QListWidgetItem* current) {
        // A long path can be read in full in the tooltip; a removed row leaves none behind.
        list->setToolTip(current ? current->text() : QString());
    });

    auto* menu = new QMenu(list);
    menu->setObjectName(exclude ? QStringLiteral("mnuExcludeFolders")
                                : QStringLiteral("mnuFolders"));
    QAction* add = menu->addAction(QStringLiteral("Add Folder"));
    add->setObjectName(QStringLiteral("mnuAddFolder") + ex);
    QAction* remove = menu->addAction(QStringLiteral("Remove Folder"));
    remove->setObjectName(QStringLiteral("mnuRemoveFolder") + ex);
    QAction* clear = menu->addAction(QStringLiteral("Clear List"));
    clear->setObjectName(QStringLiteral("mnuClear") + ex);
    // Only the search list's menu offers protection; its action works on m_menuRow, which
    // prepareFolderMenu sets before the menu pops up.
    if (!exclude) {
        menu->addSeparator();
        m_mnuProtectFolder = menu->addAction(QStringLiteral("Protect this folder"));
        m_mnuProtectFolder->setObjectName(QStringLiteral("mnuProtectFolder"));
        connect(m_mnuProtectFolder, &QAction::triggered, this,
                [this] { toggleProtectedFolder(m_menuRow); });
    }

    // rows refers to a member of this object, so clearFn below stays valid as long as this object,
    // which is also the context of each connection.
    FolderList& rows = exclude ? m_excludeFolders : m_searchFolders;
    auto addFn = exclude ? &Step1Area::AddExcludeFolder : &Step1Area::AddSearchFolder;
    auto removeFn = exclude ? &Step1Area::RemoveSelectedExcludeFolders
                            : &Step1Area::RemoveSelectedSearchFolders;
    connect(cmdAdd, &PictureButton::clicked, this, addFn);
    connect(add, &QAction::triggered, this, addFn);
    connect(cmdRemove, &PictureButton::clicked, this, removeFn);
    connect(remove, &QAction::triggered, this, removeFn);
    auto clearFn = [this, &rows, list] { clearList(rows, list); };
    connect(cmdClear, &PictureButton::clicked, this, clearFn);
    connect(clear, &QAction::triggered, this, clearFn);

    if (exclude) {
        m_lstFoldersEx = list;
        m_mnuExcludeFolders = menu;
    } else {
        m_lstFolders = list;
        m_mnuFolders = menu;
    }
    return frame;
}

bool Step1Area::eventFilter(QObject* watched, QEvent* event) {
    // Returning false after the toggle lets the label still handle the release itself.
    if (watched == m_lblSubFolder && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton)
            toggleSubFolders();
        return false;
    }
    for (QListWidget* list : {m_lstFolders, m_lstFoldersEx}) {
        if (!list)
            continue;
        if (watched == list->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                            event->type() == QEvent::MouseButtonDblClick)) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Left and middle presses pass through untouched, so normal selection still works.
            if (me->button() != Qt::RightButton)
                return false;
            // The menu works on the rows selected before the click: the right
            // press must not change the selection.
            QMenu* menu = list == m_lstFolders ? m_mnuFolders : m_mnuExcludeFolders;
            if (list == m_lstFolders)
                prepareFolderMenu(me->position().toPoint());
            menu->popup(me->globalPosition().toPoint());
            // Returning true swallows the right press, so the list changes neither its selection
            // nor its current row.
            return true;
        }
        if (watched == list && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Delete removes the selected rows of whichever list received the key, and the key is
            // consumed.
            if (list == m_lstFolders)
                RemoveSelectedSearchFolders();
            else
                RemoveSelectedExcludeFolders();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Step1Area::useDataFolder(const QString& folder) {
    // Resetting the store makes the next store() call open a new one in this folder.
    m_dataFolder = NormaliseFolderPath(folder);
    m_store.reset();
}

SettingsStore& Step1Area::store() {
    // When m_dataFolder is empty, the store uses the folder that setLogPath gives.
    if (!m_store)
        m_store = std::make_unique<SettingsStore>(
            m_dataFolder.isEmpty() ? SettingsStore::setLogPath() : m_dataFolder);
    return *m_store;
}

void Step1Area::ensureSettingsDialog() {
    // Made once and kept, hidden between openings: its controls hold the
    // run's working settings.
    if (!m_settingsDialog)
        m_settingsDialog =
            new SettingsDialog(store(), m_session.settings, m_session.prompts, m_dialogParent);
}

void Step1Area::loadSettings() {
    m_store.reset(); // setLogPath: the data folder is resolved (and created) now
    store();
    ensureSettingsDialog();
    LoadSettings();
    LoadSubFolderOption();
    // The cleanup rules are loaded before showProtectedFolders, which reads them to draw the
    // locks.
    m_session.settings.cleanup.load(store());
    showProtectedFolders();
}

void Step1Area::LoadSettings() {
    ensureSettingsDialog();
    // The dialog's current controls are the starting point; ::LoadSettings fills them, the two
    // captions and the working settings from the store, and the result is shown in both captions
    // and in the dialog.
    SettingsControls controls = m_settingsDialog->controls();
    FormatCaptions captions;
    ::LoadSettings(store(), controls, captions, m_session.settings);
    setFormatCaptions(captions.include, captions.exclude);
    m_settingsDialog->setControls(controls);
}

void Step1Area::LoadSubFolderOption() {
    emit hoverKeyResetRequested();
    bool& flag = m_session.scan.state.isCheckSubFolders;
    ::LoadSubFolderOption(store(), flag);
    m_imgCheckSubFolders->setPicture(SubFolderPicture(flag));
}

void Step1Area::toggleSubFolders() {
    bool& flag = m_session.scan.state.isCheckSubFolders;
    // The flag is a reference into the session's scan state, so the toggle changes it in place,
    // and the picture is then redrawn from the new value.
    ToggleSubFolderOption(store(), flag);
    m_imgCheckSubFolders->setPicture(SubFolderPicture(flag));
}

void Step1Area::RemoveListBorders() {
    m_lstFolders->setFrameShape(QFrame::NoFrame);
    m_lstFoldersEx->setFrameShape(QFrame::NoFrame);
}

QStringList Step1Area::searchFolderRows() const {
    return m_searchFolders.rows();
}

QStringList Step1Area::excludeFolderRows() const {
    return m_excludeFolders.rows();
}

QString Step1Area::includeFormatsCaption() const {
    return m_lblIncludeFormats->text();
}

void Step1Area::ApplySettings() {
    ensureSettingsDialog();
    // Applies the values the dialog's controls hold right now, without reading the store.
    m_settingsDialog->controls().ApplySettings(m_session.settings);
}

void Step1Area::openSettingsDialog() {
    // Reloading first makes the dialog open on the stored values rather than on whatever its
    // controls last showed.
    LoadSettings();
    m_settingsDialog->openModal();
}

void Step1Area::setFormatCaptions(const QString& include, const QString& exclude) {
    m_lblIncludeFormats->setText(include);
    m_lblIncludeFormats->setToolTip(include);
    m_lblExcludeFormats->setText(exclude);
    m_lblExcludeFormats->setToolTip(exclude);
}

void Step1Area::openFormatsDialog() {
    // The dialog is given only the current include caption. On Cancel nothing changes; on OK both
    // captions are replaced and both pattern lists are saved, each under its own INI section.
    FormatsDialog dialog(m_lblIncludeFormats->text(), m_session.prompts, m_dialogParent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    setFormatCaptions(dialog.includePatterns(), dialog.excludePatterns());
    store().SaveIni(QStringLiteral("Include"), QStringLiteral("IncludeFormat"),
                    dialog.includePatterns());
    store().SaveIni(QStringLiteral("Exclude"), QStringLiteral("ExcludeFormat"),
                    dialog.excludePatterns());
}

void Step1Area::AddSearchFolder() {
    addFolder(m_searchFolders, m_lstFolders);
}

void Step1Area::AddExcludeFolder() {
    addFolder(m_excludeFolders, m_lstFoldersEx);
}

void Step1Area::addFolder(FolderList& list, QListWidget* view) {
    UserPrompts& prompts = m_session.prompts;
    // A full list is refused before the picker opens.
    if (const QString full = list.checkRoom(); !full.isEmpty()) {
        prompts.information(full);
        return;
    }
    // addPicked receives whatever the picker returns, and its outcome may carry a message, an
    // added row, both or neither.
    const FolderList::Outcome outcome = list.addPicked(prompts.pickFolder(list.pickerTitle()));
    if (!outcome.message.isEmpty())
        prompts.information(outcome.message);
    // A new row is appended at the end of the model, so the view adds a copy of the model's last
    // row to stay aligned index for index.
    if (outcome.added)
        view->addItem(list.rows().last());
    // Redrawing the locks after every add also gives a new row the blank indent icon when some
    // folder is protected.
    showProtectedFolders();
}

void Step1Area::addTypedFolder() {
    // The typed text goes to the search list only; the home folder is passed as the second
    // argument.
    const FolderList::Outcome outcome =
        m_searchFolders.addTyped(m_txtFolderPatch->text(), QDir::homePath());
    if (!outcome.message.isEmpty())
        m_session.prompts.information(outcome.message);
    if (outcome.added)
        m_lstFolders->addItem(m_searchFolders.rows().last());
    showProtectedFolders();
}

void Step1Area::RemoveSelectedSearchFolders() {
    removeSelected(m_searchFolders, m_lstFolders);
    showProtectedFolders();
}

void Step1Area::RemoveSelectedExcludeFolders() {
    // The locks are not redrawn here, because they appear only on the search list.
    removeSelected(m_excludeFolders, m_lstFoldersEx);
}

// Collects the selected indices in ascending order, removes them from the model, then deletes the
// view's items from the highest index down, so each index still names the row it named before. For
// selected rows 1 and 3, row 3 goes first; removing row 1 first would shift old row 3 to index 2.
void Step1Area::removeSelected(FolderList& list, QListWidget* view) {
    QList<int> selected;
    for (int i = 0; i < view->count(); ++i) {
        if (view->item(i)->isSelected())
            selected.append(i);
    }
    list.removeRows(selected);
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        delete view->takeItem(*it);
}

void Step1Area::clearList(FolderList& list, QListWidget* view) {
    // The model and the view are both emptied, so they keep the same length.
    list.clear();
    view->clear();
}

void Step1Area::prepareFolderMenu(const QPoint& viewportPos) {
    // The row under the pointer; else the current one.
    QListWidgetItem* item = m_lstFolders->itemAt(viewportPos);
    if (!item)
        item = m_lstFolders->currentItem();
    m_menuRow = item ? m_lstFolders->row(item) : -1;
    const bool isProtected = m_menuRow >= 0 && m_session.settings.cleanup.isProtectedFolder(
                                                   m_searchFolders.rows().at(m_menuRow));
    // The caption reads Unprotect when the row's folder is already protected, so a single action
    // toggles both ways.
    m_mnuProtectFolder->setText(isProtected ? QStringLiteral("Unprotect this folder")
                                            : QStringLiteral("Protect this folder"));
    m_mnuProtectFolder->setEnabled(m_menuRow >= 0);
}

void Step1Area::toggleProtectedFolder(int row) {
    // The range is checked again because the menu opens without blocking, and the list may have
    // changed since m_menuRow was set.
    if (row < 0 || row >= m_searchFolders.count())
        return;
    CleanupRules& rules = m_session.settings.cleanup;
    const QString folder = m_searchFolders.rows().at(row);
    rules.setProtected(folder, !rules.isProtectedFolder(folder));
    // Each toggle is saved to the store at once; then the locks are redrawn and listeners are
    // told.
    rules.saveProtectedFolders(store());
    showProtectedFolders();
    emit protectedFoldersChanged();
}

void Step1Area::showProtectedFolders() {
    const CleanupRules& rules = m_session.settings.cleanup;
    // Taking the smaller of the two counts keeps the loop inside both the view and the model,
    // should their lengths differ.
    const int rows = std::min(m_lstFolders->count(), int(m_searchFolders.count()));
    bool anyProtected = false;
    for (int i = 0; i < rows; ++i)
        anyProtected = anyProtected || rules.isProtectedFolder(m_searchFolders.rows().at(i));
    // Beside a lock, the other paths keep the same indent.
    QIcon blank;
    // When no folder is protected, blank stays a null QIcon, so no row gets an icon.
    if (anyProtected) {
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        blank = QIcon(empty);
    }
    for (int i = 0; i < rows; ++i) {
        const bool isProtected = rules.isProtectedFolder(m_searchFolders.rows().at(i));
        QListWidgetItem* item = m_lstFolders->item(i);
        item->setIcon(isProtected ? ResultsModel::lockIcon() : blank);
        // A protected row's tooltip is its path followed by " (protected)"; every other row has
        // its tooltip cleared.
        item->setToolTip(isProtected ? item->text() + QStringLiteral(" (protected)") : QString());
    }
}
