/*
 * Tests the main window's presentation: its layout at, above and around the minimum size, the
 * grid's path column, and captions that fit their bars. It also covers hover pictures and the
 * stored hover key, with the surfaces that do or do not reset them, plus the menu button, the
 * About window, accessible names and the picture store. init makes a new MainWindow for each test
 * and adds any control listed in kStandIns that the window lacks. Only then does it call
 * bindControls, so the presentation finds every control by name; cleanup deletes the window.
 * Popups and modal windows are checked from single-shot timers that fire inside their event loops.
 */
#include "ScriptedPrompts.h"
#include "core/Links.h"
#include "core/Yield.h"
#include "ui/AboutWindow.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/PresentationArea.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// The controls other areas create; made here as plain stand-ins when missing,
// with the same names, parents and design places.
struct StandIn {
    // Object name by which the presentation and the tests look the control up.
    const char* name;
    // Object name of the parent, which must already exist in the window when the entry is made.
    const char* parent;
    // Chooses the widget class in init; any kind not listed there makes a grid.
    const char* kind; // "button", "frame", "list", "text", "grid"
    // Picture name handed to PictureButton; empty for kinds that are not buttons.
    const char* picture;
    // Divided by 15 to get pixels, so 1260, 240 becomes 84, 16.
    int left, top, width, height; // twips
};

// Made in order, and init looks each parent up by name at that moment, so a frame must come before
// the buttons and list it holds.
constexpr StandIn kStandIns[] = {
    {"imgSelectFolder", "picStep1", "button", "imgSelectFolder", 1260, 240, 1935, 315},
    {"txtFolderPatch", "picStep1", "text", "", 3210, 260, 8255, 315},
    {"picAddFolderSmall", "picStep1", "button", "imgAddSmallNormal", 10800, 290, 255, 255},
    {"picRemoveFolderSmall", "picStep1", "button", "imgRemoveSmallNormal", 11085, 290, 255, 255},
    {"fraSearchFolders", "picStep1", "frame", "", 240, 885, 6015, 1935},
    {"fraExcludeFolders", "picStep1", "frame", "", 6480, 885, 6015, 1935},
    {"cmdAddFolder", "fraSearchFolders", "button", "imgAddFolder", 240, 315, 1140, 180},
    {"cmdRemoveFolder", "fraSearchFolders", "button", "imgRemoveFolder", 4320, 315, 795, 180},
    {"cmdClearFolder", "fraSearchFolders", "button", "imgClearList", 5280, 315, 480, 180},
    {"lstFolders", "fraSearchFolders", "list", "", 240, 600, 5535, 1200},
    {"cmdAddFolderEx", "fraExcludeFolders", "button", "imgAddFolder", 240, 315, 1140, 180},
    {"cmdRemoveFolderEx", "fraExcludeFolders", "button", "imgRemoveFolder", 4320, 315, 795, 180},
    {"cmdClearFolderEx", "fraExcludeFolders", "button", "imgClearList", 5280, 315, 480, 180},
    {"lstFoldersEx", "fraExcludeFolders", "list", "", 240, 600, 5535, 1200},
    {"imgFormatInclude", "picStep1", "button", "imgSelect", 9270, 3960, 975, 375},
    {"imgFormatExclude", "picStep1", "button", "imgSelect", 9270, 4440, 975, 375},
    {"imgScan", "picStep1", "button", "imgScan", 4740, 5200, 3255, 1140},
    {"imgReturnStep1", "picStep2", "button", "imgReturnStep1", 1390, 2630, 9945, 1500},
    {"rptDuplicate", "picStep3", "grid", "", 120, 120, 8655, 6405},
};

} // namespace

class TestPresentation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layoutFollowsWindowSize();
    void maximisedLaysOutForItsSize();
    void minimisedKeepsLayout();
    void pathColumnFollowsWidth();
    void captionsAreNotClipped_data();
    void captionsAreNotClipped();
    void longCaptionFollowsItsBar();
    void hoverSetsPictureAndKey_data();
    void hoverSetsPictureAndKey();
    void addFolderRestoredOverListNotFrame();
    void addFolderExRestoredOverExcludeFrame();
    void movingAcrossFrameLeavesBothLit();
    void formatButtonsSharePicturesOwnKeys();
    void resetWithoutKeyChangesNothing();
    void clearHoverKeyForgetsButton();
    void menuOpensOnAnyButtonAndStaysLit_data();
    void menuOpensOnAnyButtonAndStaysLit();
    void menuOpensFromKeyboard();
    void aboutIsModalWithLink();
    void pictureButtonsHaveAccessibleNames();
    void everyPictureExistsAtItsSize();
    void userGuideFoundInSourceTree();

