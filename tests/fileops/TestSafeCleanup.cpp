#include "ChildProcess.h"
#include "FileOpsFixtures.h"
#include "ScriptedPrompts.h"
#include "TestTree.h"
#include "core/Yield.h"
#include "fileops/FileCommands.h"
#include "fileops/RemovalGuard.h"
#include "settings/CleanupRules.h"

#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDeleted = QStringLiteral("File successfully deleted!");
const QString kRecycled = QStringLiteral("File successfully sent to recycle bin!");
const QString kMoved = QStringLiteral("Files successfully moved!");
const QString kKeptOne = QStringLiteral("1 file was kept because no identical copy of it stays.");
const QString kProtected =
    QStringLiteral("This file is in a protected folder and cannot be changed.");

constexpr qsizetype kPhotoBytes = 200000;
// Several of the comparison's chunks.
constexpr qsizetype kLongPhotoBytes = 3 * 1048576 + 524288;

// A photo, its copy and a copy with one byte changed near its end: sampling
// at any accuracy short of every byte groups the three.
QByteArray oneByteChanged(QByteArray photo) {
    photo[195001] = char(photo.at(195001) ^ 0x5a);
    return photo;
}

qint64 modifiedNsOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The removing commands, driven as the dialogs drive them.
enum class Command { Recycle, Delete, Move };

} // namespace

