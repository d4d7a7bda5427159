/*
 * Checks the rules a FolderList applies when folders are picked or typed into a search or exclude
 * list, and how it removes and matches rows. Each rules row gives a kind, the rows already there,
 * an input, and the expected message and rows. $T stands for a fresh temporary folder holding A/B,
 * AB and file.txt. Picked rows gain a trailing separator and are refused as duplicates or past 100
 * rows, and exclude lists also refuse a folder under a listed one. Typed rows must also name an
 * existing absolute folder, with ~ read as the home folder passed in.
 */
#include "scope/FolderList.h"

#include "TestTree.h"

#include <QTemporaryDir>
#include <QTest>

// Lets the Kind enum serve as a QTest data column.
Q_DECLARE_METATYPE(FolderList::Kind)

namespace {

// "$T" in a table stands for the test's temporary folder.
QString expand(const QString& s, const QString& root) {
    // Replaces every $T, so tables can be written before the temporary folder exists.
    QString out = s;
    return out.replace(QStringLiteral("$T"), root);
}

QStringList expand(const QStringList& list, const QString& root) {
    QStringList out;
    for (const QString& s : list)
        out << expand(s, root);
    return out;
}

// Builds n distinct rows under $T that are never created, since picked folders are accepted
// without an existence check.
QStringList manyRows(int n) {
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QStringLiteral("$T/f%1/").arg(i);
    return rows;
}

} // namespace

class TestFolderList : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void removeRowsFromLastToFirst();
    void isInSearchListIsExact();

private:
    using Kind = FolderList::Kind;
};

void TestFolderList::rules_data() {
    QTest::addColumn<FolderList::Kind>("kind");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("after");

    // An empty message means no prompt was raised.
    const QString none;
    const QString full = FolderList::kMaximumReached;
    const QString dup = FolderList::kAlreadyInList;
    const QString parent = FolderList::kCoveredByParent;
    const QString missing = FolderList::kPathNotFound;
    const Kind S = Kind::Search;
    const Kind E = Kind::Exclude;

    // Picked folders.
    QTest::newRow("pick: separator appended")
        << S << QStringList{} << false << QStringLiteral("$T/A") << none
        << QStringList{QStringLiteral("$T/A/")};
    // / already ends in a separator, so none is appended.
    QTest::newRow("pick: root keeps one separator")
        << S << QStringList{} << false << QStringLiteral("/") << none
        << QStringList{QStringLiteral("/")};
    QTest::newRow("pick: appended at the end")
        << S << QStringList{QStringLiteral("$T/B/")} << false << QStringLiteral("$T/A") << none
        << QStringList{QStringLiteral("$T/B/"), QStringLiteral("$T/A/")};
    QTest::newRow("pick: duplicate")
        << S << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("$T/A") << dup
        << QStringList{QStringLiteral("$T/A/")};
    QTest::newRow("pick: duplicate with separator")
        << E << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("$T/A/") << dup
        << QStringList{QStringLiteral("$T/A/")};
#ifndef Q_OS_WIN
    // Outside Windows the comparison is case-sensitive, so a/ and A/ are separate rows.
    QTest::newRow("pick: other case is another folder here")
        << S << QStringList{QStringLiteral("$T/a/")} << false << QStringLiteral("$T/A") << none
        << QStringList{QStringLiteral("$T/a/"), QStringLiteral("$T/A/")};
#endif
    // An empty pick is a cancelled dialog: nothing is added and no message is given.
    QTest::newRow("pick: cancelled")
        << S << QStringList{QStringLiteral("/")} << false << QStringLiteral("") << none
        << QStringList{QStringLiteral("/")};
    // The limit is 100 rows: the 100th is accepted and the 101st refused.
    QTest::newRow("pick: 100th accepted")
        << S << manyRows(99) << false << QStringLiteral("$T/A") << none
        << manyRows(99) + QStringList{QStringLiteral("$T/A/")};
    QTest::newRow("pick: 101st refused")
        << E << manyRows(100) << false << "$T/A" << full << manyRows(100);
    // The parent rule matches whole path parts: $T/A/B is under $T/A/, but $T/AB in the next row
    // is not.
    QTest::newRow("exclude: covered by parent")
        << E << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("$T/A/B") << parent
        << QStringList{QStringLiteral("$T/A/")};
    QTest::newRow("exclude: sibling with longer name")
        << E << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("$T/AB") << none
        << QStringList{QStringLiteral("$T/A/"), QStringLiteral("$T/AB/")};
    // A parent added after its child is accepted and the child row stays.
    QTest::newRow("exclude: parent after its child")
        << E << QStringList{QStringLiteral("$T/A/B/")} << false << QStringLiteral("$T/A") << none
        << QStringList{QStringLiteral("$T/A/B/"), QStringLiteral("$T/A/")};
    QTest::newRow("exclude: root after a folder")
        << E << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("/") << none
        << QStringList{QStringLiteral("$T/A/"), QStringLiteral("/")};
    QTest::newRow("exclude: anything under the root")
        << E << QStringList{QStringLiteral("/")} << false << QStringLiteral("$T/A") << parent
        << QStringList{QStringLiteral("/")};
    QTest::newRow("search: no parent rule")
        << S << QStringList{QStringLiteral("$T/A/")} << false << QStringLiteral("$T/A/B") << none
        << QStringList{QStringLiteral("$T/A/"), QStringLiteral("$T/A/B/")};

    // Typed folders (search list).
    QTest::newRow("type: existing folder") << S << QStringList{} << true << QStringLiteral("$T/A")
                                           << none << QStringList{QStringLiteral("$T/A/")};
    QTest::newRow("type: with separator") << S << QStringList{} << true << QStringLiteral("$T/A/B/")
                                          << none << QStringList{QStringLiteral("$T/A/B/")};
    // addTyped's second argument serves as the home folder, here the temporary folder, so ~
    // becomes $T/.
    QTest::newRow("type: home folder") << S << QStringList{} << true << QStringLiteral("~") << none
                                       << QStringList{QStringLiteral("$T/")};
    QTest::newRow("type: under the home folder")
        << S << QStringList{} << true << QStringLiteral("~/A") << none
        << QStringList{QStringLiteral("$T/A/")};
    QTest::newRow("type: duplicate")
        << S << QStringList{QStringLiteral("$T/A/")} << true << QStringLiteral("$T/A") << dup
        << QStringList{QStringLiteral("$T/A/")};
    // Every refused typed input gets the same not-found message, whether it is empty, relative,
    // the placeholder text, a file or a missing folder.
    QTest::newRow("type: placeholder")
        << S << QStringList{} << true << FolderList::kPlaceholder << missing << QStringList{};
    QTest::newRow("type: empty") << S << QStringList{} << true << "" << missing << QStringList{};
    QTest::newRow("type: relative")
        << S << QStringList{} << true << "A" << missing << QStringList{};
    QTest::newRow("type: leading space")
        << S << QStringList{} << true << " $T/A" << missing << QStringList{};
    QTest::newRow("type: tilde user")
        << S << QStringList{} << true << "~A" << missing << QStringList{};
    QTest::newRow("type: missing folder")
        << S << QStringList{} << true << "$T/missing" << missing << QStringList{};
    QTest::newRow("type: a file") << S << QStringList{} << true << "$T/file.txt" << missing
                                  << QStringList{};
    // A full list is refused with the limit message even though $T/A exists.
    QTest::newRow("type: full list")
        << S << manyRows(100) << true << "$T/A" << full << manyRows(100);
}