private:
    QWidget* control(const char* name) const;
    PictureButton* button(const char* name) const;
    void moveOver(QWidget* widget, QPoint pos = QPoint(-1, -1));
    void closeActivePopupSoon(bool* opened);

    ScriptedPrompts m_prompts;
    NoYield m_yield;
    MainWindow* m_window = nullptr;
};

void TestPresentation::init() {
    m_window = new MainWindow(m_prompts, m_yield);
    for (const StandIn& s : kStandIns) {
        // A control the window made itself is kept as it is.
        if (m_window->findChild<QWidget*>(QString::fromLatin1(s.name)))
            continue;
        auto* parent = m_window->findChild<QWidget*>(QString::fromLatin1(s.parent));
        // A missing parent fails init and names that parent.
        QVERIFY2(parent, s.parent);
        QWidget* w = nullptr;
        const QString kind = QString::fromLatin1(s.kind);
        if (kind == QLatin1String("button")) {
            auto* b = new PictureButton(QString::fromLatin1(s.name), QString::fromLatin1(s.picture),
                                        parent);
            w = b; // no name of its own: the presentation gives one

        } else if (kind == QLatin1String("frame")) {
            w = new QGroupBox(parent);
        } else if (kind == QLatin1String("list")) {
            w = new QListWidget(parent);
        } else if (kind == QLatin1String("text")) {
            w = new QLineEdit(parent);
        } else {
            auto* grid = new QTableView(parent);
            // Eight empty columns, so that pathColumnFollowsWidth can read the width of column 2.
            grid->setModel(new QStandardItemModel(0, 8, grid));
            w = grid;
        }
        w->setObjectName(QString::fromLatin1(s.name));
        // Twips to pixels at 15 a pixel: cmdAddFolder's 240, 315, 1140, 180 becomes 16, 21, 76, 12
        // within its frame.
        w->setGeometry(s.left / 15, s.top / 15, s.width / 15, s.height / 15);
        w->show();
    }
    // Called after every control exists, so the presentation binds the controls made here as well
    // as the window's own.
    m_window->presentation().bindControls();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Each test starts with no stored hover key, whatever the pointer crossed while the window was
    // being shown.
    m_window->presentation().clearHoverKey();
}

void TestPresentation::cleanup() {
    // Each test gets its own window, so hover and layout state do not carry over.
    delete m_window;
    m_window = nullptr;
}

QWidget* TestPresentation::control(const char* name) const {
    return m_window->findChild<QWidget*>(QString::fromLatin1(name));
}

PictureButton* TestPresentation::button(const char* name) const {
    auto* b = m_window->findChild<PictureButton*>(QString::fromLatin1(name));
    if (!b)
        qWarning("no picture button %s", name);
    return b;
}

void TestPresentation::moveOver(QWidget* widget, QPoint pos) {
    QVERIFY(widget);
    // (-1, -1) means no position was given, and the widget's centre is used.
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    QTest::mouseMove(widget, pos);
}

void TestPresentation::layoutFollowsWindowSize() {
    // Opens at the minimum: the design places.
    QCOMPARE(control("picToolbar")->geometry(), QRect(0, 0, 865, 54));
    // At the minimum, the page is 16 pixels narrower than the 865-pixel window, 8 on each side.
    QCOMPARE(control("picStep1")->geometry(), QRect(8, 64, 849, 441));
    QCOMPARE(control("picbottomStatus")->geometry().top(), 528);
    // Smaller than the minimum is refused.
    m_window->resize(500, 300);
    // A resize below the minimum is clamped to 865 x 580.
    QCOMPARE(m_window->size(), m_window->minimumSize());
    QCOMPARE(m_window->minimumSize(), QSize(865, 580));
    // 1000 twips wider (about 67 pixels) widens the page and moves the exclude frame.
    m_window->resize(865 + 67, 580 + 67);
    // QTRY_COMPARE waits for the layout that follows the resize; the page's width and height both
    // grow by the full 67.
    QTRY_COMPARE(control("picStep1")->width(), 849 + 67);
    QCOMPARE(control("picStep1")->height(), 441 + 67);
    // The menu button keeps its distance from the right edge, while the exclude frame moves by
    // half the growth, 33, give or take 1 for rounding.
    QCOMPARE(control("imgMenu")->x(), 813 + 67);
    QVERIFY(qAbs(control("fraExcludeFolders")->x() - (432 + 33)) <= 1);
    // QRect::bottom is inclusive, so bottom + 1 is the status bar's lower edge, which must meet
    // the window's.
    QCOMPARE(control("picbottomStatus")->geometry().bottom() + 1, m_window->height());
    QCOMPARE(control("picToolbar")->width(), m_window->width());
}