class TestSafeCleanup : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>(testHome() + QStringLiteral("/safe-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path() + QLatin1Char('/');
        m_target = m_root + QStringLiteral("moved/");
        QVERIFY(QDir().mkpath(m_target));
        m_model = std::make_unique<ResultsModel>();
        m_prompts = ScriptedPrompts();
        m_rules = CleanupRules();
        m_commands =
            std::make_unique<FileCommands>(*m_model, m_display, m_gate, m_prompts, m_yield);
        m_commands->setCleanupRules(&m_rules);
    }

    // The photo stays unchecked; its copy and the one-byte twin are checked,
    // as "Select All Duplicates" leaves them.
    void oneByteTwinStaysWithTheMessage_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("done");
        QTest::newRow("Delete Selected Files, recycle") << int(Command::Recycle) << kDeleted;
        QTest::newRow("Delete Selected Files, delete") << int(Command::Delete) << kDeleted;
        QTest::newRow("Move Selected Files to Folder") << int(Command::Move) << kMoved;
    }
    void oneByteTwinStaysWithTheMessage() {
        QFETCH(int, command);
        QFETCH(QString, done);
        const QStringList paths = threePhotos();
        m_model->setRows(groupOf(paths, {1, 2}));
        run(Command(command));
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QVERIFY(!QFileInfo::exists(paths.at(1)));
        QCOMPARE(readAll(paths.at(2)), oneByteChanged(TestTree::bytes(kPhotoBytes)));
        QVERIFY(m_model->isManaged(1));
        QVERIFY(!m_model->isManaged(2));
        QVERIFY(m_model->isChecked(2));
        // The kept files first, then the command's own message.
        QCOMPARE(m_prompts.messages(), (QStringList{kKeptOne, done}));
    }

    void settingOffGivesThePlainBehaviour() {
        m_rules.confirmCopies = false;
        const QStringList paths = threePhotos();
        m_model->setRows(groupOf(paths, {1, 2}));
        run(Command::Recycle);
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QVERIFY(!QFileInfo::exists(paths.at(1)));
        QVERIFY(!QFileInfo::exists(paths.at(2)));
        QCOMPARE(m_prompts.messages(), QStringList{kDeleted});
    }

    // "Delete this file" on the focused row.
    void focusedTwinIsKept_data() {
        QTest::addColumn<bool>("recycle");
        QTest::newRow("recycle") << true;
        QTest::newRow("delete") << false;
    }
    void focusedTwinIsKept() {
        QFETCH(bool, recycle);
        const QStringList paths = threePhotos();
        m_model->setRows(groupOf(paths, {}));
        m_model->setFocusedRow(2);
        recycle ? m_commands->RecycleFocusedFile() : m_commands->DeleteFocusedFile();
        QVERIFY(QFileInfo::exists(paths.at(2)));
        QVERIFY(!m_model->isManaged(2));
        QCOMPARE(m_prompts.messages(), QStringList{kKeptOne});
        // Its true copy goes.
        m_model->setFocusedRow(1);
        recycle ? m_commands->RecycleFocusedFile() : m_commands->DeleteFocusedFile();
        QVERIFY(!QFileInfo::exists(paths.at(1)));
        QCOMPARE(m_prompts.lastMessage(), recycle ? kRecycled : kDeleted);
        // Again on the handled row: its file is gone, and the message says the delete failed.
        recycle ? m_commands->RecycleFocusedFile() : m_commands->DeleteFocusedFile();
        QCOMPARE(m_prompts.lastMessage(),
                 QStringLiteral("Unable to delete the selected file. Please make sure the file is "
                                "not write protected!"));
    }

    // Rows as an Exact scan leaves them; then a file is edited in place (a
    // tag written into it) or left alone.
    void editedAfterTheScan_data() {
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("keepStamp");
        QTest::addColumn<bool>("removed");
        QTest::newRow("sampled scan, edited") << false << true << false << false;
        QTest::newRow("exact scan, edited") << true << true << false << false;
        QTest::newRow("exact scan, untouched") << true << false << false << true;
        // Length and time as scanned: the scan's reading of every byte is trusted.
        QTest::newRow("exact scan, edited with its time put back") << true << true << true << true;
        QTest::newRow("sampled scan, edited with its time put back")
            << false << true << true << false;
    }
    void editedAfterTheScan() {
        QFETCH(bool, exact);
        QFETCH(bool, edit);
        QFETCH(bool, keepStamp);
        QFETCH(bool, removed);
        const QByteArray photo = TestTree::bytes(kPhotoBytes);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a/IMG.JPG"), photo);
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b/IMG.JPG"), photo);
        setModified(b, oldTime());
        std::vector<ResultRow> rows = groupOf({a, b}, {1});
        for (ResultRow& r : rows) {
            r.everyByteCompared = exact;
            r.modifiedNs = modifiedNsOf(r.fullPath);
        }
        m_model->setRows(std::move(rows));
        if (edit) {
            QFile f(b);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(100));
            QVERIFY(f.write("rating=5", 8) == 8);
            f.close();
            if (keepStamp)
                setModified(b, oldTime());
        }
        run(Command::Delete);
        QCOMPARE(!QFileInfo::exists(b), removed);
        QCOMPARE(m_prompts.messages(), removed ? QStringList{kDeleted} : QStringList{kKeptOne});
    }

    // Every member checked: the first one in grid order stays, whatever the setting.
    void everyMemberCheckedKeepsTheFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("command");
        QTest::newRow("confirming, recycle") << true << int(Command::Recycle);
        QTest::newRow("not confirming, delete") << false << int(Command::Delete);
        QTest::newRow("not confirming, move") << false << int(Command::Move);
    }
    void everyMemberCheckedKeepsTheFirst() {
        QFETCH(bool, confirm);
        QFETCH(int, command);
        m_rules.confirmCopies = confirm;
        const QByteArray photo = TestTree::bytes(5000, 3);
        QStringList paths;
        for (const char* folder : {"x", "y", "z"})
            paths << TestTree::writeFile(m_root + QLatin1String(folder), QStringLiteral("P.JPG"),
                                         photo);
        // A second group with a member already managed: its unmanaged one is the last.
        paths << TestTree::writeFile(m_root, QStringLiteral("w/Q.JPG"), photo.left(10));
        paths << TestTree::writeFile(m_root, QStringLiteral("v/Q.JPG"), photo.left(10));
        std::vector<ResultRow> rows = groupOf(paths, {0, 1, 2, 3, 4});
        rows[3].group = rows[4].group = 2;
        rows[3].managed = true;
        m_model->setRows(std::move(rows));
        run(Command(command));
        QVERIFY(QFileInfo::exists(paths.at(0)));
        QVERIFY(!m_model->isManaged(0));
        QVERIFY(!QFileInfo::exists(paths.at(1)));
        QVERIFY(!QFileInfo::exists(paths.at(2)));
        QVERIFY(QFileInfo::exists(paths.at(4)));
        QVERIFY(!m_model->isManaged(4));
        QCOMPARE(m_prompts.messages().value(0),
                 QStringLiteral("2 files were kept because no identical copy of them stays."));
    }

    // Files below a protected folder are refused by every removing and renaming command.
    void protectedFileIsRefused() {
        const QStringList paths = threePhotos(); // a/, b/, c/
        m_rules.setProtected(m_root + QStringLiteral("b"), true);
        std::vector<ResultRow> rows = groupOf(paths, {1});
        // Checked before the folder was protected: the command looks again.
        m_model->setRows(std::move(rows));
        run(Command::Delete);
        QVERIFY(QFileInfo::exists(paths.at(1)));
        QVERIFY(m_prompts.messages().isEmpty());
        run(Command::Move);
        QVERIFY(QFileInfo::exists(paths.at(1)));
        m_model->setFocusedRow(1);
        m_commands->DeleteFocusedFile();
        QVERIFY(QFileInfo::exists(paths.at(1)));
        QCOMPARE(m_prompts.lastMessage(), kProtected);
        QCOMPARE(m_commands->renameYes(QStringLiteral("IMG"), QStringLiteral("Renamed")),
                 FileCommands::RenameResult::Failed);
        QVERIFY(QFileInfo::exists(paths.at(1)));
        QCOMPARE(m_prompts.lastMessage(), kProtected);
        QVERIFY(!m_model->isManaged(1));
    }

    // The copy that should stay is gone or is no longer a file when the check reads it.
    void copyGoneOrReplacedBeforeTheCheck_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("copy removed") << QStringLiteral("remove");
        QTest::newRow("copy replaced by a FIFO") << QStringLiteral("fifo");
        QTest::newRow("removed file replaced by a FIFO") << QStringLiteral("fifo-removed");
        QTest::newRow("copy replaced by a folder") << QStringLiteral("folder");
    }
    void copyGoneOrReplacedBeforeTheCheck() {
        QFETCH(QString, change);
        const QByteArray photo = TestTree::bytes(kPhotoBytes);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a/IMG.JPG"), photo);
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b/IMG.JPG"), photo);
        m_model->setRows(groupOf({a, b}, {1}));
        const QString changed = change == QLatin1String("fifo-removed") ? b : a;
        QVERIFY(QFile::remove(changed));
        if (change.startsWith(QLatin1String("fifo")))
            QCOMPARE(::mkfifo(QFile::encodeName(changed).constData(), 0600), 0);
        else if (change == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(changed));
        // In a child with an alarm: a read that waits on the FIFO fails the test instead of
        // hanging.
        const int code = runInChild([this] {
            run(Command::Delete);
            return m_prompts.messages() == QStringList{kKeptOne} ? 0 : 1;
        });
        QCOMPARE(code, 0);
        QVERIFY(QFileInfo::exists(b) || change == QLatin1String("fifo-removed"));
        if (change != QLatin1String("fifo-removed"))
            QCOMPARE(readAll(b), photo);
    }

    // The bytes are compared in full, in bounded chunks, with progress and a
    // yield after each; a file that differs only at its last byte is kept.
    void comparisonReadsEveryChunk_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("lastByteDiffers");
        QTest::newRow("3.5 MiB, equal") << qsizetype(3 * 1048576 + 524288) << false;
        QTest::newRow("3.5 MiB, last byte differs") << qsizetype(3 * 1048576 + 524288) << true;
        QTest::newRow("exactly one chunk, equal") << qsizetype(1048576) << false;
        QTest::newRow("empty") << qsizetype(0) << false;
    }
    void comparisonReadsEveryChunk() {
        QFETCH(qsizetype, size);
        QFETCH(bool, lastByteDiffers);
        QByteArray photo = TestTree::bytes(size, 9);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), photo);
        if (lastByteDiffers)
            photo[size - 1] = char(photo.at(size - 1) + 1);
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), photo);
        std::vector<char> bufferA;
        std::vector<char> bufferB;
        QList<qint64> done;
        NoYield yield;
        const bool same =
            SameFileBytes(a, b, bufferA, bufferB, yield, [&done](qint64 d, qint64) { done << d; });
        QCOMPARE(same, !lastByteDiffers);
        QVERIFY(bufferA.size() <= size_t(1) << 20); // bounded, whatever the file's length
        if (!lastByteDiffers) {
            QCOMPARE(done.isEmpty() ? qint64(0) : done.last(), qint64(size));
            QCOMPARE(yield.calls(), qint64(done.size()));
        }
    }

    // A file that changes length while the two are compared is no copy: one
    // cut short under the comparison's feet, or by less than a page, or grown.
    void fileChangingLengthDuringTheComparison_data() {
        QTest::addColumn<bool>("changeCopy"); // else the file to be removed
        QTest::addColumn<qint64>("change");   // bytes added (negative: cut)
        QTest::addColumn<bool>("same");
        QTest::newRow("untouched") << true << qint64(0) << true;
        QTest::newRow("copy cut to half") << true << -qint64(kLongPhotoBytes / 2) << false;
        QTest::newRow("removed file cut to half") << false << -qint64(kLongPhotoBytes / 2) << false;
        QTest::newRow("copy cut by a few zero bytes") << true << qint64(-16) << false;
        QTest::newRow("removed file grown by a byte") << false << qint64(1) << false;
    }
    void fileChangingLengthDuringTheComparison() {
        QFETCH(bool, changeCopy);
        QFETCH(qint64, change);
        QFETCH(bool, same);
        // Ends in zeros, so that a cut within the last page leaves the bytes alike.
        QByteArray photo = TestTree::bytes(kLongPhotoBytes, 4);
        std::fill(photo.end() - 64, photo.end(), '\0');
        const QString removed = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), photo);
        const QString copy = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), photo);
        const QString changed = changeCopy ? copy : removed;
        std::vector<char> bufferA;
        std::vector<char> bufferB;
        NoYield yield;
        bool changedOnce = false;
        const bool answer =
            SameFileBytes(removed, copy, bufferA, bufferB, yield, [&](qint64, qint64) {
                if (changedOnce || change == 0)
                    return;
                changedOnce = true;
                QFile f(changed);
                if (change < 0)
                    QVERIFY(f.resize(kLongPhotoBytes + change));
                else
                    QVERIFY(f.open(QIODevice::Append) &&
                            f.write(QByteArray(change, 'x')) == change);
            });
        QCOMPARE(answer, same);
        QCOMPARE(changedOnce, change != 0);
    }

    // Stop during the comparison: no answer of "same" for bytes not compared,
    // and no chunk compared after the stop.
    void stopEndsTheComparison() {
        const QByteArray photo = TestTree::bytes(kLongPhotoBytes, 5);
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), photo);
        const QString b = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), photo);
        class StopAtFirstYield final : public Yield {
        public:
            void operator()() override { requestStop(); }
        } yield;
        std::vector<char> bufferA;
        std::vector<char> bufferB;
        QList<qint64> done;
        QVERIFY(!SameFileBytes(a, b, bufferA, bufferB, yield,
                               [&done](qint64 d, qint64) { done << d; }));
        QCOMPARE(done, QList<qint64>{qint64(1) << 20});
    }

    // After a similar-photo search the members differ in bytes: the photo that
    // stays is enough while both are as the search saw them.
    void similarPhotoStays_data() {
        QTest::addColumn<QString>("change"); // what happens to the kept photo after the search
        QTest::addColumn<bool>("removed");
        QTest::newRow("untouched") << QString() << true;
        QTest::newRow("edited after the search") << QStringLiteral("edit") << false;
        QTest::newRow("gone") << QStringLiteral("remove") << false;
        QTest::newRow("a hard link of the other") << QStringLiteral("link") << false;
    }
    void similarPhotoStays() {
        QFETCH(QString, change);
        QFETCH(bool, removed);
        const QString a =
            TestTree::writeFile(m_root, QStringLiteral("a/IMG.JPG"), TestTree::bytes(kPhotoBytes));
        const QString b =
            TestTree::writeFile(m_root, QStringLiteral("b/IMG-small.JPG"), TestTree::bytes(5000));
        if (change == QLatin1String("link")) {
            QVERIFY(QFile::remove(a));
            QCOMPARE(::link(QFile::encodeName(b).constData(), QFile::encodeName(a).constData()), 0);
        }
        std::vector<ResultRow> rows = groupOf({a, b}, {1});
        rows[0].similarityPercent = 100;
        rows[1].similarityPercent = 94;
        for (ResultRow& r : rows) {
            r.modifiedNs = modifiedNsOf(r.fullPath);
            r.size = QFileInfo(r.fullPath).size();
        }
        m_model->setRows(std::move(rows));
        if (change == QLatin1String("edit")) {
            QFile f(a);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write("rating=5", 8) == 8);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(a));
        }
        run(Command::Delete);
        QCOMPARE(!QFileInfo::exists(b), removed);
        QCOMPARE(m_prompts.messages(), removed ? QStringList{kDeleted} : QStringList{kKeptOne});
    }

    // One file reached by two names is no copy of itself.
    void hardLinkIsNoCopy() {
        const QString a = TestTree::writeFile(m_root, QStringLiteral("a.jpg"), "photo");
        const QString b = m_root + QStringLiteral("b.jpg");
        QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
        std::vector<char> bufferA;
        std::vector<char> bufferB;
        NoYield yield;
        QVERIFY(!SameFileBytes(a, b, bufferA, bufferB, yield));
    }

