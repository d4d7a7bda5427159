/*
 * Drives the main window's step-1 folder lists through their real widgets, found by object name,
 * and checks the list rows, the step-1 row copies, the prompts shown and the stored settings. The
 * window is built with a ScriptedPrompts object: each folder picker takes the next queued answer
 * in its folders queue, and every prompt shown is recorded in order. A test therefore queues
 * answers before clicking and inspects the record afterwards. Every test function gets a fresh
 * window on its own temporary data folder, so no rows or settings carry over between tests.
 */
#include "core/Yield.h"
#include "results/ResultsModel.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsVariables.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/ResultsArea.h"
#include "ui/Step1Area.h"

#include "ScriptedPrompts.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

class TestStep1Folders : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before and cleanup after every other slot, so each test starts from an
    // empty window and an empty prompt record.
    void init();
    void cleanup();
    void pickerAddsToEachList();
    void limitIsCheckedBeforeThePicker();
    void duplicateAndParentMessages();
    void deleteKeyRemovesSelectedRows();
    void rightClickMenuKeepsSelection();
    void clearButtonsAndMenus();
    void typedPath();
    void tooltipShowsCurrentRow();
    void listsHaveNoBorder();
    void protectedFolderShowsALockAndIsRemembered();

private:
    // Looks up a widget or action by object name anywhere under the window. A missing name ends
    // the whole test run through qFatal instead of returning null, so a renamed object shows up at
    // once rather than as a crash in the caller.
    template <typename T> T* child(const char* name) const {
        T* w = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    void click(const char* name) { QTest::mouseClick(child<PictureButton>(name), Qt::LeftButton); }
    // Row texts in display order; the comparisons below expect each added folder to end in a
    // slash.
    QStringList items(const char* listName) const {
        QStringList out;
        auto* list = child<QListWidget>(listName);
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Picks `folder` through the search list's picker; it must be added.
    void pick(const char* button, const QString& folder) {
        // The answer must be queued before the click, because the click itself opens the picker.
        // With nothing queued, as for the menu entry in pickerAddsToEachList, the picker gives no
        // folder and nothing is added.
        m_prompts->folders.enqueue(folder);
        click(button);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<NoYield> m_yield;
    std::unique_ptr<MainWindow> m_window;
};

void TestStep1Folders::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_yield = std::make_unique<NoYield>();
    m_window = std::make_unique<MainWindow>(*m_prompts, *m_yield);
    // The data folder is set before load, so settings are read from and written to the temporary
    // folder; protectedFolderShowsALockAndIsRemembered reads that file back through SettingsStore.
    m_window->step1().useDataFolder(m_dir->path());
    m_window->load();
    m_window->show();
    // Pics/2010 gives a child of Pics for the parent check, and Pics2 shares the text prefix Pics
    // without lying under it.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Pics/2010")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Pics2")));
}

void TestStep1Folders::cleanup() {
    // Released in reverse order of creation, so the window goes before the prompts and yield
    // objects passed to its constructor, and the temporary folder goes last.
    m_window.reset();
    m_yield.reset();
    m_prompts.reset();
    m_dir.reset();
}

void TestStep1Folders::pickerAddsToEachList() {
    const QString pics = m_dir->filePath(QStringLiteral("Pics"));
    pick("cmdAddFolder", pics);
    pick("imgSelectFolder", m_dir->filePath(QStringLiteral("Pics2")));
    // The same folder may sit in both lists, because the duplicate check is per list.
    pick("cmdAddFolderEx", pics);
    QCOMPARE(items("lstFolders"),
             (QStringList{pics + QStringLiteral("/"), m_dir->filePath(QStringLiteral("Pics2/"))}));
    QCOMPARE(items("lstFoldersEx"), QStringList{pics + QStringLiteral("/")});
    QCOMPARE(m_window->step1().searchFolderRows(), items("lstFolders"));
    QCOMPARE(m_window->step1().excludeFolderRows(), items("lstFoldersEx"));
    // shown[1] is the picker opened by imgSelectFolder, which adds to the search list just as
    // cmdAddFolder does.
    QCOMPARE(m_prompts->shown[0].text, QStringLiteral("Select Search folder"));
    QCOMPARE(m_prompts->shown[2].text, QStringLiteral("Select Exclude folder"));
    QVERIFY(m_prompts->messages().isEmpty());

    // Menu entry "Add Folder" and a cancelled picker.
    child<QAction>("mnuAddFolder")->trigger();
    // Nothing was queued, so the picker opened by the menu entry returns no folder; the list keeps
    // its two rows and no message appears.
    QCOMPARE(m_prompts->shown.last().kind, QStringLiteral("folder"));
    QCOMPARE(items("lstFolders").size(), 2);
    QVERIFY(m_prompts->messages().isEmpty());
}

void TestStep1Folders::limitIsCheckedBeforeThePicker() {
    // The paths /f0 to /f99 do not exist, yet every one is added, so picker answers are not
    // checked for existence.
    for (int i = 0; i < 100; ++i)
        pick("cmdAddFolder", QStringLiteral("/f%1").arg(i));
    QCOMPARE(items("lstFolders").size(), 100);
    const auto shownBefore = m_prompts->shown.size();
    // The 101st click has nothing queued. Exactly one new prompt, an information box and not a
    // picker, shows that the limit is tested before any picker opens.
    click("cmdAddFolder");
    QCOMPARE(m_prompts->shown.size(), shownBefore + 1);
    QCOMPARE(m_prompts->shown.last().kind, QStringLiteral("information"));
    QCOMPARE(m_prompts->shown.last().text, QStringLiteral("Maximum allowed folders reached!"));
    QCOMPARE(m_prompts->shown.last().icon, UserPrompts::Icon::Information);
    QCOMPARE(items("lstFolders").size(), 100);
}

void TestStep1Folders::duplicateAndParentMessages() {
    const QString pics = m_dir->filePath(QStringLiteral("Pics"));
    pick("cmdAddFolderEx", pics);
    // Pics and Pics/ count as the same folder because stored rows end in a slash.
    pick("cmdAddFolderEx", pics + QStringLiteral("/"));
    QCOMPARE(m_prompts->lastMessage(), QStringLiteral("Folder already exists in the list!"));
    // Pics/2010 lies under the listed Pics/, so it is refused with the parent message.
    pick("cmdAddFolderEx", pics + QStringLiteral("/2010"));
    QCOMPARE(m_prompts->lastMessage(),
             QStringLiteral("This folder is already excluded through its parent folder!"));
    // Pics2 starts with the text Pics but is not under Pics/, and it is accepted, so a plain text
    // prefix is not enough to refuse a folder.
    pick("cmdAddFolderEx", pics + QStringLiteral("2"));
    // The root is accepted although it is a parent of rows already listed, and it is stored as /
    // rather than //. Only children of listed folders are refused.
    pick("cmdAddFolderEx", QStringLiteral("/"));
    QCOMPARE(items("lstFoldersEx"),
             (QStringList{pics + QStringLiteral("/"), pics + QStringLiteral("2/"),
                          QStringLiteral("/")}));
    // Exactly two messages were shown: the duplicate one and the parent one.
    QCOMPARE(m_prompts->messages().size(), 2);
}

void TestStep1Folders::deleteKeyRemovesSelectedRows() {
    for (const char* p : {"/a", "/b", "/c", "/d", "/e"})
        pick("cmdAddFolder", QString::fromLatin1(p));
    auto* list = child<QListWidget>("lstFolders");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 5); // nothing selected: nothing happens
    // Rows 0, 2 and 4 form a non-contiguous selection. All three must go with one key press,
    // leaving /b/ and /d/.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    list->item(4)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(items("lstFolders"), (QStringList{QStringLiteral("/b/"), QStringLiteral("/d/")}));
    QCOMPARE(m_window->step1().searchFolderRows(), items("lstFolders"));

    pick("cmdAddFolderEx", QStringLiteral("/x"));
    auto* ex = child<QListWidget>("lstFoldersEx");
    ex->item(0)->setSelected(true);
    QTest::keyClick(ex, Qt::Key_Delete);
    QCOMPARE(ex->count(), 0);
    QVERIFY(m_window->step1().excludeFolderRows().isEmpty());
}