void TestPresentation::maximisedLaysOutForItsSize() {
    m_window->showMaximized();
    QTRY_VERIFY(m_window->isMaximized());
    // The offscreen screen may be smaller than the minimum: the minimum wins.
    QVERIFY(m_window->width() >= 865);
    QTRY_COMPARE(control("picToolbar")->width(), m_window->width());
    QCOMPARE(control("picbottomStatus")->geometry().bottom() + 1, m_window->height());
    // The same 8-pixel margin on each side as at the minimum, where 865 - 16 = 849.
    QCOMPARE(control("picStep3")->width(), m_window->width() - 16);
}

void TestPresentation::minimisedKeepsLayout() {
    const QRect before = control("picStep1")->geometry();
    m_window->setWindowState(Qt::WindowMinimized);
    // While the window is minimised, a resize must not lay it out again.
    m_window->resize(1000, 700);
    QCOMPARE(control("picStep1")->geometry(), before);
    // Restored: laid out for the size it has now.
    m_window->setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(control("picStep1")->width(), m_window->width() - 16);
    QCOMPARE(control("picbottomStatus")->geometry().bottom() + 1, m_window->height());
}

void TestPresentation::pathColumnFollowsWidth() {
    auto* grid = m_window->findChild<QTableView*>(QStringLiteral("rptDuplicate"));
    QVERIFY(grid);
    // Column 2 is 300 at the minimum and takes the whole extra width: 67 more gives 367.
    QCOMPARE(grid->columnWidth(2), 300);
    m_window->resize(865 + 67, 580);
    QTRY_COMPARE(grid->columnWidth(2), 300 + 67);
}

void TestPresentation::captionsAreNotClipped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("windowWidth");
    for (const char* name : {"lblInclude", "lblExclude", "lblSubFolder", "lblFilesScannedLabel",
                             "lblDuplicatesLabel", "lblSpaceUsedLabel", "lblDuplicateGroupLabel",
                             "lblTotalFilesLabel", "lblSoftwareVersion"}) {
        // Each caption is tried at the minimum width and at 1400; the second row gets a "wide"
        // suffix so that row names differ.
        QTest::newRow(name) << QString::fromLatin1(name) << 865;
        QTest::newRow(qPrintable(QStringLiteral("%1 wide").arg(QLatin1String(name))))
            << QString::fromLatin1(name) << 1400;
    }
}

void TestPresentation::captionsAreNotClipped() {
    QFETCH(QString, name);
    QFETCH(int, windowWidth);
    m_window->resize(windowWidth, 580);
    auto* label = m_window->findChild<QLabel*>(name);
    QVERIFY(label);
    // Waits for the layout at the new width before measuring.
    QTRY_COMPARE(control("picStep1")->width(), windowWidth - 16);
    // A label narrower than its size hint would cut its text; the label must also lie wholly
    // inside its parent.
    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
}

void TestPresentation::longCaptionFollowsItsBar() {
    // A caption longer than its bar, as the exclude formats usually are: it
    // reaches to the bar's right end whatever width the window had before.
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("lblExcludeFormats"));
    QWidget* bar = control("picExcludeFormat");
    QVERIFY(label && bar);
    // 400 X characters are longer than the bar at every width tried.
    label->setText(QString(400, QLatin1Char('X')));
    // Wide, then narrow, then wide again, so a width kept from an earlier layout would show.
    for (int width : {1400, 865, 1200}) {
        m_window->resize(width, 700);
        QTRY_COMPARE(control("picStep1")->width(), width - 16);
        // The right end must land within 15 pixels of the bar's end and still lie inside the bar.
        QVERIFY2(label->geometry().right() >= bar->width() - 15,
                 qPrintable(QString::number(width)));
        QVERIFY(label->geometry().right() < bar->width());
    }
}

