/*
 * Checks the path helpers against fixed strings and a real temporary folder. The helpers are split
 * into folder, file name, extension and base name, driven by a table of rows. Folders are
 * normalised to end in a slash. Path comparison follows the platform's case rule. QtTest runs
 * every private slot, and for helpers it first calls helpers_data, then runs helpers once per row,
 * with QFETCH reading that row's columns by name.
 */
#include "core/PathHelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestPathHelpers : public QObject {
    Q_OBJECT
private slots:
    // The column names and order here must match the QFETCH calls in helpers, or the fetch fails
    // at run time.
    void helpers_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("base");
        QTest::newRow("plain") << "/Photos/a.jpg"
                               << "/Photos/"
                               << "a.jpg"
                               << ".jpg"
                               << "a";
        QTest::newRow("bare name") << "a.jpg"
                                   << ""
                                   << ""
                                   << ".jpg"
                                   << "a";
        QTest::newRow("no dot") << "/Photos/readme"
                                << "/Photos/"
                                << "readme"
                                << "./Photos/readme"
                                << "readme";
        // Only the last dot splits the name, so the base keeps ".tar".
        QTest::newRow("two dots") << "x.tar.gz"
                                  << ""
                                  << ""
                                  << ".gz"
                                  << "x.tar";
        // A dot in the folder does not count: the extension is taken after the last dot of the
        // file name.
        QTest::newRow("dot in folder") << "/Ph.otos/a.b.jpg"
                                       << "/Ph.otos/"
                                       << "a.b.jpg"
                                       << ".jpg"
                                       << "a.b";
        // No case folding: ".JPG" and "IMG_0001" come back exactly as written.
        QTest::newRow("case kept") << "/P/IMG_0001.JPG"
                                   << "/P/"
                                   << "IMG_0001.JPG"
                                   << ".JPG"
                                   << "IMG_0001";
    }
    void helpers() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, base);
        QCOMPARE(GetFolderPath(path), folder);
        QCOMPARE(GetFileName(path), name);
        QCOMPARE(GetExtension(path), extension);
        QCOMPARE(GetBaseName(path), base);
    }

    // A trailing slash is added only when missing, and an empty path becomes the root "/".
    void normaliseFolderPath() {
        QCOMPARE(NormaliseFolderPath(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
        QCOMPARE(NormaliseFolderPath(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
        QCOMPARE(NormaliseFolderPath(QStringLiteral("/")), QStringLiteral("/"));
        QCOMPARE(NormaliseFolderPath(QString()), QStringLiteral("/"));
    }

    // On Windows, equality ignores case; elsewhere it is case-sensitive and ComparablePath returns
    // the path unchanged.
    void comparisonFollowsTheFileSystemCaseRule() {
        QVERIFY(PathsEqual(QStringLiteral("/a/B/"), QStringLiteral("/a/B/")));
        QVERIFY(PathStartsWith(QStringLiteral("/p/a/x/"), QStringLiteral("/p/a/")));
        QVERIFY(!PathStartsWith(QStringLiteral("/p/ab/"), QStringLiteral("/p/a/")));
#ifdef Q_OS_WIN
        QVERIFY(PathsEqual(QStringLiteral("C:\\A\\"), QStringLiteral("c:\\a\\")));
#else
        QVERIFY(!PathsEqual(QStringLiteral("/a/B/"), QStringLiteral("/a/b/")));
        QCOMPARE(ComparablePath(QStringLiteral("/Mixed/Case")), QStringLiteral("/Mixed/Case"));
#endif
    }

    // The temporary folder and the file in it are removed when dir goes out of scope at the end of
    // the slot.
    void existence() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.jpg"));
        QFile f(file);
        // The file has to exist on disk before FileExists is asked, so it is created empty and
        // closed at once.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(FileExists(file));
        // FileExists is true for a folder path as well, while FolderExists is false for a plain
        // file.
        QVERIFY(FileExists(NormaliseFolderPath(dir.path())));
        QVERIFY(FolderExists(NormaliseFolderPath(dir.path())));
        QVERIFY(!FolderExists(file));
        QVERIFY(!FileExists(dir.filePath(QStringLiteral("missing.jpg"))));
        QVERIFY(!FileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "TestPathHelpers.moc"