void TestStep1Folders::rightClickMenuKeepsSelection() {
    for (const char* p : {"/a", "/b", "/c"})
        pick("cmdAddFolderEx", QString::fromLatin1(p));
    auto* list = child<QListWidget>("lstFoldersEx");
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    // Right-pressing row 2, which is not selected, must open the menu without changing the
    // selection. The remove entry then takes rows 0 and 1 and leaves /c/.
    const QPoint onLastRow = list->visualItemRect(list->item(2)).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, onLastRow);
    auto* menu = child<QMenu>("mnuExcludeFolders");
    QVERIFY(menu->isVisible());
    QVERIFY(!list->item(2)->isSelected());
    menu->hide();
    child<QAction>("mnuRemoveFolderEx")->trigger();
    QCOMPARE(items("lstFoldersEx"), QStringList{QStringLiteral("/c/")});

    pick("cmdAddFolder", QStringLiteral("/s"));
    auto* search = child<QListWidget>("lstFolders");
    // The search list has its own context menu, mnuFolders, opened here by a press near the
    // viewport's top-left corner.
    QTest::mousePress(search->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QVERIFY(child<QMenu>("mnuFolders")->isVisible());
    child<QMenu>("mnuFolders")->hide();
    search->item(0)->setSelected(true);
    click("cmdRemoveFolder");
    QCOMPARE(search->count(), 0);
}