void TestPresentation::hoverSetsPictureAndKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("key");
    // Keys are not the object names: imgSelectFolder, for one, stores "select folder label".
    QTest::newRow("menu") << "imgMenu"
                          << "imgMenuOver"
                          << "imgMenuNormal"
                          << "menu";
    QTest::newRow("add icon") << "picAddFolderSmall"
                              << "imgAddSmallClick"
                              << "imgAddSmallNormal"
                              << "add icon";
    QTest::newRow("scan") << "imgScan"
                          << "imgScanClick"
                          << "imgScan"
                          << "scan";
    QTest::newRow("clear") << "cmdClearFolder"
                           << "imgClearListClick"
                           << "imgClearList"
                           << "clear folder";
    QTest::newRow("select folder") << "imgSelectFolder"
                                   << "imgSelectFolderClick"
                                   << "imgSelectFolder"
                                   << "select folder label";
}

void TestPresentation::hoverSetsPictureAndKey() {
    QFETCH(QString, name);
    QFETCH(QString, hover);
    QFETCH(QString, normal);
    QFETCH(QString, key);
    PictureButton* b = button(name.toLatin1().constData());
    QVERIFY(b);
    // Each button starts on its normal picture.
    QCOMPARE(b->pictureName(), normal);
    moveOver(b);
    QCOMPARE(b->pictureName(), hover);
    QCOMPARE(m_window->presentation().hoverKey(), key);
    // The toolbar at (5, 5) is a resetting surface: it restores the picture and clears the key.
    moveOver(control("picToolbar"), QPoint(5, 5));
    QCOMPARE(b->pictureName(), normal);
    QCOMPARE(m_window->presentation().hoverKey(), QString());
}

void TestPresentation::addFolderRestoredOverListNotFrame() {
    PictureButton* add = button("cmdAddFolder");
    QWidget* frame = control("fraSearchFolders");
    moveOver(add);
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
    // The frame's own area between the button and the list: no reset.
    moveOver(frame, QPoint(8, 36));
    // (8, 36) lies on the frame itself, between the buttons and the list, with no child there.
    QCOMPARE(frame->childAt(QPoint(8, 36)), nullptr);
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
    // Over the list: restored.
    auto* list = qobject_cast<QListWidget*>(control("lstFolders"));
    QVERIFY(list);
    // The list's mouse events arrive at its viewport, so the pointer is moved over that.
    moveOver(list->viewport());
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolder"));
    // And over the Step 1 background.
    moveOver(add);
    // The button is lit again first, so the background is shown to reset it on its own.
    moveOver(control("picStep1"), QPoint(4, 4));
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolder"));
}

void TestPresentation::addFolderExRestoredOverExcludeFrame() {
    PictureButton* add = button("cmdAddFolderEx");
    moveOver(add);
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
    // The exclude button stores its own key, and for it the surfaces work the other way round: the
    // frame resets it and the list does not.
    QCOMPARE(m_window->presentation().hoverKey(), QStringLiteral("add folderex"));
    moveOver(control("fraExcludeFolders"), QPoint(8, 36));
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolder"));
    // The exclude list itself does not reset.
    moveOver(add);
    auto* listEx = qobject_cast<QListWidget*>(control("lstFoldersEx"));
    moveOver(listEx->viewport());
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
}

void TestPresentation::movingAcrossFrameLeavesBothLit() {
    PictureButton* add = button("cmdAddFolder");
    PictureButton* remove = button("cmdRemoveFolder");
    moveOver(add);
    // Crossing the frame keeps add lit; hovering remove then stores remove's key in place of
    // add's.
    moveOver(control("fraSearchFolders"), QPoint(200, 36));
    moveOver(remove);
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
    QCOMPARE(remove->pictureName(), QStringLiteral("imgRemoveFolderClick"));
    // The list resets only the button of the stored key, so add stays lit.
    moveOver(qobject_cast<QListWidget*>(control("lstFolders"))->viewport());
    QCOMPARE(remove->pictureName(), QStringLiteral("imgRemoveFolder"));
    QCOMPARE(add->pictureName(), QStringLiteral("imgAddFolderClick"));
}

