#include "FileOpsFixtures.h"
#include "TestTree.h"
#include "core/Yield.h"
#include "fileops/PathHelpers.h"
#include "fileops/ShellOperations.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>

class TestShellOperations : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>(testHome() + QStringLiteral("/shellops-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path() + QLatin1Char('/');
    }

    void recycleMovesIntoTheTestsTrash() {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY2(!xdg.isEmpty(), "the test must have its own data folder, and so its own trash");
        QCOMPARE(QDir::cleanPath(data), QDir::cleanPath(xdg));
        const QString path = TestTree::writeFile(m_root, QStringLiteral("a b.jpg"), "photo");
        QVERIFY(RecycleFile(path));
        QVERIFY(!QFileInfo::exists(path));
        const QString trashed = data + QStringLiteral("/Trash/files/a b.jpg");
        QVERIFY2(QFileInfo::exists(trashed), qPrintable(trashed));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/info/a b.jpg.trashinfo")));
        QFile::remove(trashed);
        QFile::remove(data + QStringLiteral("/Trash/info/a b.jpg.trashinfo"));
    }

    void recycleCreatesAMissingDataFolder() {
        // Qt would otherwise "trash" into ./files of the working directory.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDir(data).removeRecursively();
        const QString path = TestTree::writeFile(m_root, QStringLiteral("b.jpg"), "photo");
        QVERIFY(RecycleFile(path));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/b.jpg")));
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/files/b.jpg")));
    }

    void recycleOfAMissingFileFails() {
        QVERIFY(!RecycleFile(m_root + QStringLiteral("gone.jpg")));
        QVERIFY(!RecycleFile(QString()));
    }

    void deletePermanently() {
        const QString path = TestTree::writeFile(m_root, QStringLiteral("c.jpg"), "x");
        QVERIFY(DeleteFilePermanently(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!DeleteFilePermanently(path));
    }

    void deleteOfAWriteProtectedFileFails() {
        const QString path = TestTree::writeFile(m_root, QStringLiteral("ro.jpg"), "x");
        setReadOnly(path);
        QVERIFY(!DeleteFilePermanently(path));
        QVERIFY(!DeleteSourceFile(path));
        QVERIFY(QFileInfo::exists(path));
    }

    void deleteRefusesAFolder() {
        QDir(m_root).mkdir(QStringLiteral("sub"));
        QVERIFY(!DeleteFilePermanently(m_root + QStringLiteral("sub")));
        QVERIFY(QFileInfo(m_root + QStringLiteral("sub")).isDir());
    }

    void copyKeepsContentAndModificationTime() {
        const QByteArray content = TestTree::bytes(3 * 1024 * 1024 + 17);
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), content);
        setModified(source, oldTime());
        const QString target = m_root + QStringLiteral("t.jpg");
        QVERIFY(ShellCopyFile(source, target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QFileInfo(target).lastModified(), oldTime());
        QVERIFY(QFileInfo::exists(source));
    }

    void copyNeverOverwrites() {
        const QString source = TestTree::writeFile(m_root, QStringLiteral("s.jpg"), "new");
        const QString target = TestTree::writeFile(m_root, QStringLiteral("t.jpg"), "old");
        QVERIFY(!ShellCopyFile(source, target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QVERIFY(!ShellCopyFile(source, QString()));
        QVERIFY(
            !ShellCopyFile(m_root + QStringLiteral("gone.jpg"), m_root + QStringLiteral("u.jpg")));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("u.jpg")));
    }

    void renameStaysInTheFolderAndNeverOverwrites_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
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
        QDir(m_root).mkdir(QStringLiteral("sub"));
        const QString source = TestTree::writeFile(m_root, QStringLiteral("IMG.JPG"), "img");
        TestTree::writeFile(m_root, QStringLiteral("other.JPG"), "other");
        QCOMPARE(ShellRenameFile(source, m_root + newName), ok);
        QCOMPARE(QFileInfo::exists(source), !ok);
        QCOMPARE(QFileInfo::exists(m_dir->path() + QStringLiteral("/../x.JPG")), false);
        QFile other(m_root + QStringLiteral("other.JPG"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("other"));
    }

    void uniqueTargetNameOfAFreePathTriesNoCounter() {
        NoYield yield;
        const QString wanted = m_root + QStringLiteral("IMG.JPG");
        QCOMPARE(UniqueTargetName(wanted, yield), wanted);
        QCOMPARE(yield.calls(), 0);
    }

    void uniqueTargetNameSkipsTakenCounters() {
        NoYield yield;
        TestTree::writeFile(m_root, QStringLiteral("IMG.JPG"), "a");
        TestTree::writeFile(m_root, QStringLiteral("IMG(1).JPG"), "b");
        QCOMPARE(UniqueTargetName(m_root + QStringLiteral("IMG.JPG"), yield),
                 m_root + QStringLiteral("IMG(2).JPG"));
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
        QCOMPARE(UniqueTargetName(m_root + QStringLiteral("P.JPG"), yield), QString());
        QCOMPARE(yield.calls(), kMaxTargetCounter);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

QTEST_GUILESS_MAIN(TestShellOperations)
#include "TestShellOperations.moc"
