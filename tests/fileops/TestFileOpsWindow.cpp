/*
 * Qt Test cases that drive a MainWindow opened at step 3 with scripted prompts and a NoYield
 * helper. They check the preview pane, the elided path box, the delete and rename dialogs, the
 * restore menu entry, the manage menu and the compare view. init gives every test a fresh
 * temporary folder, a fresh ScriptedPrompts and a fresh window, and cleanup clears the model and
 * destroys the window. Tests fill the results model through rowsFor, focus rows, and wait on
 * PreviewPane::photoUpdated before reading the pane. User messages are read back from m_prompts.
 */
#include "FileOpsFixtures.h"
#include "ScriptedPrompts.h"
#include "TestTree.h"
#include "core/Yield.h"
#include "fileops/FileCommands.h"
#include "ui/CompareView.h"
#include "ui/DeleteDialog.h"
#include "ui/FileOpsArea.h"
#include "ui/MainWindow.h"
#include "ui/PhotoViewer.h"
#include "ui/PictureButton.h"
#include "ui/PreviewPane.h"
#include "ui/RenameDialog.h"
#include "ui/ResultsArea.h"
#include "ui/ResultsGridView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

class TestFileOpsWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The XXXXXX is replaced to give each test its own folder; assigning a new pointer on the
        // next init destroys the previous QTemporaryDir, which removes its folder by default.
        m_dir = std::make_unique<QTemporaryDir>(testHome() + QStringLiteral("/window-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // m_root ends in a slash so file names can be appended directly.
        m_root = m_dir->path() + QLatin1Char('/');
        // m_prompts is reset before the window is built with it, so recorded messages never carry
        // over from an earlier test.
        m_prompts = ScriptedPrompts();
        m_window = std::make_unique<MainWindow>(m_prompts, m_yield);
        m_window->ShowStep3();
        m_window->show();
        model().clear();
    }
    void cleanup() {
        // The model is cleared while the window that owns it still exists; only then is the window
        // destroyed.
        model().clear();
        m_window.reset();
    }

    void previewControlsSitOnStep3() {
        QWidget* page = m_window->stepPage(3);
        for (const char* name : {"picPreviewFile", "lblPreview", "GdViewer1", "lblFile",
                                 "lblDimension", "lblModified"})
            QVERIFY2(page->findChild<QWidget*>(QString::fromLatin1(name)), name);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lblPreview"))->text(),
                 QStringLiteral("Preview"));
        // The viewer ignores mouse events, so a double click over it is handled by the widgets
        // beneath, as the preview double-click test expects.
        QVERIFY(page->findChild<PhotoViewer*>()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void paneFollowsTheSelection() {
        const QString png = m_root + QStringLiteral("a.png");
        QImage(300, 200, QImage::Format_RGB32).save(png);
        const QString jpg = m_root + QStringLiteral("b.jpg");
        QImage(640, 480, QImage::Format_RGB32).save(jpg);
        // A midnight timestamp lets the expected Modified text be just the locale's short date.
        const QDateTime midnight(QDate(2019, 7, 1), QTime(0, 0));
        setModified(jpg, midnight);
        const QString managed = m_root + QStringLiteral("c.png");
        QImage(10, 10, QImage::Format_RGB32).save(managed);
        const QString broken = TestTree::writeFile(m_root, QStringLiteral("d.jpg"), "no photo");
        // Rows are a PNG, a dated JPG, a file marked managed, a JPG holding text, and a path that
        // does not exist.
        model().setRows(rowsFor({png, jpg, managed, broken, m_root + QStringLiteral("gone.jpg")}));
        model().setManaged(2);

        select(0);
        // The box may shorten a long path; its tooltip is the whole path.
        QCOMPARE(m_window->stepPage(3)->findChild<QWidget*>(QStringLiteral("lblFile"))->toolTip(),
                 png);
        QCOMPARE(text("lblDimension"), QStringLiteral("Dimensions: 300 x 200"));
        QVERIFY(text("lblModified").startsWith(QStringLiteral("Modified: ")));
        QVERIFY(viewer()->hasPhoto());

        select(1);
        QCOMPARE(text("lblDimension"), QStringLiteral("Dimensions: 640 x 480"));
        QCOMPARE(text("lblModified"),
                 QStringLiteral("Modified: ") +
                     QLocale().toString(midnight.date(), QLocale::ShortFormat));

        // The same row again reloads the photo.
        QSignalSpy spy(&pane(), &PreviewPane::photoUpdated);
        // The pane is asked to refresh directly while the same row stays focused; the spy must see
        // a fresh photoUpdated.
        pane().selectionChanged();
        QVERIFY(spy.wait(5000));
        QVERIFY(viewer()->hasPhoto());

        select(3); // cannot be loaded: viewer and dimensions are emptied
        QCOMPARE(m_window->stepPage(3)->findChild<QWidget*>(QStringLiteral("lblFile"))->toolTip(),
                 broken);
        QCOMPARE(text("lblDimension"), QString());
        QVERIFY(!viewer()->hasPhoto());

        select(0);
        select(2); // managed: the pane is emptied
        QCOMPARE(text("lblFile"), QString());
        QCOMPARE(text("lblDimension"), QString());
        QCOMPARE(text("lblModified"), QString());
        QVERIFY(!viewer()->hasPhoto());

        select(0);
        select(4); // the file has gone: nothing of the previous row stays
        QCOMPARE(text("lblFile"), QString());
        QVERIFY(!viewer()->hasPhoto());
    }

    // However long the folder path, the file name shows whole in the path box,
    // the middle of the path giving way; the whole path is the tooltip.
    void longPathKeepsTheFileNameInView_data() {
        // The second name is 124 characters, over the 40-character limit used below, so only its
        // tail is checked.
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary name") << QStringLiteral("holiday-2019-beach.png");
        QTest::newRow("name longer than the box")
            << QString(120, QLatin1Char('n')) + QStringLiteral(".png");
    }
    void longPathKeepsTheFileNameInView() {
        QFETCH(QString, name);
        QString folder = m_root;
        // Eight nested folders of about 28 characters each make a path far wider than the box.
        for (int i = 0; i < 8; ++i)
            folder += QStringLiteral("a rather long folder name %1/").arg(i);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + name;
        QVERIFY(QImage(30, 20, QImage::Format_RGB32).save(path, "PNG"));
        model().setRows(rowsFor({path}));
        select(0);
        auto* box = m_window->stepPage(3)->findChild<QTextEdit*>(QStringLiteral("lblFile"));
        const QString shown = box->toPlainText();
        QCOMPARE(box->toolTip(), path);
        // U+2026 is the ellipsis that replaces the middle of the path.
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        // The document must fit the box's height, so the elided path never wraps onto hidden
        // lines.
        QVERIFY2(box->document()->size().height() <= box->contentsRect().height(),
                 qPrintable(shown));
        // For "holiday-2019-beach.png" (22 characters) the shown text must end in
        // "/holiday-2019-beach.png" and keep the first five characters of the root; for the
        // 124-character name only its last 20 characters must show.
        const QString end = name.size() > 40 ? name.right(20) : QLatin1Char('/') + name;
        QVERIFY2(shown.endsWith(end), qPrintable(shown));
        if (name.size() <= 40)
            QVERIFY2(shown.startsWith(m_root.left(5)), qPrintable(shown));

        // A wider box shows more of the path, still ending in the name.
        box->resize(box->width() * 2, box->height());
        QVERIFY(box->toPlainText().size() > shown.size());
        QVERIFY(box->toPlainText().endsWith(end));
    }

    void aStaleDecodeIsNotShown() {
        const QString big = m_root + QStringLiteral("big.png");
        // A 3000 x 2000 image takes longer to load than the 30 x 20 one, so its update can arrive
        // after the small one's.
        QImage(3000, 2000, QImage::Format_RGB32).save(big);
        const QString small = m_root + QStringLiteral("small.png");
        QImage(30, 20, QImage::Format_RGB32).save(small);
        model().setRows(rowsFor({big, small}));
        QSignalSpy spy(&pane(), &PreviewPane::photoUpdated);
        // Focus moves on before the first load finishes; both updates are awaited, then a short
        // wait lets any late update land before checking that the small photo stays shown.
        model().setFocusedRow(0);
        model().setFocusedRow(1);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
        QTest::qWait(50);
        QCOMPARE(text("lblDimension"), QStringLiteral("Dimensions: 30 x 20"));
        QCOMPARE(viewer()->photo().size(), QSize(30, 20));
    }

    // Choosing delete in one dialog must not carry over: a second dialog built after the first is
    // destroyed starts on recycle again.
    void deleteDialogStartsWithRecycleEveryTime() {
        FileCommands& commands = m_window->fileOps().commands();
        {
            DeleteDialog dialog(commands, 2, m_window.get());
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Delete Duplicate Files"));
            QCOMPARE(dialog.strDeleteMode(), QStringLiteral("recycle"));
            QTest::mouseClick(button(dialog, "imgDeletePermanently"), Qt::LeftButton);
            QCOMPARE(dialog.strDeleteMode(), QStringLiteral("delete"));
            QCOMPARE(button(dialog, "imgDeletePermanently")->pictureName(),
                     QStringLiteral("imgOptionSelected"));
            QCOMPARE(button(dialog, "imgRecycleBin")->pictureName(),
                     QStringLiteral("imgOptionEmpty"));
        }
        DeleteDialog again(commands, 2, m_window.get());
        QCOMPARE(again.strDeleteMode(), QStringLiteral("recycle"));
        QCOMPARE(button(again, "imgRecycleBin")->pictureName(),
                 QStringLiteral("imgOptionSelected"));
    }

    // The warning sentence is appended only while delete is chosen and goes away again on recycle.
    void permanentChoiceSaysItCannotBeUndone() {
        DeleteDialog dialog(m_window->fileOps().commands(), 2, m_window.get());
        dialog.show();
        auto* sure = dialog.findChild<QLabel*>(QStringLiteral("lblAreyousure"));
        const QString question =
            QStringLiteral("Are you sure you want to delete the selected files?");
        QCOMPARE(sure->text(), question);
        QTest::mouseClick(button(dialog, "imgDeletePermanently"), Qt::LeftButton);
        QCOMPARE(sure->text(),
                 question + QStringLiteral(" Deleting them permanently cannot be undone."));
        // The whole sentence fits between the choices and Yes.
        QVERIFY(sure->heightForWidth(sure->width()) <= sure->height());
        QVERIFY(sure->geometry().bottom() < button(dialog, "imgYes")->geometry().top());
        QTest::mouseClick(button(dialog, "imgRecycleBin"), Qt::LeftButton);
        QCOMPARE(sure->text(), question);
    }

    // The manage menu's entry is there only while a batch can come back.
    void restoreEntryFollowsTheLastRecycledBatch() {
        auto* restore = m_window->findChild<QAction*>(QStringLiteral("mnuRestoreDeletedFiles"));
        QVERIFY(restore);
        QCOMPARE(restore->text(), QStringLiteral("Restore Last Deleted Files"));
        // b is a true copy of a, so the removal's check lets it go.
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), "photo");
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), "photo");
        // Row 1 (b) is the one acted on: it is the file that gets restored below.
        model().setRows(rowsFor({a, b}, {1}));
        // The rule is applied explicitly after each change before the action's state is read.
        m_window->results().applyManageButtonRule();
        QVERIFY(!restore->isEnabled());
        m_window->fileOps().commands().RecycleCheckedFiles();
        m_window->results().applyManageButtonRule();
        QVERIFY(restore->isEnabled());
        // DisableCommands turns the entry off, and EnableCommands turns it back on because a
        // recycled batch still exists.
        m_window->DisableCommands();
        QVERIFY(!restore->isEnabled());
        m_window->EnableCommands();
        QVERIFY(restore->isEnabled());
        // Triggering brings b back with its content, unmarks row 1 and reports one file; after
        // that no batch remains, so the rule disables the entry.
        restore->trigger();
        QFile restored(b);
        QVERIFY(restored.open(QIODevice::ReadOnly));
        QCOMPARE(restored.readAll(), QByteArray("photo"));
        QVERIFY(!model().isManaged(1));
        QCOMPARE(m_prompts.lastMessage(), QStringLiteral("1 file was restored."));
        m_window->results().applyManageButtonRule();
        QVERIFY(!restore->isEnabled());
    }

    // A double click on a row, or on the preview's photo, opens the compare
    // view on that row's group.
    void doubleClickOpensTheCompareView_data() {
        QTest::addColumn<bool>("onPreview");
        QTest::newRow("on a row") << false;
        QTest::newRow("on the preview") << true;
    }
    void doubleClickOpensTheCompareView() {
        QFETCH(bool, onPreview);
        QStringList paths;
        for (int i = 0; i < 4; ++i) {
            paths << m_root + QStringLiteral("p%1.png").arg(i);
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(paths.last()));
        }
        // With groups of two, row 3 shares its group with row 2, hence the expected rows 2 and 3.
        model().setRows(rowsFor(paths)); // groups of two
        select(3);
        int members = -1;
        QList<int> rows;
        // The zero-delay timer fires inside the compare view's modal loop, records its members and
        // rejects it; if no compare view opens, members stays -1 and the check fails.
        QTimer::singleShot(0, this, [&] {
            auto* view = qobject_cast<CompareView*>(QApplication::activeModalWidget());
            if (!view)
                return;
            members = view->memberCount();
            for (int m = 0; m < members; ++m)
                rows << view->memberRow(m);
            view->reject();
        });
        if (onPreview) {
            QWidget* page = m_window->stepPage(3);
            // The double click goes to the step page at the centre of the viewer's geometry.
            QTest::mouseDClick(page, Qt::LeftButton, {}, viewer()->geometry().center());
        } else {
            ResultsGridView* grid = m_window->results().grid();
            // The double click lands on row 3's file-name cell.
            const QRect r = grid->visualRect(model().index(3, ResultsModel::ColFileName));
            // A double click as the window system delivers it: a click, then the double click.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        }
        QCOMPARE(members, 2);
        QCOMPARE(rows, (QList<int>{2, 3}));
    }

    // A Yes or No button shows its click picture while hovered, and moving over the dialog's
    // background returns both to normal.
    void deleteDialogHover() {
        DeleteDialog dialog(m_window->fileOps().commands(), 1, m_window.get());
        dialog.show();
        moveOver(button(dialog, "imgYes"));
        QCOMPARE(button(dialog, "imgYes")->pictureName(), QStringLiteral("imgYesClick"));
        moveOver(button(dialog, "imgNo"));
        QCOMPARE(button(dialog, "imgNo")->pictureName(), QStringLiteral("imgNoClick"));
        moveOver(&dialog); // the background restores both
        QCOMPARE(button(dialog, "imgYes")->pictureName(), QStringLiteral("imgYesNormal"));
        QCOMPARE(button(dialog, "imgNo")->pictureName(), QStringLiteral("imgNoNormal"));
    }

    // Permanent delete with Yes accepts the dialog, removes only the checked copy, marks its row
    // managed and reports success.
    void deleteDialogYesDeletesTheCheckedFiles() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), "a");
        // b is a's copy: a stays, so b may go.
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), "a");
        model().setRows(rowsFor({a, b}, {1}));
        DeleteDialog dialog(m_window->fileOps().commands(), 2, m_window.get());
        dialog.show();
        QTest::mouseClick(button(dialog, "imgDeletePermanently"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "imgYes"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(!QFileInfo::exists(b));
        QVERIFY(model().isManaged(1));
        QCOMPARE(m_prompts.lastMessage(), QStringLiteral("File successfully deleted!"));
    }

    void deleteDialogNoTouchesNothing() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), "a");
        model().setRows(rowsFor({a}, {0}));
        DeleteDialog dialog(m_window->fileOps().commands(), 2, m_window.get());
        dialog.show();
        QTest::mouseClick(button(dialog, "imgNo"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(!model().isManaged(0));
    }

    // Typed "/", ":" and "*" are dropped, leaving "abcd"; setText bypasses that filter, and yes()
    // is called directly so the rename itself must refuse "../x", leaving the file and row
    // untouched.
    void renameBoxFiltersTypedKeysButNotPastes() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("IMG_0001.JPG"), "a");
        model().setRows(rowsFor({a}));
        model().setFocusedRow(0);
        FileCommands& commands = m_window->fileOps().commands();
        RenameDialog dialog(commands, commands.renameOldName(), m_window.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rename Selected File"));
        // The box shows the name without its extension, "IMG_0001".
        QCOMPARE(dialog.txtFilename()->text(), QStringLiteral("IMG_0001"));
        QCOMPARE(dialog.txtFilename()->maxLength(), 150);
        dialog.show();
        dialog.txtFilename()->clear();
        QTest::keyClicks(dialog.txtFilename(), QStringLiteral("a/b:c*d"));
        QCOMPARE(dialog.txtFilename()->text(), QStringLiteral("abcd"));
        // Pasted text passes the box, but the rename refuses it.
        dialog.txtFilename()->setText(QStringLiteral("../x"));
        dialog.yes();
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(!model().isManaged(0));
        QCOMPARE(m_prompts.lastMessage(),
                 QStringLiteral("Failed to rename file. Please make sure the file is exists or you "
                                "have the necessary permission!"));
    }

    // Yes with the name unchanged keeps the dialog open; a new name closes it, renames the file
    // keeping the ".JPG" extension, and marks the row managed.
    void renameDialogStaysOpenForAnUnchangedName() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("IMG_0001.JPG"), "a");
        model().setRows(rowsFor({a}));
        model().setFocusedRow(0);
        RenameDialog dialog(m_window->fileOps().commands(), QStringLiteral("IMG_0001"),
                            m_window.get());
        dialog.show();
        QTest::mouseClick(button(dialog, "imgYes"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        dialog.txtFilename()->setText(QStringLiteral("Beach"));
        QTest::mouseClick(button(dialog, "imgYes"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("Beach.JPG")));
        QVERIFY(model().isManaged(0));
    }

    // With no row checked, triggering the entry once must record exactly one message, so the
    // command ran only once.
    void manageMenuEntryRunsItsCommandOnce() {
        auto* action = m_window->findChild<QAction*>(QStringLiteral("mnuDeleteSelectedFiles"));
        QVERIFY(action);
        model().setRows(rowsFor({TestTree::writeFile(m_root, QStringLiteral("a.jpg"), "a")}));
        action->trigger();
        QCOMPARE(m_prompts.messages(),
                 QStringList{QStringLiteral("Please select files to be deleted!")});
    }

private:
    ResultsModel& model() { return m_window->results().model(); }
    PreviewPane& pane() { return m_window->fileOps().preview(); }
    PhotoViewer* viewer() { return pane().viewer(); }
    // lblFile is a QTextEdit, so its plain text is read; the other names are read as labels.
    QString text(const char* name) {
        QWidget* w = m_window->stepPage(3)->findChild<QWidget*>(QString::fromLatin1(name));
        if (auto* edit = qobject_cast<QTextEdit*>(w))
            return edit->toPlainText();
        return qobject_cast<QLabel*>(w)->text();
    }
    static PictureButton* button(QWidget& dialog, const char* name) {
        return dialog.findChild<PictureButton*>(QString::fromLatin1(name));
    }
    // A synthetic move at (2, 2) in the widget is delivered synchronously with sendEvent, with its
    // global position mapped from that point.
    static void moveOver(QWidget* w) {
        const QPointF local(2, 2);
        QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    void select(int row) {
        // The spy exists before focusing, so an update sent during setFocusedRow is caught; the
        // wait runs only if none has arrived yet.
        QSignalSpy spy(&pane(), &PreviewPane::photoUpdated);
        model().setFocusedRow(row);
        if (spy.isEmpty())
            QVERIFY(spy.wait(5000));
    }

    // Members are destroyed in reverse order, so m_window goes before m_yield and m_prompts, which
    // it was built with.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    ScriptedPrompts m_prompts;
    NoYield m_yield;
    std::unique_ptr<MainWindow> m_window;
};

// QTEST_MAIN supplies main, creating the application and running every private slot; including the
// moc output is needed because Q_OBJECT sits in this .cpp.
QTEST_MAIN(TestFileOpsWindow)
#include "TestFileOpsWindow.moc"
