/*
 * Qt Test cases for removing handled rows from the grid. After the rows marked managed are taken
 * out, a group left with fewer than two rows goes as a whole. The remaining rows lose their
 * managed flag, keep their check marks and are recoloured by their new position. A second clearing
 * changes nothing. MarkResolvedGroups is checked on its own: it marks resolved groups without
 * removing anything.
 */
#include "Step3Fixture.h"

#include <QTest>

class TestResolvedClearing : public QObject {
    Q_OBJECT
private slots:
    // Row numbers index the built grid, where groups follow each other in order. For example, with
    // sizes {2, 3} rows 0-1 are group 0 and rows 2-4 are group 1.
    void clearingCases_data() {
        QTest::addColumn<QList<int>>("sizes");   // files per group, groups 0, 1, ...
        QTest::addColumn<QList<int>>("handled"); // rows marked managed before clearing
        QTest::addColumn<QStringList>("remaining");

        QTest::newRow("group of three, one handled, keeps two")
            << QList<int>{3} << QList<int>{1}
            << QStringList{QStringLiteral("/p/g0/f0.jpg"), QStringLiteral("/p/g0/f2.jpg")};
        QTest::newRow("group of two, one handled, loses both")
            << QList<int>{2, 2} << QList<int>{0}
            << QStringList{QStringLiteral("/p/g1/f0.jpg"), QStringLiteral("/p/g1/f1.jpg")};
        // Rows 2 and 3 are both files of group 1, so that group disappears and group 0 stays
        // whole.
        QTest::newRow("every file handled")
            << QList<int>{2, 2} << QList<int>{2, 3}
            << QStringList{QStringLiteral("/p/g0/f0.jpg"), QStringLiteral("/p/g0/f1.jpg")};
        // Row 1 leaves group 0 with one file, and rows 2 and 3 leave group 1 with one file, so
        // nothing remains.
        QTest::newRow("every group resolved")
            << QList<int>{2, 3} << QList<int>{1, 2, 3} << QStringList{};
        QTest::newRow("nothing handled")
            << QList<int>{2, 2} << QList<int>{}
            << QStringList{QStringLiteral("/p/g0/f0.jpg"), QStringLiteral("/p/g0/f1.jpg"),
                           QStringLiteral("/p/g1/f0.jpg"), QStringLiteral("/p/g1/f1.jpg")};
    }
    void clearingCases() {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, handled);
        QFETCH(QStringList, remaining);
        Step3Fixture f;
        for (int g = 0; g < sizes.size(); ++g) {
            for (int i = 0; i < sizes[g]; ++i)
                f.addDuplicate(QStringLiteral("/p/g%1/f%2.jpg").arg(g).arg(i), 100, g);
        }
        f.build();
        for (int row : handled)
            f.model.setManaged(row);
        f.clearing.ClearResolvedDuplicates();

        QStringList expected;
        for (const QString& p : remaining)
            expected << Step3Fixture::nat(p);
        QCOMPARE(f.paths(), expected);
        for (int i = 0; i < f.model.count(); ++i)
            QVERIFY(!f.model.isManaged(i));
        QVERIFY(
            f.display.status().contains(QStringLiteral("Duplicates: %1;").arg(remaining.size())));

        // A second run changes nothing.
        const QStringList before = f.paths();
        QList<bool> checks, colours;
        for (int i = 0; i < f.model.count(); ++i) {
            checks << f.model.isChecked(i);
            colours << f.model.row(i).blue;
        }
        f.clearing.ClearResolvedDuplicates();
        QCOMPARE(f.paths(), before);
        for (int i = 0; i < f.model.count(); ++i) {
            QCOMPARE(f.model.isChecked(i), checks[i]);
            QCOMPARE(f.model.row(i).blue, colours[i]);
        }
    }

    void remainingGroupsAlternateByPosition() {
        Step3Fixture f;
        f.addGroups(6, 2);
        f.build();
        // Groups 1, 3 and 4 lose one file each and with it the group.
        for (int row : {2, 6, 9})
            f.model.setManaged(row);
        f.clearing.ClearResolvedDuplicates();
        // The remaining rows keep their group numbers 0, 2 and 5.
        QCOMPARE(f.groups(), (QList<qint32>{0, 0, 2, 2, 5, 5}));
        // The colours follow position, not group number: taken by number, groups 0 and 2 would
        // both be white. Here the second remaining group is blue.
        const QList<bool> blue = {false, false, true, true, false, false};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.model.row(i).blue, blue[i]);
    }

    void checkStatesOfRemainingRowsAreKept() {
        Step3Fixture f;
        f.addGroups(1, 3);
        // The build leaves row 0 unchecked and rows 1 and 2 checked. Row 2 is then cleared,
        // leaving a group of two whose checked row keeps its mark.
        f.build(); // rows 1 and 2 checked
        f.model.setManaged(2);
        f.clearing.ClearResolvedDuplicates();
        QCOMPARE(f.model.count(), 2);
        QVERIFY(!f.model.isChecked(0));
        QVERIFY(f.model.isChecked(1));
    }

    void markingLeavesGroupsWithTwoUnmanagedRows() {
        Step3Fixture f;
        f.addGroups(2, 3);
        f.build();
        f.model.setManaged(0); // group 0 keeps two unmanaged rows
        f.model.setManaged(3);
        f.model.setManaged(5); // group 1 keeps one: resolved
        // Marking only flags the last unmanaged row of a resolved group (row 4 here) and removes
        // nothing. Group 0, which still has two unmanaged rows, is left alone.
        f.clearing.MarkResolvedGroups();
        QVERIFY(!f.model.isManaged(1));
        QVERIFY(!f.model.isManaged(2));
        QVERIFY(f.model.isManaged(4));
    }
};

QTEST_GUILESS_MAIN(TestResolvedClearing)
#include "TestResolvedClearing.moc"
