/*
 * Drives FileCommands against real files in a temporary folder made for each test, wiring it to a
 * ResultsModel, a recording display, a recording gate, scripted prompts and a yield that does
 * nothing. Each test builds rows with rowsFor, runs one command, then checks the disk, the model's
 * managed flags, the messages shown, the progress and busy states, the order of gate calls and how
 * often the summary callback ran. The restore tests use the trash under the generic data location
 * and stop unless XDG_DATA_HOME is set, because they empty that trash first. The test of refused
 * modification times runs its command through runInChild and gets back only a result code.
 */
#include "ChildProcess.h"
#include "FileOpsFixtures.h"
#include "ScriptedPrompts.h"
#include "TestTree.h"
#include "core/Yield.h"
#include "fileops/FileCommands.h"
#include "fileops/ShellOperations.h"
#include "settings/CleanupRules.h"

#include <QStandardPaths>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// These are the exact texts the commands show. Tests compare whole message lists against them, so
// any change of wording in FileCommands has to be made here too.
const QString kDeleted = QStringLiteral("File successfully deleted!");
const QString kDeleteFailed = QStringLiteral(
    "Unable to delete the selected file. Please make sure the file is not write protected!");
const QString kRenameFailed = QStringLiteral("Failed to rename file. Please make sure the file is "
                                             "exists or you have the necessary permission!");
const QString kMoveKept =
    QStringLiteral("Some files were copied but could not be removed from their original folder.");
} // namespace

