/*
 * Tests that the step-3 selection logic picks which member of each duplicate group stays
 * unchecked, honours protected folders and managed rows, and writes the status line with counts
 * and sizes. Each test fills the fixture's scan table, builds the grid, and then drives
 * f.selection and f.model while reading f.display. Keep rules come from CleanupRules, which is
 * attached to f.context.cleanup before the build. Sizes in the status line are bytes divided by
 * 1024, shown with two decimals.
 */
#include "Step3Fixture.h"

#include "settings/CleanupRules.h"

#include <QTest>

namespace {

// Two groups: group 0 with 3 files of 1000 bytes, group 1 with 2 files of 2000 bytes.
void fiveRows(Step3Fixture& f) {
    // After this call the three files of group 0 have 1000 bytes each, giving 3000 of the 7000
    // bytes the tests expect.
    f.addGroups(1, 3);
    f.addDuplicate(QStringLiteral("/p/g1/f0.jpg"), 2000, 1);
    f.addDuplicate(QStringLiteral("/p/g1/f1.jpg"), 2000, 1);
    f.build();
}

// One group whose member to keep differs per rule, in grid order:
// 0 the first row, 1 the shortest path, 2 the longest, 3 the oldest, 4 the newest.
void fiveCandidates(Step3Fixture& f) {
    // Path lengths are 19, 11, 31, 13 and 14 characters, and modification times are 500, 400, 300,
    // 100 and 900, so each rule selects a different row out of 0 to 4.
    const struct {
        const char* path;
        qint64 modified;
    } members[] = {{"/p/a/photo-0001.jpg", 500},
                   {"/p/bb/f.jpg", 400},
                   {"/p/cc/a-much-longer-file-name.jpg", 300},
                   {"/p/dd/img.jpg", 100},
                   {"/p/ee/img2.jpg", 900}};
    for (const auto& m : members)
        f.scan.DuplicateTable.append(
            {Step3Fixture::nat(QString::fromLatin1(m.path)), 1000, 0, m.modified});
    // A second group of two, kept by its first row under every rule.
    f.addDuplicate(QStringLiteral("/p/g1/f0.jpg"), 2000, 1);
    f.addDuplicate(QStringLiteral("/p/g1/f1.jpg"), 2000, 1);
}

// A group from the similar-photo search, in grid order: a.jpg the search's
// first (2016 x 1512), b.jpg and c.jpg the same pixels (c.jpg the larger
// file), d.jpg the largest file with the fewest pixels.
void similarGroup(Step3Fixture& f) {
    // Pixel counts are 3048192, 12192768, 12192768 and 750000; b.jpg and c.jpg tie, and c.jpg's
    // 2500 bytes beat b.jpg's 2000, so row 2 is the one kept.
    const struct {
        const char* path;
        qint64 size;
        qint32 percent, width, height;
    } members[] = {{"/p/s/a.jpg", 3000, 100, 2016, 1512},
                   {"/p/s/b.jpg", 2000, 97, 4032, 3024},
                   {"/p/s/c.jpg", 2500, 95, 3024, 4032},
                   {"/p/s/d.jpg", 9000, 90, 1000, 750}};
    for (const auto& m : members) {
        DuplicateRecord r{Step3Fixture::nat(QString::fromLatin1(m.path)), m.size, 0, 0};
        r.similarityPercent = m.percent;
        r.width = m.width;
        r.height = m.height;
        f.scan.DuplicateTable.append(r);
    }
}

// Lists the check state of every grid row, in row order, for comparing with an expected list.
QList<bool> checkedRows(const Step3Fixture& f) {
    QList<bool> out;
    for (int i = 0; i < f.model.count(); ++i)
        out << f.model.isChecked(i);
    return out;
}

// An empty folder argument leaves every folder unprotected.
CleanupRules rulesFor(KeepRule rule, const QString& protectedFolder) {
    CleanupRules rules;
    rules.keepRule = rule;
    if (!protectedFolder.isEmpty())
        rules.setProtected(Step3Fixture::nat(protectedFolder), true);
    return rules;
}

} // namespace

Q_DECLARE_METATYPE(KeepRule)