void TestStep1Folders::clearButtonsAndMenus() {
    for (const char* p : {"/a", "/b"}) {
        pick("cmdAddFolder", QString::fromLatin1(p));
        pick("cmdAddFolderEx", QString::fromLatin1(p));
    }
    // Each clear control empties only its own list; clearing the search list leaves both exclude
    // rows.
    click("cmdClearFolder");
    QCOMPARE(items("lstFolders"), QStringList{});
    QCOMPARE(items("lstFoldersEx").size(), 2);
    child<QAction>("mnuClearEx")->trigger();
    QCOMPARE(items("lstFoldersEx"), QStringList{});
    pick("cmdAddFolder", QStringLiteral("/a")); // cleared rows may come back
    child<QAction>("mnuClear")->trigger();
    QVERIFY(m_window->step1().searchFolderRows().isEmpty());
    pick("cmdAddFolderEx", QStringLiteral("/a"));
    click("cmdClearFolderEx");
    QVERIFY(m_window->step1().excludeFolderRows().isEmpty());
    // No message at all was shown, so re-adding /a after a clear is not taken for a duplicate.
    QVERIFY(m_prompts->messages().isEmpty());
}

void TestStep1Folders::typedPath() {
    auto* text = child<QLineEdit>("txtFolderPatch");
    QCOMPARE(text->text(), QStringLiteral(" Or Enter Folder Path here"));
    // The hint is real text in the box, not a placeholder, so clicking add with it untouched tries
    // the hint as a path and fails.
    click("picAddFolderSmall");
    QCOMPARE(m_prompts->lastMessage(),
             QStringLiteral("Specified path does not exists or inaccessible!"));

    const QString pics = m_dir->filePath(QStringLiteral("Pics"));
    text->setText(pics);
    click("picAddFolderSmall");
    QCOMPARE(items("lstFolders"), QStringList{pics + QStringLiteral("/")});
    QCOMPARE(text->text(), pics); // the box keeps its text
    click("picAddFolderSmall");
    QCOMPARE(m_prompts->lastMessage(), QStringLiteral("Folder already exists in the list!"));

    text->setText(QStringLiteral("relative/path"));
    // Return in the box adds just as the add button does. A relative path is refused with the
    // third message and is not listed.
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(m_prompts->messages().size(), 3);
    QCOMPARE(items("lstFolders").size(), 1);

    // The remove button beside the box only restores the hint text; it opens nothing and shows no
    // prompt.
    click("picRemoveFolderSmall");
    QCOMPARE(text->text(), QStringLiteral(" Or Enter Folder Path here"));
    QVERIFY(m_prompts->shown.size() == 3); // no picker was opened
}

void TestStep1Folders::tooltipShowsCurrentRow() {
    const QString longPath =
        QStringLiteral("/a/very/long/path/that/does/not/fit/into/the/list/box/at/all");
    pick("cmdAddFolder", QStringLiteral("/short"));
    pick("cmdAddFolder", longPath);
    auto* list = child<QListWidget>("lstFolders");
    // Clicking row 1 makes it current, and the list's own tooltip then shows that row's full text,
    // slash included.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(list->toolTip(), longPath + QStringLiteral("/"));

    // A cleared list shows no path that is gone.
    click("cmdClearFolder");
    QCOMPARE(list->toolTip(), QString());
}

void TestStep1Folders::listsHaveNoBorder() {
    // These properties are set when the window is built: no frame, multi-row selection with Shift
    // and Ctrl, and fixed texts for tooltip and accessibility.
    QCOMPARE(child<QListWidget>("lstFolders")->frameShape(), QFrame::NoFrame);
    QCOMPARE(child<QListWidget>("lstFoldersEx")->frameShape(), QFrame::NoFrame);
    QCOMPARE(child<QListWidget>("lstFolders")->selectionMode(),
             QAbstractItemView::ExtendedSelection);
    QCOMPARE(child<PictureButton>("cmdAddFolderEx")->toolTip(),
             QStringLiteral("Choose the folders you want to exclude from search"));
    QCOMPARE(child<PictureButton>("picAddFolderSmall")->accessibleName(),
             QStringLiteral("Add Folder"));
}