private:
    QStringList threePhotos() {
        const QByteArray photo = TestTree::bytes(kPhotoBytes);
        return {TestTree::writeFile(m_root, QStringLiteral("a/IMG.JPG"), photo),
                TestTree::writeFile(m_root, QStringLiteral("b/IMG.JPG"), photo),
                TestTree::writeFile(m_root, QStringLiteral("c/IMG.JPG"), oneByteChanged(photo))};
    }
    // One group of these files, in this order.
    static std::vector<ResultRow> groupOf(const QStringList& paths, const QList<int>& checked) {
        std::vector<ResultRow> rows = rowsFor(paths, checked);
        for (ResultRow& r : rows)
            r.group = 1;
        return rows;
    }
    void run(Command command) {
        switch (command) {
        case Command::Recycle:
            m_commands->RecycleCheckedFiles();
            break;
        case Command::Delete:
            m_commands->DeleteCheckedFiles();
            break;
        case Command::Move:
            m_commands->MoveCheckedFilesTo(m_target);
            break;
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_target;
    std::unique_ptr<ResultsModel> m_model;
    RecordingDisplay m_display;
    RecordingGate m_gate;
    ScriptedPrompts m_prompts;
    NoYield m_yield;
    CleanupRules m_rules;
    std::unique_ptr<FileCommands> m_commands;
};

QTEST_GUILESS_MAIN(TestSafeCleanup)
#include "TestSafeCleanup.moc"
