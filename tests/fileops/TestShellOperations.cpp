/*
 * Tests the file operations (recycle to trash, restore, permanent delete, copy, move, rename, free
 * target names) on real files in a fresh temporary folder for each test. Each test writes its
 * files with the TestTree helpers, calls one operation and then checks the bytes, the modification
 * time and what is left on disk. Where an operation needs a process-wide change, such as a
 * file-size limit, a tmpfs mount in its own namespace, refused file times or a thread swapping
 * names, it runs inside runInChild. The child reports a small integer where 0 means success, and
 * kChildSetupRefused turns into a skip where mounting is not allowed. The trash tests require
 * XDG_DATA_HOME so that the trash they fill and empty belongs to the test.
 */
#include "ChildProcess.h"
#include "FileOpsFixtures.h"
#include "TestTree.h"
#include "core/PathHelpers.h"
#include "core/Yield.h"
#include "fileops/ShellOperations.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <sys/stat.h>
#include <thread>

class TestShellOperations : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before every test function. Replacing m_dir destroys the previous
    // QTemporaryDir, which removes its folder, so no test sees another test's files.
    void init() {
        // QTemporaryDir replaces the XXXXXX with random characters, so each test gets a new folder
        // under the test home.
        m_dir = std::make_unique<QTemporaryDir>(testHome() + QStringLiteral("/shellops-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // The trailing slash lets the tests append bare names such as "a b.jpg" to m_root.
        m_root = m_dir->path() + QLatin1Char('/');
    }

    // A name with a space checks that the trashed file keeps its name unchanged, and that the info
    // file is that name plus ".trashinfo".
    void recycleMovesIntoTheTestsTrash() {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY2(!xdg.isEmpty(), "the test must have its own data folder, and so its own trash");
        // cleanPath on both sides keeps a trailing slash or a doubled separator from failing the
        // comparison.
        QCOMPARE(QDir::cleanPath(data), QDir::cleanPath(xdg));
        const QString path = TestTree::writeFile(m_root, QStringLiteral("a b.jpg"), "photo");
        QVERIFY(RecycleFile(path));
        QVERIFY(!QFileInfo::exists(path));
        const QString trashed = data + QStringLiteral("/Trash/files/a b.jpg");
        QVERIFY2(QFileInfo::exists(trashed), qPrintable(trashed));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/info/a b.jpg.trashinfo")));
        // Removes both trash entries this test made, so they are not left in the shared test
        // trash.
        QFile::remove(trashed);
        QFile::remove(data + QStringLiteral("/Trash/info/a b.jpg.trashinfo"));
    }

    void recycleCreatesAMissingDataFolder() {
        // Qt would otherwise "trash" into ./files of the working directory.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Removes the whole data folder, so RecycleFile has to create the trash folders itself.
        QDir(data).removeRecursively();
        const QString path = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), "photo");
        QVERIFY(RecycleFile(path));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/b.jpg")));
        // Nothing may appear under the working directory, where the comment above says Qt would
        // otherwise put the file.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/files/b.jpg")));
    }

    // A file system full to the last byte (simulated by a file-size limit of
    // 0): Qt moves the file and leaves an empty info file. The file must come
    // back whole and the call fail, with no broken entry left in the trash.
    void recycleWithoutRoomForTheTrashInfoPutsTheFileBack() {
        // Never the user's own trash: the test empties it.
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Starts with no trash at all, so the emptiness checks below see only what this call left
        // behind.
        QDir(data + QStringLiteral("/Trash")).removeRecursively();
        const QByteArray content = TestTree::bytes(4000);
        const QString path = TestTree::writeFile(m_root, QStringLiteral("full.jpg"), content);
        // Runs in a child process so that the file-size limit never applies to the test process
        // itself.
        const int code = runInChild([&] {
            // Ignoring the file-size signal makes an oversized write fail with an error instead of
            // killing the child.
            IgnoreFileSizeLimitSignal();
            // With a limit of 0, any write that would grow a file fails, including the write of
            // the info file.
            if (!limitFileSize(0))
                return kChildSetupRefused;
            // The child returns 1 if RecycleFile claimed success, so the expected result is 0.
            return RecycleFile(path) ? 1 : 0;
        });
        QCOMPARE(code, 0);
        QCOMPARE(readAll(path), content);
        // Hidden is included so that a hidden leftover in either trash folder also counts as a
        // broken entry.
        QVERIFY(QDir(data + QStringLiteral("/Trash/files"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
        QVERIFY(QDir(data + QStringLiteral("/Trash/info"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
        // With room again the same file goes to the trash with a restorable entry.
        QVERIFY(RecycleFile(path));
        // After the second, successful call the info file must exist and be readable.
        QFile info(data + QStringLiteral("/Trash/info/full.jpg.trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        // The Path line holds the absolute path percent-encoded with '/' left as is. The newlines
        // on both sides make the match cover a whole line.
        QVERIFY(info.readAll().contains(QByteArray(
            "\nPath=" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + '\n')));
    }

    // The same on a real full disk: a photo on a small tmpfs (mounted in a
    // child's own namespace) filled to the last byte goes to that volume's own
    // trash, where no info file can be written.
    void recycleOnAFullVolumePutsTheFileBack() {
        // 6000 bytes fit on the 128 KiB tmpfs with room to spare until the filler below takes the
        // rest.
        const QByteArray content = TestTree::bytes(6000);
        const QString small = m_root + QStringLiteral("small");
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("small")));
        const QString path = small + QStringLiteral("/IMG.JPG");
        // Each failing step returns its own code from 1 to 6, so a failed QCOMPARE shows which
        // step went wrong.
        const int code = runInChild([&] {
            if (!mountSmallTmpfs(small, 128 * 1024))
                return kChildSetupRefused;
            if (TestTree::writeFile(small, QStringLiteral("IMG.JPG"), content).isEmpty())
                return 1;
            QFile filler(small + QStringLiteral("/filler"));
            // Unbuffered makes every write reach the file system at once, so the loop below stops
            // at the first short write.
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return 2;
            const QByteArray block(4096, 'x');
            // Writes 4096-byte blocks until one is written only in part or not at all, which
            // leaves the volume full to the last byte.
            while (filler.write(block) == block.size()) {
            }
            filler.close();
            // On the full volume the recycle must fail, so success returns 3.
            if (RecycleFile(path))
                return 3;
            if (readAll(path) != content)
                return 4;
            // No entry is left behind in any trash of the volume.
            QDirIterator it(small, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString name = QFileInfo(it.next()).fileName();
                if (name != QLatin1String("IMG.JPG") && name != QLatin1String("filler"))
                    return 5;
            }
            // With room again the photo goes to the trash.
            QFile::remove(small + QStringLiteral("/filler"));
            // Once the filler is removed there is room again, and the photo must leave its place.
            return RecycleFile(path) && !QFileInfo::exists(path) ? 0 : 6;
        });
        // A child that could not mount reports kChildSetupRefused, and the test is skipped rather
        // than failed.
        if (code == kChildSetupRefused)
            QSKIP("mounting a tmpfs is not permitted here");
        QCOMPARE(code, 0);
    }

    // The trash in the home folder, the photo's folder on another file system
    // (a small tmpfs mounted in a child's own namespace): the file is copied
    // back with its bytes and modification time, never over a file now there.
    void restoreAcrossFileSystemsCopiesBack() {
        // Never the user's own trash: the test empties it.
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Starts from an empty trash so that the info file checked below can only come from this
        // recycle.
        QDir(data + QStringLiteral("/Trash")).removeRecursively();
        const QByteArray content = TestTree::bytes(70000, 3);
        const QString path = TestTree::writeFile(m_root, QStringLiteral("home/IMG.JPG"), content);
        // An old modification time lets the restore check tell a kept time from a fresh one.
        setModified(path, oldTime());
        QString pathInTrash;
        // RecycleFile reports where the file landed, and that is the path the restore calls below
        // take.
        QVERIFY(RecycleFile(path, &pathInTrash));
        QVERIFY(pathInTrash.startsWith(data));
        const QString info = data + QStringLiteral("/Trash/info/IMG.JPG.trashinfo");
        QVERIFY(QFileInfo::exists(info));
        const QString other = m_root + QStringLiteral("other");
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("other")));
        const int code = runInChild([&] {
            // The tmpfs puts the target folder on another file system than the trash, so restoring
            // cannot rename and must copy.
            if (!mountSmallTmpfs(other, 1024 * 1024))
                return kChildSetupRefused;
            const QString inTheWay =
                TestTree::writeFile(other, QStringLiteral("IMG.JPG"), "newcomer");
            // A file already at the restore target must make the restore report InTheWay.
            if (RestoreFromTrash(pathInTrash, inTheWay) != RestoreResult::InTheWay)
                return 1;
            // After that refusal both the newcomer and the trashed copy must still hold their own
            // bytes.
            if (readAll(inTheWay) != "newcomer" || readAll(pathInTrash) != content)
                return 2;
            const QString target = other + QStringLiteral("/back.jpg");
            if (RestoreFromTrash(pathInTrash, target) != RestoreResult::Restored)
                return 3;
            // The copied-back file must keep both the bytes and the old modification time set
            // before recycling.
            if (readAll(target) != content || QFileInfo(target).lastModified() != oldTime())
                return 4;
            // A successful restore removes both the file in the trash and its info file.
            if (QFileInfo::exists(pathInTrash) || QFileInfo::exists(info))
                return 5;
            // A second restore of the same trashed path finds nothing and must report NotInTrash.
            return RestoreFromTrash(pathInTrash, target) == RestoreResult::NotInTrash ? 0 : 6;
        });
        if (code == kChildSetupRefused)
            QSKIP("mounting a tmpfs is not permitted here");
        QCOMPARE(code, 0);
    }

    void recycleOfAMissingFileFails() {
        // Both a missing file and an empty path must fail.
        QVERIFY(!RecycleFile(m_root + QStringLiteral("gone.jpg")));
        QVERIFY(!RecycleFile(QString()));
    }

    void deletePermanently() {
        const QString path = TestTree::writeFile(m_root, QStringLiteral("c.jpg"), "x");
        QVERIFY(DeleteFilePermanently(path));
        QVERIFY(!QFileInfo::exists(path));
        // Deleting the same path a second time fails because the file is gone.
        QVERIFY(!DeleteFilePermanently(path));
    }

    void deleteOfAWriteProtectedFileFails() {
        const QString path = TestTree::writeFile(m_root, QStringLiteral("ro.jpg"), "x");
        // After setReadOnly, both deletion functions must refuse and leave the file in place.
        setReadOnly(path);
        QVERIFY(!DeleteFilePermanently(path));
        QVERIFY(!DeleteSourceFile(path));
        QVERIFY(QFileInfo::exists(path));
    }

    void deleteRefusesAFolder() {
        QDir(m_root).mkdir(QStringLiteral("sub"));
        // Only files are deleted, so a folder path fails and the folder remains.
        QVERIFY(!DeleteFilePermanently(m_root + QStringLiteral("sub")));
        QVERIFY(QFileInfo(m_root + QStringLiteral("sub")).isDir());
    }

    void copyKeepsContentAndModificationTime() {
        // 3 MiB plus 17 bytes, so the length is not a multiple of any power-of-two block size.
        const QByteArray content = TestTree::bytes(3 * 1024 * 1024 + 17);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), content);
        setModified(source, oldTime());
        const QString target = m_root + QStringLiteral("t.jpg");
        QVERIFY(ShellCopyFile(source, target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QFileInfo(target).lastModified(), oldTime());
        // A copy leaves the source where it was.
        QVERIFY(QFileInfo::exists(source));
    }

    void copyNeverOverwrites() {
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), "new");
        const QString target = TestTree::writeFile(m_root, QStringLiteral("t.jpg"), "old");
        // The target already exists, so the copy fails and the target keeps its old bytes.
        QVERIFY(!ShellCopyFile(source, target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        // An empty target path fails.
        QVERIFY(!ShellCopyFile(source, QString()));
        QVERIFY(
            !ShellCopyFile(m_root + QStringLiteral("gone.jpg"), m_root + QStringLiteral("u.jpg")));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("u.jpg")));
    }

    // What the scan collected may have been replaced since by something that
    // is not a photo: it is not read, nothing is written, nothing is removed.
    void copyAndMoveTakeOnlyARegularFile_data() {
        // Ten rows: each of the five kinds, once for copy and once for move, named like "move,
        // dangling link".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("move");
        for (const bool move : {false, true}) {
            const char* verb = move ? "move" : "copy";
            for (const char* kind :
                 {"fifo", "link to a photo", "link to a fifo", "dangling link", "folder"})
                QTest::addRow("%s, %s", verb, kind) << QString::fromLatin1(kind) << move;
        }
    }
    void copyAndMoveTakeOnlyARegularFile() {
        QFETCH(QString, kind);
        QFETCH(bool, move);
        const QByteArray other = TestTree::bytes(2000, 7);
        const QString otherPhoto = TestTree::writeFile(m_root, QStringLiteral("other.jpg"), other);
        const QString fifo = m_root + QStringLiteral("pipe");
        // The FIFO is made for every row, because the "link to a fifo" row points at it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString source = m_root + QStringLiteral("IMG.JPG");
        // IMG.JPG becomes the kind named in the row; the last branch covers "folder".
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        else if (kind == QLatin1String("link to a photo"))
            QVERIFY(QFile::link(otherPhoto, source));
        else if (kind == QLatin1String("link to a fifo"))
            QVERIFY(QFile::link(fifo, source));
        else if (kind == QLatin1String("dangling link"))
            QVERIFY(QFile::link(m_root + QStringLiteral("gone.jpg"), source));
        else
            QVERIFY(QDir(m_root).mkdir(QStringLiteral("IMG.JPG")));
        // Records whether the source was a link and where it pointed, to compare once the
        // operation is done.
        const QFileInfo before(source);
        QDir(m_root).mkdir(QStringLiteral("target"));
        const QString target = m_root + QStringLiteral("target/IMG.JPG");

        // In the child, a refused move (Failed) and a refused copy (false) both return 0.
        const int code = runInChild([&] {
            if (move)
                return ShellMoveFile(source, target) == MoveResult::Failed ? 0 : 1;
            return ShellCopyFile(source, target) ? 1 : 0;
        });
        QCOMPARE(code, 0);
        QVERIFY(!QFileInfo::exists(target));
        const QFileInfo after(source);
        // exists() is false for a dangling link, so the source counts as present if it is still a
        // link.
        QVERIFY(after.exists() || after.isSymLink());
        QCOMPARE(after.isSymLink(), before.isSymLink());
        // A link must still be a link and still point at the same place.
        QCOMPARE(after.symLinkTarget(), before.symLinkTarget());
        // The photo a link pointed to must keep its bytes, even after a move.
        QCOMPARE(readAll(otherPhoto), other);
    }

    // The name alternates between a photo and a FIFO while copies run, so
    // that a check by name followed by an open would sooner or later open the
    // FIFO and wait for a writer for ever. Every copy must end: a copy of the
    // photo, or a refusal.
    void copyNeverWaitsOnAFifoSwappedIn() {
        const QByteArray content = TestTree::bytes(512);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("IMG.JPG"), content);
        const QString fifo = m_root + QStringLiteral("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The encoded names are taken before the thread starts, so the swapper works only with raw
        // byte paths.
        const QByteArray a = QFile::encodeName(source);
        const QByteArray b = QFile::encodeName(fifo);
        const int code = runInChild(
            [&] {
                std::atomic<bool> done{false};
                std::thread swapper([&] {
                    // Each state lasts a varying while, so that every phase of a copy meets a swap.
                    for (unsigned n = 1; !done; n = n * 1103515245u + 12345u) {
                        ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(),
                                    RENAME_EXCHANGE);
                        // volatile keeps the empty counting loop from being removed by the
                        // compiler.
                        volatile unsigned sink = 0;
                        for (unsigned spin = (n >> 16) % 4096; spin > 0; --spin)
                            sink = sink + 1;
                    }
                });
                int copies = 0;
                int refusals = 0;
                const QString target = m_root + QStringLiteral("copy.jpg");
                // Stops once there are 100 copies and 100 refusals, or after 200000 tries. The
                // loop ends when both counts reach 100, so more of one kind does not stop it.
                for (int i = 0; i < 200000 && (copies < 100 || refusals < 100); ++i) {
                    if (!ShellCopyFile(source, target)) {
                        ++refusals;
                        continue;
                    }
                    ++copies;
                    // A finished copy must hold the whole photo and never anything read from the
                    // FIFO.
                    if (readAll(target) != content)
                        return 2;
                    // The copy is removed, because a later copy onto an existing target would be
                    // refused and counted wrongly.
                    QFile::remove(target);
                }
                done = true;
                swapper.join();
                // Returns 3 if the tries ran out before both outcomes had been seen 100 times
                // each.
                return copies >= 100 && refusals >= 100 ? 0 : 3;
            },
            120);
        QCOMPARE(code, 0);
    }

    // A file-size limit below the photo's size: the write fails with EFBIG
    // instead of SIGXFSZ ending the program, and the partial copy is removed.
    void copyBeyondTheFileSizeLimitFailsAndLeavesNoTarget_data() {
        QTest::addColumn<bool>("move");
        // The same two rows serve the full-disk and refused-time tests below.
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void copyBeyondTheFileSizeLimitFailsAndLeavesNoTarget() {
        QFETCH(bool, move);
        // 3 MiB is well over the 64 KiB limit set in the child.
        const QByteArray content = TestTree::bytes(3 * 1024 * 1024 + 5);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("big.jpg"), content);
        const QString target = m_root + QStringLiteral("t.jpg");
        const int code = runInChild([&] {
            // Without this, writing past the limit would end the child with a signal, and the code
            // would not be 0.
            IgnoreFileSizeLimitSignal();
            if (!limitFileSize(64 * 1024))
                return kChildSetupRefused;
            if (move)
                return ShellMoveFile(source, target) == MoveResult::Failed ? 0 : 1;
            return ShellCopyFile(source, target) ? 1 : 0;
        });
        QCOMPARE(code, 0); // not 128 + SIGXFSZ
        // No partial target may remain, whether copying or moving.
        QVERIFY(!QFileInfo::exists(target));
        // The source keeps all its bytes, even when a move failed.
        QCOMPARE(readAll(source), content);
    }

    // A real full disk: a 256 KiB tmpfs, mounted in a child's own namespace.
    void copyOntoAFullDiskFailsAndLeavesNoTarget_data() {
        copyBeyondTheFileSizeLimitFailsAndLeavesNoTarget_data();
    }
    void copyOntoAFullDiskFailsAndLeavesNoTarget() {
        QFETCH(bool, move);
        // 1 MiB cannot fit on the 256 KiB tmpfs.
        const QByteArray content = TestTree::bytes(1024 * 1024);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("big.jpg"), content);
        const QString small = m_root + QStringLiteral("small");
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("small")));
        const QString target = small + QStringLiteral("/t.jpg");
        const int code = runInChild([&] {
            if (!mountSmallTmpfs(small, 256 * 1024))
                return kChildSetupRefused;
            const bool failed = move ? ShellMoveFile(source, target) == MoveResult::Failed
                                     : !ShellCopyFile(source, target);
            if (!failed)
                return 1;
            if (QFileInfo::exists(target))
                return 2;
            // What fits still copies: the failure was the lack of room.
            const QString fits = TestTree::writeFile(m_root, QStringLiteral("fits.jpg"), "x");
            return ShellCopyFile(fits, small + QStringLiteral("/fits.jpg")) ? 0 : 3;
        });
        if (code == kChildSetupRefused)
            QSKIP("mounting a tmpfs is not permitted here");
        QCOMPARE(code, 0);
        QCOMPARE(readAll(source), content);
    }

    // Some network and foreign file systems refuse to set a file's times: the
    // copy is kept and says so.
    void copyIsKeptWhenTheModificationTimeIsRefused_data() {
        copyBeyondTheFileSizeLimitFailsAndLeavesNoTarget_data();
    }
    void copyIsKeptWhenTheModificationTimeIsRefused() {
        QFETCH(bool, move);
        const QByteArray content = TestTree::bytes(70000);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), content);
        setModified(source, oldTime());
        const QString target = m_root + QStringLiteral("t.jpg");
        const int code = runInChild([&] {
            // When refusing file times cannot be set up, the child reports kChildSetupRefused, and
            // the QCOMPARE below fails.
            if (!refuseSettingFileTimes())
                return kChildSetupRefused;
            CopyNotes notes;
            const bool ok = move ? ShellMoveFile(source, target, &notes) == MoveResult::Moved
                                 : ShellCopyFile(source, target, &notes);
            // Success requires the operation to succeed and the notes to report that the time was
            // not kept.
            return ok && !notes.modificationTimeKept ? 0 : 1;
        });
        QCOMPARE(code, 0);
        QCOMPARE(readAll(target), content);
        // The copy keeps its bytes but not the old modification time.
        QVERIFY(QFileInfo(target).lastModified() != oldTime());
        // The source stays only for a copy.
        QCOMPARE(QFileInfo::exists(source), !move);
        // Where the time can be set, the notes say it was kept.
        CopyNotes notes;
        // In the parent nothing refuses file times, so the same call reports the time as kept.
        QVERIFY(ShellCopyFile(target, m_root + QStringLiteral("u.jpg"), &notes));
        QVERIFY(notes.modificationTimeKept);
    }

    void moveKeepsContentAndModificationTimeAndRemovesTheSource() {
        // 2 MiB plus 3 bytes, so the moved content also ends in a short final chunk.
        const QByteArray content = TestTree::bytes(2 * 1024 * 1024 + 3);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), content);
        setModified(source, oldTime());
        const QString target = m_root + QStringLiteral("t.jpg");
        CopyNotes notes;
        QCOMPARE(ShellMoveFile(source, target, &notes), MoveResult::Moved);
        QVERIFY(notes.modificationTimeKept);
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(readAll(target), content);
        QCOMPARE(QFileInfo(target).lastModified(), oldTime());
    }

    void renameStaysInTheFolderAndNeverOverwrites_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
        // Only a plain new name in the same folder succeeds. The other rows cover an existing
        // name, leaving the folder, going into a subfolder, "." and "..", and the file's own name.
        QTest::newRow("plain") << QStringLiteral("Beach.JPG") << true;
        QTest::newRow("existing") << QStringLiteral("other.JPG") << false;
        QTest::newRow("up a folder") << QStringLiteral("../x.JPG") << false;
        QTest::newRow("into a subfolder") << QStringLiteral("sub/x.JPG") << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("same") << QStringLiteral("IMG.JPG") << false;
    }
    void renameStaysInTheFolderAndNeverOverwrites() {
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        // The subfolder exists, so "sub/x.JPG" fails because it leaves the folder, not because the
        // folder is missing.
        QDir(m_root).mkdir(QStringLiteral("sub"));
        const QString source = TestTree::writeFile(m_root, QStringLiteral("IMG.JPG"), "img");
        TestTree::writeFile(m_root, QStringLiteral("other.JPG"), "other");
        QCOMPARE(ShellRenameFile(source, m_root + newName), ok);
        // The source is gone only when the rename succeeded.
        QCOMPARE(QFileInfo::exists(source), !ok);
        // The "../x.JPG" row must not create anything one level above the test folder.
        QCOMPARE(QFileInfo::exists(m_dir->path() + QStringLiteral("/../x.JPG")), false);
        QFile other(m_root + QStringLiteral("other.JPG"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        // other.JPG keeps its bytes in every row, including the row that tries to rename onto it.
        QCOMPARE(other.readAll(), QByteArray("other"));
    }

    void uniqueTargetNameOfAFreePathTriesNoCounter() {
        NoYield yield;
        const QString wanted = m_root + QStringLiteral("IMG.JPG");
        QCOMPARE(UniqueTargetName(wanted, yield), wanted);
        // No counter is tried for a free path, so the yield is never called.
        QCOMPARE(yield.calls(), 0);
    }

    void uniqueTargetNameSkipsTakenCounters() {
        NoYield yield;
        TestTree::writeFile(m_root, QStringLiteral("IMG.JPG"), "a");
        TestTree::writeFile(m_root, QStringLiteral("IMG(1).JPG"), "b");
        QCOMPARE(UniqueTargetName(m_root + QStringLiteral("IMG.JPG"), yield),
                 m_root + QStringLiteral("IMG(2).JPG"));
        // IMG(1) is taken and IMG(2) is free, so the yield is called once. The count matches one
        // call per counter found taken, with the counter placed before the extension.
        QCOMPARE(yield.calls(), 1);
        // A counter already in the name is not parsed.
        QCOMPARE(UniqueTargetName(m_root + QStringLiteral("IMG(1).JPG"), yield),
                 m_root + QStringLiteral("IMG(1)(1).JPG"));
    }

    void uniqueTargetNameGivesUpAfterTheLastCounter() {
        NoYield yield;
        TestTree::writeFile(m_root, QStringLiteral("P.JPG"), "a");
        for (int n = 1; n <= kMaxTargetCounter; ++n)
            QFile(m_root + QStringLiteral("P(%1).JPG").arg(n)).open(QIODevice::WriteOnly);
        // With every counter taken, UniqueTargetName returns an empty string after one yield per
        // taken counter.
        QCOMPARE(UniqueTargetName(m_root + QStringLiteral("P.JPG"), yield), QString());
        QCOMPARE(yield.calls(), kMaxTargetCounter);
    }

private:
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        // A file that cannot be opened yields "<missing>", so a comparison with the expected bytes
        // fails instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Holds the temporary folder for the current test; replacing it in init removes the previous
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The test folder's path with a trailing '/'.
    QString m_root;
};

// QTEST_GUILESS_MAIN runs all the private slots with a QCoreApplication, and the moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestShellOperations)
#include "TestShellOperations.moc"