void TestFolderList::rules() {
    QFETCH(FolderList::Kind, kind);
    QFETCH(QStringList, before);
    QFETCH(bool, typed);
    QFETCH(QString, input);
    QFETCH(QString, message);
    QFETCH(QStringList, after);

    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("A/B")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("AB")));
    TestTree::writeFile(root, QStringLiteral("file.txt"), "x");

    FolderList list(kind);
    // Set-up rows must all be accepted, so each before list is valid on its own.
    for (const QString& row : expand(before, root))
        QVERIFY(list.addPicked(row).added);

    const FolderList::Outcome outcome =
        typed ? list.addTyped(expand(input, root), root) : list.addPicked(expand(input, root));
    QCOMPARE(outcome.message, message);
    QCOMPARE(list.rows(), expand(after, root));
    // The added flag must agree with whether the row count grew.
    QCOMPARE(outcome.added, list.count() > before.size());
}

void TestFolderList::removeRowsFromLastToFirst() {
    FolderList list(Kind::Search);
    for (const char* p : {"/a", "/b", "/c", "/d", "/e"})
        list.addPicked(QString::fromLatin1(p));
    // The result matches removing the original rows 0, 3 and 4, so one removal does not shift the
    // others. The repeated 3 counts once and 9, past the end, is ignored.
    list.removeRows({3, 0, 3, 4, 9});
    QCOMPARE(list.rows(), (QStringList{QStringLiteral("/b/"), QStringLiteral("/c/")}));
    list.removeRows({});
    QCOMPARE(list.count(), 2);
}

void TestFolderList::isInSearchListIsExact() {
    FolderList list(Kind::Search);
    list.addPicked(QStringLiteral("/Photos"));
    // Matching is exact: the stored row matches, but another case or a missing trailing separator
    // does not.
    QVERIFY(list.IsInSearchList(QStringLiteral("/Photos/")));
    QVERIFY(!list.IsInSearchList(QStringLiteral("/photos/")));
    QVERIFY(!list.IsInSearchList(QStringLiteral("/Photos")));
}

QTEST_GUILESS_MAIN(TestFolderList)
#include "TestFolderList.moc"