// Qt Test calls init before every slot, so each test starts with a new temporary folder, an empty
// model and cleared recorders.
class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The trailing XXXXXX lets QTemporaryDir pick a unique name under the test home. The
        // folder is removed when m_dir is replaced or destroyed.
        m_dir = std::make_unique<QTemporaryDir>(testHome() + QStringLiteral("/commands-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // The trailing slash lets tests build paths as m_root plus a relative name such as
        // "src/IMG.JPG".
        m_root = m_dir->path() + QLatin1Char('/');
        m_model = std::make_unique<ResultsModel>();
        // These members are assigned fresh values rather than rebuilt. FileCommands takes them by
        // reference, and the new FileCommands below binds to the same objects.
        m_display = RecordingDisplay();
        m_gate = RecordingGate();
        m_prompts = ScriptedPrompts();
        m_summaries = 0;
        m_commands =
            std::make_unique<FileCommands>(*m_model, m_display, m_gate, m_prompts, m_yield);
        // Counts the summary refreshes. The tests expect exactly one after a copy, a move or a
        // restore, including one whose folder picker was cancelled.
        m_commands->setSummaryCallback([this] { ++m_summaries; });
        // The plain loops; the confirmation of copies has tests of its own.
        m_rules.confirmCopies = false;
        // FileCommands gets a pointer to m_rules. m_rules is declared before m_commands, so it is
        // destroyed after m_commands.
        m_commands->setCleanupRules(&m_rules);
    }

    // Six files; rows 1, 3 and 5 checked.
    void checkedLoopsReportRowIndexesThenTheMaximum_data() {
        QTest::addColumn<bool>("recycle");
        QTest::newRow("recycle") << true;
        QTest::newRow("delete") << false;
    }
    // Rows 1, 3 and 5 are checked. The same expectations hold whether the files are recycled or
    // deleted for good.
    void checkedLoopsReportRowIndexesThenTheMaximum() {
        QFETCH(bool, recycle);
        const QStringList paths = sixFiles();
        m_model->setRows(rowsFor(paths, {1, 3, 5}));
        recycle ? m_commands->RecycleCheckedFiles() : m_commands->DeleteCheckedFiles();
        QCOMPARE(m_display.maximum, 3);
        // Progress starts at 0, then takes the row index of each handled row (1, 3, 5), and ends
        // at the maximum, 3, which is the number of checked rows.
        QCOMPARE(m_display.progressValues, (QList<double>{0, 1, 3, 5, 3}));
        QCOMPARE(m_display.busy,
                 (QStringList{QStringLiteral("deleting"), QStringLiteral("hidden")}));
        // Only the odd rows become managed, and only their files are gone from disk.
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m_model->isManaged(i), i % 2 == 1);
            QCOMPARE(QFileInfo::exists(paths.at(i)), i % 2 == 0);
        }
        // Recycling and deleting show the same text, once for the whole batch.
        QCOMPARE(m_prompts.messages(), QStringList{kDeleted});
    }

    void checkedLoopSkipsFailuresAndManagedRows_data() {
        QTest::addColumn<bool>("recycle");
        QTest::newRow("recycle, one file gone") << true;
        QTest::newRow("delete, one write-protected") << false;
    }
    // Rows 0, 2 and 4 are checked. Row 2 is made to fail, and row 4 is already managed. Row 0
    // alone is handled, and that is enough for the success message.
    void checkedLoopSkipsFailuresAndManagedRows() {
        QFETCH(bool, recycle);
        const QStringList paths = sixFiles();
        // The recycle case loses the file itself. The delete case keeps the file but without write
        // permission. Either way row 2 must stay unmanaged.
        if (recycle)
            QFile::remove(paths.at(2));
        else
            setReadOnly(paths.at(2));
        m_model->setRows(rowsFor(paths, {0, 2, 4}));
        m_model->setManaged(4);
        recycle ? m_commands->RecycleCheckedFiles() : m_commands->DeleteCheckedFiles();
        QVERIFY(m_model->isManaged(0));
        QVERIFY(!m_model->isManaged(2));
        QVERIFY(!QFileInfo::exists(paths.at(0)));
        QVERIFY(QFileInfo::exists(paths.at(4))); // managed: not touched again
        QCOMPARE(m_prompts.messages(), QStringList{kDeleted});
    }

    // When no checked row is handled, the loop shows nothing at all, not even the failure text.
    // The focused delete does show the failure text.
    void checkedLoopWithNothingHandledSaysNothing() {
        const QStringList paths = sixFiles();
        setReadOnly(paths.at(1));
        m_model->setRows(rowsFor(paths, {1}));
        m_commands->DeleteCheckedFiles();
        QVERIFY(m_prompts.messages().isEmpty());
        QVERIFY(!m_model->isManaged(1));
    }

    // CountCheckedRows counts the managed row 1 with the others (3 rows). GetSelectedCount leaves
    // it out (2 rows).
    void countCheckedRowsCountsManagedRowsToo() {
        m_model->setRows(rowsFor(sixFiles(), {0, 1, 2}));
        m_model->setManaged(1);
        QCOMPARE(m_commands->CountCheckedRows(), 3);
        QCOMPARE(m_commands->GetSelectedCount(), 2);
    }

    // An empty grid is refused without a prompt. A grid whose only checked row is managed is
    // refused with the "select files" message.
    void deleteSelectedNeedsAnUnmanagedCheckedRow() {
        QVERIFY(!m_commands->canDeleteSelectedFiles()); // empty grid: silent
        QVERIFY(m_prompts.shown.isEmpty());
        m_model->setRows(rowsFor(sixFiles(), {2}));
        m_model->setManaged(2);
        QVERIFY(!m_commands->canDeleteSelectedFiles());
        QCOMPARE(m_prompts.messages(),
                 QStringList{QStringLiteral("Please select files to be deleted!")});
    }

    void focusedFileFlows_data() {
        QTest::addColumn<bool>("recycle");
        QTest::addColumn<QString>("message");
        QTest::newRow("recycle") << true
                                 << QStringLiteral("File successfully sent to recycle bin!");
        QTest::newRow("delete") << false << kDeleted;
    }
    // Rows are built with no checked rows, so only the focus decides which file is acted on.
    void focusedFileFlows() {
        QFETCH(bool, recycle);
        QFETCH(QString, message);
        const QStringList paths = sixFiles();
        m_model->setRows(rowsFor(paths));
        QVERIFY(!m_commands->canDeleteFocusedFile()); // no focused row
        m_model->setFocusedRow(3);
        QVERIFY(m_commands->canDeleteFocusedFile());
        recycle ? m_commands->RecycleFocusedFile() : m_commands->DeleteFocusedFile();
        QVERIFY(m_model->isManaged(3));
        QVERIFY(!QFileInfo::exists(paths.at(3)));
        QCOMPARE(m_prompts.messages(), QStringList{message});
        // Again on the same row: the file is gone, so it fails and says so.
        recycle ? m_commands->RecycleFocusedFile() : m_commands->DeleteFocusedFile();
        // The second try fails with the delete-failure text in both variants, recycle included.
        QCOMPARE(m_prompts.lastMessage(), kDeleteFailed);
    }

    // Six photos of one name in six folders (so the trash must rename them),
    // each with its own bytes and a modification time to the nanosecond.
    void restoreBringsBackTheLastRecycledBatch_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QList<int>>("removed");
        QTest::newRow("Delete Selected Files") << false << QList<int>{0, 2, 3, 5};
        QTest::newRow("Delete this file") << true << QList<int>{4};
    }
    void restoreBringsBackTheLastRecycledBatch() {
        QFETCH(bool, focused);
        QFETCH(QList<int>, removed);
        // Never the user's own trash: the test empties it.
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDir(data + QStringLiteral("/Trash")).removeRecursively();
        const QStringList paths = sixFiles();
        QList<QByteArray> contents;
        QList<timespec> times;
        for (int i = 0; i < paths.size(); ++i) {
            contents << read(paths.at(i));
            // setNanoTime returns the time read back from disk, so the comparison later uses
            // whatever precision the file system stored. For i = 2 the time asked for is
            // 1300002000 s and 123456787 ns.
            times << setNanoTime(paths.at(i), 1300000000 + i * 1000, 123456789 - i);
        }
        // Nothing has been recycled yet, so there is nothing to restore.
        QVERIFY(!m_commands->canRestoreLastDeleted());
        if (focused) {
            // Row 0 is checked but row 4 has the focus. Only row 4 may go, which shows that the
            // focused command ignores the checks.
            m_model->setRows(rowsFor(paths, {0}));
            m_model->setFocusedRow(removed.first());
            m_commands->RecycleFocusedFile();
        } else {
            m_model->setRows(withStayingMember(rowsFor(paths, removed)));
            m_commands->RecycleCheckedFiles();
        }
        for (int i : removed)
            QVERIFY(!QFileInfo::exists(paths.at(i)));
        QVERIFY(m_commands->canRestoreLastDeleted());
        // Fresh recorders, so only the prompts and gate calls of the restore are checked below.
        m_prompts = ScriptedPrompts();
        m_gate = RecordingGate();

        m_commands->RestoreLastDeletedFiles();
        // Every path, recycled or not, has to end with its original bytes and its exact
        // modification time, and no row may stay managed.
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(read(paths.at(i)), contents.at(i));
            const timespec now = mtimeOf(paths.at(i));
            QCOMPARE(now.tv_sec, times.at(i).tv_sec);
            QCOMPARE(now.tv_nsec, times.at(i).tv_nsec);
            QVERIFY(!m_model->isManaged(i));
        }
        QCOMPARE(m_prompts.messages(),
                 QStringList{removed.size() == 1 ? QStringLiteral("1 file was restored.")
                                                 : QStringLiteral("4 files were restored.")});
        // The restore takes the gate exactly once, disabling before it starts and enabling when it
        // ends.
        QCOMPARE(m_gate.calls, (QStringList{QStringLiteral("disable"), QStringLiteral("enable")}));
        QCOMPARE(m_summaries, 1);
        // Nothing of the batch is left in the trash, info files included.
        QVERIFY(trashEntries(data + QStringLiteral("/Trash/files")).isEmpty());
        QVERIFY(trashEntries(data + QStringLiteral("/Trash/info")).isEmpty());
        // A fully restored batch is used up.
        QVERIFY(!m_commands->canRestoreLastDeleted());
    }

    // A batch of two: the first file cannot come back, the second does.
    void restoreReportsWhatCannotComeBack_data() {
        QTest::addColumn<bool>("fileInTheWay");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("stillRestorable");
        QTest::newRow("a new file has the name")
            << true << QStringLiteral("another file has its name") << true;
        QTest::newRow("the trash entry has gone")
            << false << QStringLiteral("no longer in the trash") << false;
    }
    void restoreReportsWhatCannotComeBack() {
        QFETCH(bool, fileInTheWay);
        QFETCH(QString, reason);
        QFETCH(bool, stillRestorable);
        // Never the user's own trash: the test empties it.
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDir(data + QStringLiteral("/Trash")).removeRecursively();
        const QStringList paths = sixFiles();
        const QByteArray first = read(paths.at(0));
        const QByteArray second = read(paths.at(1));
        // Rows 0 and 1 are checked, so a batch of two goes to the trash.
        m_model->setRows(withStayingMember(rowsFor(paths, {0, 1})));
        m_commands->RecycleCheckedFiles();
        const QStringList trashed = trashEntries(data + QStringLiteral("/Trash/files"));
        QCOMPARE(trashed.size(), 2);
        // The trash was emptied before, so the test expects the first file of the batch to keep
        // its plain name there. The second one, of the same name, gets a different one.
        const QString firstInTrash = data + QStringLiteral("/Trash/files/IMG.JPG");
        QCOMPARE(read(firstInTrash), first);
        const QByteArray newcomer("a new photo saved under the old name");
        if (fileInTheWay)
            TestTree::writeFile(m_root, QStringLiteral("f0/IMG.JPG"), newcomer);
        else
            QVERIFY(QFile::remove(firstInTrash));
        m_prompts = ScriptedPrompts();

        m_commands->RestoreLastDeletedFiles();
        // The message first counts what came back, then lists each failure as its original path
        // with the reason in brackets, for example ".../f0/IMG.JPG (no longer in the trash)".
        QCOMPARE(m_prompts.messages(),
                 QStringList{QStringLiteral("1 file was restored.\n"
                                            "These files could not be restored:\n") +
                             paths.at(0) + QStringLiteral(" (") + reason + QLatin1Char(')')});
        QCOMPARE(read(paths.at(1)), second);
        QVERIFY(!m_model->isManaged(1));
        // Row 0 failed, so it keeps the managed flag it got when it was recycled.
        QVERIFY(m_model->isManaged(0));
        if (fileInTheWay) {
            QCOMPARE(read(paths.at(0)), newcomer);
            QCOMPARE(read(firstInTrash), first); // the trash copy is kept
            QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/info/IMG.JPG.trashinfo")));
        } else {
            QVERIFY(!QFileInfo::exists(paths.at(0)));
        }
        // An entry blocked by a newcomer stays in the batch. An entry gone from the trash leaves
        // nothing to restore.
        QCOMPARE(m_commands->canRestoreLastDeleted(), stillRestorable);
        if (!fileInTheWay)
            return;
        // Once the newcomer has gone, the same entry can come back.
        QVERIFY(QFile::remove(paths.at(0)));
        // Only the entry that failed is still pending, so this second restore brings back row 0
        // alone.
        m_commands->RestoreLastDeletedFiles();
        QCOMPARE(read(paths.at(0)), first);
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(!m_commands->canRestoreLastDeleted());
    }

    // A permanent delete is not a batch to restore, and leaves the last
    // recycled batch restorable.
    void permanentDeleteKeepsTheLastRecycledBatch() {
        // Row 0 is deleted for good, row 1 recycled, and row 2 deleted for good by focus. The
        // restore may bring back row 1 only.
        const QStringList paths = sixFiles();
        m_model->setRows(rowsFor(paths, {0}));
        m_commands->DeleteCheckedFiles();
        QVERIFY(!m_commands->canRestoreLastDeleted());
        m_model->setChecked(0, false);
        m_model->setChecked(1, true);
        m_commands->RecycleCheckedFiles();
        m_model->setFocusedRow(2);
        m_commands->DeleteFocusedFile();
        m_commands->RestoreLastDeletedFiles();
        QVERIFY(QFileInfo::exists(paths.at(1)));
        QVERIFY(!QFileInfo::exists(paths.at(0)));
        QVERIFY(!QFileInfo::exists(paths.at(2)));
    }

    // Unlike the checked loop, the focused delete reports the failure, and the row stays
    // unmanaged.
    void focusedDeleteOfAWriteProtectedFileFails() {
        const QStringList paths = sixFiles();
        setReadOnly(paths.at(0));
        m_model->setRows(rowsFor(paths));
        m_model->setFocusedRow(0);
        m_commands->DeleteFocusedFile();
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QCOMPARE(m_prompts.messages(), QStringList{kDeleteFailed});
    }

    // The picker answers with the file's own folder, given without a trailing slash. The copy must
    // not overwrite its source, so it gets the counter (1).
    void copyIntoTheFilesOwnFolderAddsACounter() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("src/IMG.JPG"), "a");
        setModified(a, oldTime());
        m_model->setRows(rowsFor({a}, {0}));
        m_prompts.folders.enqueue(m_root + QStringLiteral("src"));
        m_commands->CopySelectedFiles();
        const QString copy = m_root + QStringLiteral("src/IMG(1).JPG");
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(QFileInfo(copy).lastModified(), oldTime());
        QVERIFY(QFileInfo::exists(a));
        // The source stays, yet the row becomes managed because a copy of it now exists.
        QVERIFY(m_model->isManaged(0));
        // The first prompt shown is the folder picker, before any message.
        QCOMPARE(m_prompts.shown.first().text, QStringLiteral("Select folder"));
        QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Files successfully copied!")});
        QCOMPARE(m_gate.calls, (QStringList{QStringLiteral("disable"), QStringLiteral("enable")}));
        QCOMPARE(m_summaries, 1);
        QCOMPARE(m_display.busy,
                 (QStringList{QStringLiteral("copying"), QStringLiteral("hidden")}));
    }

    // The target already holds P.JPG and P(1).JPG, so c takes P(2).JPG. Row a is copied before row
    // b and takes the plain IMG.JPG. Row b then gets IMG(1).JPG.
    void copyOfSameNamesAndTakenCountersIntoOneFolder() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/IMG.JPG"), "1");
        const QString b = TestTree::writeFile(m_root, QStringLiteral("two/IMG.JPG"), "2");
        const QString c = TestTree::writeFile(m_root, QStringLiteral("two/P.JPG"), "3");
        TestTree::writeFile(m_root, QStringLiteral("target/P.JPG"), "x");
        TestTree::writeFile(m_root, QStringLiteral("target/P(1).JPG"), "y");
        m_model->setRows(rowsFor({a, b, c}, {0, 1, 2}));
        m_commands->CopyCheckedFilesTo(m_root + QStringLiteral("target/"));
        QCOMPARE(read(m_root + QStringLiteral("target/IMG.JPG")), QByteArray("1"));
        QCOMPARE(read(m_root + QStringLiteral("target/IMG(1).JPG")), QByteArray("2"));
        QCOMPARE(read(m_root + QStringLiteral("target/P(2).JPG")), QByteArray("3"));
        // A file that was already in the target is never overwritten.
        QCOMPARE(read(m_root + QStringLiteral("target/P.JPG")), QByteArray("x"));
    }

    // The managed row is skipped. Nothing is copied, so no message is shown.
    void managedRowsAreNotCopiedAgain() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/IMG.JPG"), "1");
        QDir(m_root).mkdir(QStringLiteral("target"));
        m_model->setRows(rowsFor({a}, {0}));
        m_model->setManaged(0);
        m_commands->CopyCheckedFilesTo(m_root + QStringLiteral("target/"));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("target/IMG.JPG")));
        QVERIFY(m_prompts.messages().isEmpty());
    }

    void copyAndMoveNeedASelection_data() {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("message");
        QTest::newRow("copy") << false << QStringLiteral("Please select files to be copied!");
        QTest::newRow("move") << true << QStringLiteral("Please select files to be moved!");
    }
    // With rows but none checked, the command shows the "select files" message. It does so before
    // the gate is taken, so the gate sees no call.
    void copyAndMoveNeedASelection() {
        QFETCH(bool, move);
        QFETCH(QString, message);
        move ? m_commands->MoveSelectedFiles() : m_commands->CopySelectedFiles();
        QVERIFY(m_prompts.shown.isEmpty()); // empty grid: nothing at all
        m_model->setRows(rowsFor(sixFiles()));
        move ? m_commands->MoveSelectedFiles() : m_commands->CopySelectedFiles();
        QCOMPARE(m_prompts.messages(), QStringList{message});
        QVERIFY(m_gate.calls.isEmpty());
    }

    // No folder is queued for the picker, so the move is cancelled. The gate is still disabled and
    // enabled and the summary still runs once, but nothing is marked busy and nothing moves.
    void cancelledPickerChangesNothing() {
        const QStringList paths = sixFiles();
        m_model->setRows(rowsFor(paths, {0}));
        m_commands->MoveSelectedFiles();
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(m_display.busy.isEmpty());
        QCOMPARE(m_gate.calls, (QStringList{QStringLiteral("disable"), QStringLiteral("enable")}));
        QCOMPARE(m_summaries, 1);
    }

    // The staying member keeps the group from losing its last copy. The 5000 bytes must arrive
    // intact and keep the old time.
    void moveKeepsTheModificationTime() {
        const QString a =
            TestTree::writeFile(m_root, QStringLiteral("one/IMG.JPG"), TestTree::bytes(5000));
        setModified(a, oldTime());
        QDir(m_root).mkdir(QStringLiteral("target"));
        m_model->setRows(withStayingMember(rowsFor({a}, {0})));
        m_prompts.folders.enqueue(m_root + QStringLiteral("target"));
        m_commands->MoveSelectedFiles();
        const QString moved = m_root + QStringLiteral("target/IMG.JPG");
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(read(moved), TestTree::bytes(5000));
        QCOMPARE(QFileInfo(moved).lastModified(), oldTime());
        QVERIFY(m_model->isManaged(0));
        QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Files successfully moved!")});
        QCOMPARE(m_display.busy, (QStringList{QStringLiteral("moving"), QStringLiteral("hidden")}));
    }

    // Moving a file into its own folder is done under the next free counter name, and the plain
    // name is left free.
    void moveIntoTheFilesOwnFolderRenamesIt() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/IMG.JPG"), "1");
        m_model->setRows(withStayingMember(rowsFor({a}, {0})));
        m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("one/"));
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(read(m_root + QStringLiteral("one/IMG(1).JPG")), QByteArray("1"));
    }

    // The source cannot be removed: the copy is kept, the row is marked (a
    // copy exists), and the message does not claim a move.
    void moveOfAProtectedSourceSaysSo() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/A.JPG"), "a");
        const QString b = TestTree::writeFile(m_root, QStringLiteral("two/B.JPG"), "b");
        setReadOnly(b);
        QDir(m_root).mkdir(QStringLiteral("target"));
        m_model->setRows(withStayingMember(rowsFor({a, b}, {0, 1})));
        // A moves normally. B is copied, but its write-protected source is kept.
        m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("target/"));
        QVERIFY(!QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QCOMPARE(read(m_root + QStringLiteral("target/B.JPG")), QByteArray("b"));
        QVERIFY(m_model->isManaged(0));
        QVERIFY(m_model->isManaged(1));
        // Only the "copied but not removed" text is shown, without the "moved" message.
        QCOMPARE(m_prompts.messages(), QStringList{kMoveKept});
    }

    void moveFromAReadOnlyFolderSaysSo() {
        // The test depends on the folder's permissions refusing the delete, and root is not bound
        // by them.
        if (geteuid() == 0)
            QSKIP("root may remove files from a read-only folder");
        const QString a = TestTree::writeFile(m_root, QStringLiteral("ro/A.JPG"), "a");
        QDir(m_root).mkdir(QStringLiteral("target"));
        QFile::setPermissions(m_root + QStringLiteral("ro"), QFile::ReadOwner | QFile::ExeOwner);
        m_model->setRows(withStayingMember(rowsFor({a}, {0})));
        m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("target/"));
        // Write permission is restored before any check. A failed QVERIFY returns at once, and the
        // temporary folder could not be cleaned up otherwise.
        QFile::setPermissions(m_root + QStringLiteral("ro"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("target/A.JPG")));
        QVERIFY(m_model->isManaged(0));
        QCOMPARE(m_prompts.messages(), QStringList{kMoveKept});
    }

    // The file system refuses modification times: the copies are kept and
    // the final message says how many times were lost.
    void copiesWhoseTimeIsRefusedAreKeptAndCounted_data() {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("message");
        QTest::newRow("copy") << false
                              << QStringLiteral("Files successfully copied!\nThe modification "
                                                "time of 2 files could not be kept.");
        QTest::newRow("move") << true
                              << QStringLiteral("Files successfully moved!\nThe modification "
                                                "time of 2 files could not be kept.");
    }
    void copiesWhoseTimeIsRefusedAreKeptAndCounted() {
        QFETCH(bool, move);
        QFETCH(QString, message);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/A.JPG"), "a");
        const QString b = TestTree::writeFile(m_root, QStringLiteral("two/B.JPG"), "b");
        QDir(m_root).mkdir(QStringLiteral("target"));
        m_model->setRows(withStayingMember(rowsFor({a, b}, {0, 1})));
        // The callable returns 0 when the message and both managed flags are right, 1 for a wrong
        // message (which is printed), and 2 for a row left unmanaged. The disk is checked after
        // runInChild returns.
        const int code = runInChild([&] {
            if (!refuseSettingFileTimes())
                return kChildSetupRefused;
            move ? m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("target/"))
                 : m_commands->CopyCheckedFilesTo(m_root + QStringLiteral("target/"));
            if (m_prompts.messages() != QStringList{message}) {
                qWarning() << m_prompts.messages();
                return 1;
            }
            return m_model->isManaged(0) && m_model->isManaged(1) ? 0 : 2;
        });
        QCOMPARE(code, 0);
        QCOMPARE(read(m_root + QStringLiteral("target/A.JPG")), QByteArray("a"));
        QCOMPARE(read(m_root + QStringLiteral("target/B.JPG")), QByteArray("b"));
        // After a move the source is gone. After a copy it stays.
        QCOMPARE(QFileInfo::exists(a), !move);
    }

    // A duplicate replaced by a link since the scan: neither copied nor
    // moved, the link and the file it points to stay as they are.
    void aLinkInPlaceOfTheSourceIsNotCopiedOrMoved_data() {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void aLinkInPlaceOfTheSourceIsNotCopiedOrMoved() {
        QFETCH(bool, move);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/A.JPG"), "a");
        const QString secret = TestTree::writeFile(m_root, QStringLiteral("private/x"), "secret");
        QDir(m_root).mkdir(QStringLiteral("target"));
        m_model->setRows(withStayingMember(rowsFor({a}, {0})));
        // The rows are built first. Then the file is swapped for a link to a file outside the
        // group, as happens when it changes after a scan.
        QVERIFY(QFile::remove(a));
        QVERIFY(QFile::link(secret, a));
        move ? m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("target/"))
             : m_commands->CopyCheckedFilesTo(m_root + QStringLiteral("target/"));
        // The target stays empty, the link still points to the same file, and that file keeps its
        // contents.
        QVERIFY(QDir(m_root + QStringLiteral("target")).isEmpty());
        QCOMPARE(QFileInfo(a).symLinkTarget(), secret);
        QCOMPARE(read(secret), QByteArray("secret"));
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(m_prompts.messages().isEmpty());
    }

    void aFileWithNoFreeNameIsSkipped() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("one/P.JPG"), "a");
        TestTree::writeFile(m_root, QStringLiteral("target/P.JPG"), "x");
        // Every counter name up to kMaxTargetCounter is taken by an empty file, so no free name is
        // left. The file is then skipped: the source stays, the row is not managed and no message
        // is shown.
        for (int n = 1; n <= kMaxTargetCounter; ++n)
            QFile(m_root + QStringLiteral("target/P(%1).JPG").arg(n)).open(QIODevice::WriteOnly);
        m_model->setRows(withStayingMember(rowsFor({a}, {0})));
        m_commands->MoveCheckedFilesTo(m_root + QStringLiteral("target/"));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(m_prompts.messages().isEmpty());
    }

    void rename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("newName"); // "" when nothing moves
        QTest::addColumn<QString>("message");
        using R = FileCommands::RenameResult;
        const QString renamed = QStringLiteral("File successfully renamed!");
        const QString again = QStringLiteral("Please enter a new file name!");
        // Only the base name is typed. The old extension ".JPG" is added back, so "Beach" becomes
        // Beach.JPG.
        QTest::newRow("new name") << "Beach" << int(R::Renamed) << "Beach.JPG" << renamed;
        QTest::newRow("unchanged") << "IMG_0001" << int(R::Unchanged) << "" << again;
        // Blanks around a name equal to the old one still count as unchanged, while the next row
        // shows that leading blanks of a new name are kept.
        QTest::newRow("unchanged with blanks") << "  IMG_0001 " << int(R::Unchanged) << "" << again;
        QTest::newRow("leading blanks kept")
            << "  Beach" << int(R::Renamed) << "  Beach.JPG" << renamed;
        QTest::newRow("letter case only")
            << "img_0001" << int(R::Renamed) << "img_0001.JPG" << renamed;
        QTest::newRow("dot in name") << "a.b" << int(R::Renamed) << "a.b.JPG" << renamed;
        // An empty or blank name returns Blank and shows no message.
        QTest::newRow("empty") << "" << int(R::Blank) << ""
                               << "";
        QTest::newRow("blanks") << "   " << int(R::Blank) << ""
                                << "";
        QTest::newRow("existing name") << "Other" << int(R::Failed) << "" << kRenameFailed;
        // A name with a path separator, or "." or "..", has to fail. The checks at the end of
        // rename make sure no file landed in sub or in the folder above the temporary one.
        QTest::newRow("pasted ../x") << "../x" << int(R::Failed) << "" << kRenameFailed;
        QTest::newRow("pasted sub/x") << "sub/x" << int(R::Failed) << "" << kRenameFailed;
        QTest::newRow("pasted backslash") << "a\\b" << int(R::Failed) << "" << kRenameFailed;
        QTest::newRow("dot") << "." << int(R::Failed) << "" << kRenameFailed;
        QTest::newRow("dot dot") << ".." << int(R::Failed) << "" << kRenameFailed;
    }
    void rename() {
        QFETCH(QString, typed);
        QFETCH(int, result);
        QFETCH(QString, newName);
        QFETCH(QString, message);
        QDir(m_root).mkdir(QStringLiteral("sub"));
        const QString path = TestTree::writeFile(m_root, QStringLiteral("IMG_0001.JPG"), "p");
        TestTree::writeFile(m_root, QStringLiteral("Other.JPG"), "o");
        m_model->setRows(rowsFor({path, m_root + QStringLiteral("Other.JPG")}));
        // With no focused row, renameOldName returns a null string, so no rename dialog can open.
        QVERIFY(m_commands->renameOldName().isNull()); // no focused row: no dialog
        m_model->setFocusedRow(0);
        const QString oldName = m_commands->renameOldName();
        // The old name is given without its extension.
        QCOMPARE(oldName, QStringLiteral("IMG_0001"));
        QCOMPARE(int(m_commands->renameYes(oldName, typed)), result);
        QCOMPARE(m_prompts.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(QFileInfo::exists(path), newName.isEmpty());
        if (!newName.isEmpty())
            QCOMPARE(read(m_root + newName), QByteArray("p"));
        // A row becomes managed only when its file was really renamed.
        QCOMPARE(m_model->isManaged(0), !newName.isEmpty());
        QCOMPARE(read(m_root + QStringLiteral("Other.JPG")), QByteArray("o"));
        QCOMPARE(QDir(m_root + QStringLiteral("sub")).entryList(QDir::Files), QStringList());
        // Looks in the parent of the temporary folder for any "x" file that a "../x" rename could
        // have made.
        QCOMPARE(QDir(m_dir->path() + QStringLiteral("/.."))
                     .entryList({QStringLiteral("x*")}, QDir::Files),
                 QStringList());
    }

    void renameKeyFilter_data() {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("allowed");
        // These nine characters are refused. The letter, dot, blank, underscore, dash, brackets
        // and digit below pass.
        for (const char c : QByteArray("\\/:?*\"<>|"))
            QTest::addRow("%c refused", c) << QChar::fromLatin1(c) << false;
        for (const char c : QByteArray("a. _-(1)"))
            QTest::addRow("%c passes", c) << QChar::fromLatin1(c) << true;
    }
    void renameKeyFilter() {
        QFETCH(QChar, key);
        QFETCH(bool, allowed);
        QCOMPARE(IsRenameKeyAllowed(key), allowed);
    }

    void openFolder() {
        QList<QUrl> opened;
        // The opener records each URL it gets and reports success, so no real file manager starts.
        m_commands->setFolderOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        QVERIFY(!m_commands->OpenContainingFolder()); // empty grid
        const QString a = TestTree::writeFile(m_root, QStringLiteral("with blank/A.JPG"), "a");
        const QString b = TestTree::writeFile(m_root, QStringLiteral("gone/B.JPG"), "b");
        m_model->setRows(rowsFor({a, b}));
        QVERIFY(!m_commands->OpenContainingFolder()); // no focused row
        m_model->setFocusedRow(0);
        // Managed rows open their folder too, unlike the delete and copy commands.
        m_model->setManaged(0); // managed rows open too
        QVERIFY(m_commands->OpenContainingFolder());
        // The URL is that of the file's folder, with a trailing slash, and the blank in the folder
        // name is kept.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_root + QStringLiteral("with blank/"))});
        QDir(m_root + QStringLiteral("gone")).removeRecursively();
        m_model->setFocusedRow(1);
        // Once the folder is gone, the command refuses before calling the opener, so it has still
        // been called only once.
        QVERIFY(!m_commands->OpenContainingFolder());
        QCOMPARE(opened.size(), 1);
    }

private:
    // Writes six files named IMG.JPG into folders f0 to f5, so only their folders tell them apart.
    QStringList sixFiles() {
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << TestTree::writeFile(m_root, QStringLiteral("f%1/IMG.JPG").arg(i),
                                         TestTree::bytes(100, i));
        return paths;
    }
    // Each group of these rows gets an unchecked member that stays in place,
    // as a group of the grid has one: the move loops never meet a last copy.
    static std::vector<ResultRow> withStayingMember(std::vector<ResultRow> rows) {
        // n is read before the loop, so the appended rows are not given members of their own. Two
        // rows become four, and each ".stays" row shares its original's group. The ".stays" paths
        // are never created on disk.
        const size_t n = rows.size();
        for (size_t i = 0; i < n; ++i) {
            ResultRow stays;
            stays.fullPath = rows[i].fullPath + QStringLiteral(".stays");
            stays.group = rows[i].group;
            rows.push_back(stays);
        }
        return rows;
    }
    static timespec setNanoTime(const QString& path, time_t seconds, long nanoseconds) {
        // UTIME_OMIT leaves the access time as it is. Only the modification time is set, to the
        // nanosecond.
        const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        return mtimeOf(path);
    }
    static timespec mtimeOf(const QString& path) {
        // The struct starts zeroed, so a failed stat yields a zero time.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mtim;
    }
    static QStringList trashEntries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as "<missing>", so comparing it with expected bytes
        // fails instead of matching empty contents.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Every member between m_display and m_rules is passed to m_commands. m_commands is declared
    // last, so it is destroyed before any of them.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    std::unique_ptr<ResultsModel> m_model;
    RecordingDisplay m_display;
    RecordingGate m_gate;
    ScriptedPrompts m_prompts;
    NoYield m_yield;
    CleanupRules m_rules;
    int m_summaries = 0;
    std::unique_ptr<FileCommands> m_commands;
};

QTEST_GUILESS_MAIN(TestFileCommands)
#include "TestFileCommands.moc"