void TestPresentation::formatButtonsSharePicturesOwnKeys() {
    PictureButton* include = button("imgFormatInclude");
    PictureButton* exclude = button("imgFormatExclude");
    moveOver(include);
    QCOMPARE(include->pictureName(), QStringLiteral("imgSelectClick"));
    QCOMPARE(m_window->presentation().hoverKey(), QStringLiteral("select format label"));
    moveOver(exclude);
    QCOMPARE(exclude->pictureName(), QStringLiteral("imgSelectClick"));
    QCOMPARE(m_window->presentation().hoverKey(), QStringLiteral("select formatex label"));
    // Both buttons use the same picture names; the reset follows the stored key, which belongs to
    // the last button hovered.
    m_window->presentation().ResetHoverImages();
    // Only the exclude key was stored: the include button stays lit.
    QCOMPARE(exclude->pictureName(), QStringLiteral("imgSelect"));
    QCOMPARE(include->pictureName(), QStringLiteral("imgSelectClick"));
}

void TestPresentation::resetWithoutKeyChangesNothing() {
    PictureButton* scan = button("imgScan");
    scan->setPicture(QStringLiteral("imgScanClick")); // lit by someone else, no key
    // With no key stored, the background has nothing to reset.
    moveOver(control("picStep1"), QPoint(4, 4));
    QCOMPARE(scan->pictureName(), QStringLiteral("imgScanClick"));
    QCOMPARE(m_window->presentation().hoverKey(), QString());
    // A label over a resetting surface does not reset either.
    moveOver(scan);
    auto* status = control("lblStep1Message");
    moveOver(status);
    QCOMPARE(scan->pictureName(), QStringLiteral("imgScanClick"));
    QCOMPARE(m_window->presentation().hoverKey(), QStringLiteral("scan"));
}

void TestPresentation::clearHoverKeyForgetsButton() {
    PictureButton* scan = button("imgScan");
    moveOver(scan);
    // Once the key is forgotten, the picture stays lit and no resetting surface can restore it.
    m_window->presentation().clearHoverKey();
    moveOver(control("picStep1"), QPoint(4, 4));
    QCOMPARE(scan->pictureName(), QStringLiteral("imgScanClick"));
}

void TestPresentation::closeActivePopupSoon(bool* opened) {
    // The menu runs its own event loop inside the press or key that opened it. This timer fires in
    // that loop, notes whether the open popup is mnuMenu and closes it, which lets the blocking
    // call return to the caller that reads the flag.
    QTimer::singleShot(50, this, [opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            *opened = popup->objectName() == QLatin1String("mnuMenu");
            popup->close();
        }
    });
}