class TestSelectionSummary : public QObject {
    Q_OBJECT
private slots:
    void keepRules_data() {
        QTest::addColumn<KeepRule>("rule");
        QTest::addColumn<QString>("protectedFolder");
        QTest::addColumn<int>("unchecked");
        QTest::newRow("first row") << KeepRule::FirstRow << QString() << 0;
        QTest::newRow("shortest path") << KeepRule::ShortestPath << QString() << 1;
        QTest::newRow("longest path") << KeepRule::LongestPath << QString() << 2;
        QTest::newRow("oldest") << KeepRule::Oldest << QString() << 3;
        QTest::newRow("newest") << KeepRule::Newest << QString() << 4;
        // A protected member wins over every rule, and is never checked.
        QTest::newRow("newest, dd protected") << KeepRule::Newest << QStringLiteral("/p/dd") << 3;
        QTest::newRow("first row, cc protected")
            << KeepRule::FirstRow << QStringLiteral("/p/cc") << 2;
    }
    // All seven rows start checked except the row the rule keeps and row 5, which is kept as the
    // first row of the second group. With /p/cc protected under FirstRow, row 2 is kept, so row 0
    // ends up checked.
    void keepRules() {
        QFETCH(KeepRule, rule);
        QFETCH(QString, protectedFolder);
        QFETCH(int, unchecked);
        Step3Fixture f;
        CleanupRules rules = rulesFor(rule, protectedFolder);
        f.context.cleanup = &rules;
        fiveCandidates(f);
        f.build(); // ends with Select All Duplicates
        QList<bool> expected{true, true, true, true, true, false, true};
        expected[unchecked] = false;
        QCOMPARE(checkedRows(f), expected);
        for (int i = 0; i < f.model.count(); ++i)
            QCOMPARE(f.model.isLocked(i), !protectedFolder.isEmpty() && i == unchecked);
    }

    // After a similar-photo search the copy with the most pixels stays, then
    // the largest file, whatever the rule; a protected member still wins.
    void similarPhotosKeepTheMostPixels_data() {
        QTest::addColumn<KeepRule>("rule");
        QTest::addColumn<QString>("protectedFolder");
        QTest::addColumn<int>("unchecked");
        // FirstRow, Oldest and ShortestPath all keep row 2, because pixels and then file size come
        // before the rule.
        QTest::newRow("first row") << KeepRule::FirstRow << QString() << 2;
        QTest::newRow("oldest") << KeepRule::Oldest << QString() << 2;
        QTest::newRow("shortest path") << KeepRule::ShortestPath << QString() << 2;
        QTest::newRow("protected") << KeepRule::FirstRow << QStringLiteral("/p/s") << -1;
    }
    void similarPhotosKeepTheMostPixels() {
        QFETCH(KeepRule, rule);
        QFETCH(QString, protectedFolder);
        QFETCH(int, unchecked);
        Step3Fixture f;
        CleanupRules rules = rulesFor(rule, protectedFolder);
        f.context.cleanup = &rules;
        similarGroup(f);
        f.build(); // ends with Select All Duplicates
        // Row 1 is b.jpg, which shows that the grid keeps the order of the scan table.
        QCOMPARE(f.model.row(1).similarityPercent, 97);
        QList<bool> expected{true, true, true, true};
        if (unchecked >= 0)
            expected[unchecked] = false;
        else
            expected = {false, false, false, false}; // every member protected
        QCOMPARE(checkedRows(f), expected);
    }

    // Select All skips a protected row, the hand cannot check it, and
    // protecting a folder after the build unchecks its rows at once.
    void protectedRowsAreNeverChecked() {
        Step3Fixture f;
        CleanupRules rules;
        f.context.cleanup = &rules;
        fiveCandidates(f);
        f.build();
        QVERIFY(f.model.isChecked(3));
        // The trailing separator still matches /p/dd/img.jpg, and the protection only reaches the
        // grid when ApplyProtectedFolders runs.
        rules.setProtected(Step3Fixture::nat(QStringLiteral("/p/dd/")), true);
        f.selection.ApplyProtectedFolders();
        QVERIFY(f.model.isLocked(3));
        QVERIFY(!f.model.isChecked(3));
        // SelectAll checks the first rows 0 and 5 as well, but leaves locked row 3 unchecked.
        f.selection.SelectAll();
        QCOMPARE(checkedRows(f), (QList<bool>{true, true, true, false, true, true, true}));
        const QModelIndex box = f.model.index(3, ResultsModel::ColCheck);
        QVERIFY(!(f.model.flags(box) & Qt::ItemIsUserCheckable));
        QVERIFY(!f.model.setData(box, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!f.model.isChecked(3));
        // Unprotected again: an ordinary row.
        rules.setProtected(Step3Fixture::nat(QStringLiteral("/p/dd/")), false);
        f.selection.ApplyProtectedFolders();
        // Once the protection is lifted and reapplied, the box accepts a user check again.
        QVERIFY(f.model.setData(box, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(f.model.isChecked(3));
    }

    void statusLineOnAnEmptyGrid() {
        Step3Fixture f;
        f.totalFiles = QStringLiteral("0");
        // With zero rows, every count and size in the line shows zero and sizes are written as
        // bytes.
        f.selection.ShowStep3Summary();
        QCOMPARE(f.display.status(),
                 QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 0;     Duplicates: "
                                "0;     Disk Space Used: 0 bytes;     Selected: 0 / 0    ( 0 "
                                "bytes ) "));
    }

    void statusLineOnAFilledGrid() {
        Step3Fixture f;
        fiveRows(f); // after the build: rows 1, 2 and 4 are selected
        // 7000 bytes over all five rows is 6.84 KB, and rows 1, 2 and 4 hold 1000 + 1000 + 2000 =
        // 4000 bytes, which is 3.91 KB.
        QCOMPARE(f.display.status(),
                 QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 1250;     "
                                "Duplicates: 5;     Disk Space Used: 6.84 KB;     Selected: 3 / "
                                "5    ( 3.91 KB ) "));
        QCOMPARE(f.selection.GetRowCountText(), QStringLiteral("5"));
        QCOMPARE(f.selection.GetSelectionText(), QStringLiteral("3 / 5"));
        QCOMPARE(f.selection.GetSelectedSize(), qint64(4000));
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(7000));
    }