void TestStep1Folders::protectedFolderShowsALockAndIsRemembered() {
    // pics ends in a slash, the form the lists store and the form expected in the settings file.
    const QString pics = m_dir->path() + QStringLiteral("/Pics/");
    // Pics2 is added first, so the folder to protect is row 1.
    pick("cmdAddFolder", m_dir->path() + QStringLiteral("/Pics2"));
    pick("cmdAddFolder", pics);
    auto* list = child<QListWidget>("lstFolders");
    auto* protect = child<QAction>("mnuProtectFolder");
    // Rows found in the grid before the folder is protected, one of them checked.
    ResultsModel& grid = m_window->results().model();
    // inPics lies under Pics/2010 and starts checked. elsewhere lies under Pics2, which shares the
    // prefix Pics but must stay unlocked.
    ResultRow inPics;
    inPics.fullPath = pics + QStringLiteral("2010/IMG.JPG");
    inPics.checked = true;
    ResultRow elsewhere;
    elsewhere.fullPath = m_dir->path() + QStringLiteral("/Pics2/IMG.JPG");
    grid.setRows({inPics, elsewhere});

    // The menu acts on the row under the pointer, not on the selection.
    list->item(0)->setSelected(true);
    // Row 0 is selected but the press is on row 1, so protecting must pick row 1.
    QTest::mousePress(list->viewport(), Qt::RightButton, {},
                      list->visualItemRect(list->item(1)).center());
    child<QMenu>("mnuFolders")->hide();
    QCOMPARE(protect->text(), QStringLiteral("Protect this folder"));
    protect->trigger();
    // The lock icon must be present and must differ from the icon of row 0, which is not
    // protected.
    const QIcon lock = list->item(1)->icon();
    QVERIFY(!lock.isNull());
    QVERIFY(list->item(0)->icon().pixmap(16).toImage() != lock.pixmap(16).toImage());
    // Protecting reaches the cleanup settings, the results grid and the file. The checked row
    // under Pics/ becomes locked and loses its check, while the Pics2 row is untouched.
    QVERIFY(m_window->settings().cleanup.isProtectedFile(inPics.fullPath));
    QVERIFY(grid.isLocked(0));
    QVERIFY(!grid.isChecked(0));
    QVERIFY(!grid.isLocked(1));
    // A separate SettingsStore on the same folder reads what the window wrote; Folder1 holds the
    // first stored protected folder.
    SettingsStore store(m_dir->path() + QLatin1Char('/'));
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("ProtectedFolders"), QStringLiteral("Folder1")),
             pics);

    // A new run shows the lock again as soon as the folder is listed.
    m_window.reset();
    // The old window is destroyed before the new one is built on the same prompts, yield and data
    // folder, so the lock can only come from the stored settings.
    m_window = std::make_unique<MainWindow>(*m_prompts, *m_yield);
    m_window->step1().useDataFolder(m_dir->path());
    m_window->load();
    m_window->show();
    pick("cmdAddFolder", pics);
    // The old list pointer went with the old window, so the widgets are fetched again.
    list = child<QListWidget>("lstFolders");
    QVERIFY(!list->item(0)->icon().isNull());
    QTest::mousePress(list->viewport(), Qt::RightButton, {},
                      list->visualItemRect(list->item(0)).center());
    child<QMenu>("mnuFolders")->hide();
    protect = child<QAction>("mnuProtectFolder");
    // The entry's text follows the state of the row under the pointer.
    QCOMPARE(protect->text(), QStringLiteral("Unprotect this folder"));
    protect->trigger();
    QVERIFY(list->item(0)->icon().isNull());
    QVERIFY(!m_window->settings().cleanup.isProtectedFile(inPics.fullPath));
    // The store made before the unprotect must see the new Count of 0, so its reads follow the
    // file as it is now.
    QCOMPARE(store.ReadSettingsValue(QStringLiteral("ProtectedFolders"), QStringLiteral("Count")),
             QStringLiteral("0"));
}

// QTEST_MAIN builds a full application object, which these tests need because they create and show
// widgets.
QTEST_MAIN(TestStep1Folders)
#include "TestStep1Folders.moc"