void TestPresentation::menuOpensOnAnyButtonAndStaysLit_data() {
    QTest::addColumn<Qt::MouseButton>("mouseButton");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestPresentation::menuOpensOnAnyButtonAndStaysLit() {
    QFETCH(Qt::MouseButton, mouseButton);
    PictureButton* menu = m_window->menuButton();
    bool opened = false;
    bool litWhileOpen = false;
    // At 20 ms, before the 50 ms close, the menu is still open, and the button must show its hover
    // picture then.
    QTimer::singleShot(
        20, this, [&] { litWhileOpen = menu->pictureName() == QStringLiteral("imgMenuOver"); });
    closeActivePopupSoon(&opened);
    // The press blocks until the popup is closed.
    QTest::mousePress(menu, mouseButton, {}, menu->rect().center());
    QVERIFY(opened);
    QVERIFY(litWhileOpen);
    // Still lit after the menu has closed, until a resetting surface is crossed.
    QCOMPARE(menu->pictureName(), QStringLiteral("imgMenuOver"));
    QCOMPARE(m_window->presentation().hoverKey(), QStringLiteral("menu"));
    moveOver(control("picToolbar"), QPoint(5, 5));
    QCOMPARE(menu->pictureName(), QStringLiteral("imgMenuNormal"));
}

void TestPresentation::menuOpensFromKeyboard() {
    PictureButton* menu = m_window->menuButton();
    // Strong focus lets the button take keyboard focus, which Space needs.
    QCOMPARE(menu->focusPolicy(), Qt::StrongFocus);
    bool opened = false;
    closeActivePopupSoon(&opened);
    QTest::keyClick(menu, Qt::Key_Space);
    QVERIFY(opened);
}

void TestPresentation::aboutIsModalWithLink() {
    bool checked = false;
    // Triggering About blocks while the modal window runs; this timer inspects the window from
    // inside that loop and then closes it, and checked shows that the lambda ran.
    QTimer::singleShot(50, this, [&] {
        auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
        QVERIFY(about);
        QCOMPARE(about->objectName(), QStringLiteral("frmAbout"));
        QCOMPARE(about->windowTitle(), QStringLiteral("About Quorvane"));
        QCOMPARE(about->size(), QSize(400, 255));
        QCOMPARE(about->parentWidget(), m_window);
        QVERIFY(about->isModal());
        auto* link = about->findChild<PictureButton*>(QStringLiteral("Image1"));
        QVERIFY(link);
        QCOMPARE(link->geometry(), QRect(248, 4, 145, 17));
        // The link is identified by kProductPageUrl as its accessible name.
        QCOMPARE(link->accessibleName(), kProductPageUrl);
        // Clicking the link must not close the window or block.
        QTest::mouseClick(link, Qt::LeftButton);
        QVERIFY(about->isVisible());
        checked = true;
        about->close();
    });
    m_window->aboutAction()->trigger();
    QVERIFY(checked);
    // After the close, no modal window is left.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPresentation::pictureButtonsHaveAccessibleNames() {
    const auto buttons = m_window->findChildren<PictureButton*>();
    QVERIFY(!buttons.isEmpty());
    for (PictureButton* b : buttons) {
        // Each picture button must have a name for accessibility tools and must take focus both by
        // Tab and by click.
        QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(b->focusPolicy(), Qt::StrongFocus);
    }
    QCOMPARE(control("imgScan")->accessibleName(),
             QStringLiteral("Start Scanning folders for duplicate"));
    // A name the owning area gave is kept.
    QCOMPARE(control("imgMenu")->accessibleName(), QStringLiteral("Menu"));
    QCOMPARE(control("imgStep2")->accessibleName(), QStringLiteral("Step 2: Scan Summary"));
}

void TestPresentation::everyPictureExistsAtItsSize() {
    const QStringList names = PictureStore::names();
    for (const char* name : {"imgMainWhite1",
                             "imgMainBlue3",
                             "imgMenuNormal",
                             "imgMenuOver",
                             "imgAddSmallNormal",
                             "imgRemoveSmallClick",
                             "imgScan",
                             "imgScanClick",
                             "imgAddFolder",
                             "imgRemoveFolder",
                             "imgClearListClick",
                             "imgSelectFolder",
                             "imgSelectClick",
                             "imgStop",
                             "imgFix",
                             "imgRescan",
                             "imgRescanBigClick",
                             "imgManage",
                             "imgOn",
                             "imgOff",
                             "imgYesNormal",
                             "imgNoClick",
                             "imgOptionSelected",
                             "imgOptionEmpty",
                             "imgCreatingList",
                             "imgDeletingFiles",
                             "imgCopying",
                             "imgMovingFiles",
                             "imgReturnStep1",
                             "splash",
                             "about"})
        QVERIFY2(names.contains(QString::fromLatin1(name)), name);
    // Design sizes are in device-independent pixels.
    QCOMPARE(PictureStore::designSize(QStringLiteral("imgScanClick")), QSize(217, 75));
    QCOMPARE(PictureStore::designSize(QStringLiteral("imgYesNormal")), QSize(117, 37));
    // At ratio 2 the pixmap holds twice the pixels, 434 x 150, for the same 217 x 75 on screen.
    const QPixmap crisp = PictureStore::picture(QStringLiteral("imgFix"), 2.0);
    QCOMPARE(crisp.size(), QSize(434, 150));
    QCOMPARE(crisp.deviceIndependentSize(), QSizeF(217, 75));
    // A hover picture differs visibly from its normal one.
    QVERIFY(PictureStore::picture(QStringLiteral("imgFix")).toImage() !=
            PictureStore::picture(QStringLiteral("imgFixClick")).toImage());
}

void TestPresentation::userGuideFoundInSourceTree() {
    // The path must name an index.html file that opens and contains each of the four strings
    // below.
    const QString path = UserGuidePath();
    QVERIFY(!path.isEmpty());
    QVERIFY(path.endsWith(QLatin1String("/index.html")));
    QFile guide(path);
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QByteArray text = guide.readAll();
    for (const char* needle : {"quorvane-scan", "settings.ini", "30000", "Trash"})
        QVERIFY2(text.contains(needle), needle);
}

// Creates the application and runs each private slot, with init before and cleanup after every
// test.
QTEST_MAIN(TestPresentation)
#include "TestPresentation.moc"