    void commandsOnAnEmptyGridDoNothing() {
        Step3Fixture f;
        f.selection.SelectAll();
        f.selection.SelectNone();
        f.selection.SelectAllDuplicates();
        // No command touches the status line when the grid is empty.
        QVERIFY(f.display.statusLines.isEmpty());
        QCOMPARE(f.selection.GetSelectedCount(), 0);
        QCOMPARE(f.selection.GetSelectedSize(), qint64(0));
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(0));
    }

    // SelectAll checks managed rows too, but the count and size only include unmanaged rows 0, 2
    // and 4.
    void selectAllCountsOnlyUnmanagedRows() {
        Step3Fixture f;
        fiveRows(f);
        f.model.setManaged(1);
        f.model.setManaged(3);
        f.selection.SelectAll();
        for (int i = 0; i < 5; ++i)
            QVERIFY(f.model.isChecked(i)); // managed rows too
        QCOMPARE(f.selection.GetSelectedCount(), 3);
        QCOMPARE(f.selection.GetSelectedSize(), qint64(1000 + 1000 + 2000));
        QVERIFY(f.display.status().contains(QStringLiteral("Selected: 3 / 5")));
        f.selection.SelectNone();
        for (int i = 0; i < 5; ++i)
            QVERIFY(!f.model.isChecked(i));
        QVERIFY(f.display.status().contains(QStringLiteral("Selected: 0 / 5")));
    }

    void selectAllDuplicatesSkipsManagedFirstRows_data() {
        QTest::addColumn<QList<int>>("managed");
        QTest::addColumn<QList<bool>>("checked");
        QTest::addColumn<int>("selected");
        // On fresh rows, the first row of each group (rows 0 and 3) is left unchecked.
        QTest::newRow("fresh") << QList<int>{} << QList<bool>{false, true, true, false, true} << 3;
        // When row 0 is managed it still ends up checked and row 1 is kept instead; only rows 2
        // and 4 count, so the total is 2.
        QTest::newRow("first row managed")
            << QList<int>{0} << QList<bool>{true, false, true, false, true} << 2;
        // When both rows of group 1 are managed, the group keeps none of them, and only rows 1 and
        // 2 count.
        QTest::newRow("whole group managed")
            << QList<int>{3, 4} << QList<bool>{false, true, true, true, true} << 2;
    }
    void selectAllDuplicatesSkipsManagedFirstRows() {
        QFETCH(QList<int>, managed);
        QFETCH(QList<bool>, checked);
        QFETCH(int, selected);
        Step3Fixture f;
        fiveRows(f);
        for (int row : managed)
            f.model.setManaged(row);
        f.selection.SelectAllDuplicates();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.model.isChecked(i), checked[i]);
        QCOMPARE(f.selection.GetSelectedCount(), selected);
    }

    void diskSpaceUsedDropsOnlyWhenFilesAreHandled() {
        Step3Fixture f;
        fiveRows(f);
        f.selection.SelectNone();
        // Unchecking every row leaves disk space used unchanged; it only falls by row 4's 2000
        // bytes once that row is managed.
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(7000));
        f.model.setManaged(4);
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(5000));
    }

    void aUserToggleChangesCountAndSizeByOneFile() {
        Step3Fixture f;
        fiveRows(f);
        const qint32 before = f.selection.GetSelectedCount();
        const qint64 sizeBefore = f.selection.GetSelectedSize();
        // Row 3 is the unchecked first row of group 1, so checking it adds one file and its 2000
        // bytes.
        QVERIFY(f.model.setData(f.model.index(3, ResultsModel::ColCheck), Qt::Checked,
                                Qt::CheckStateRole));
        QCOMPARE(f.selection.GetSelectedCount(), before + 1);
        QCOMPARE(f.selection.GetSelectedSize(), sizeBefore + 2000);
    }
};

QTEST_GUILESS_MAIN(TestSelectionSummary)
#include "TestSelectionSummary.moc"
