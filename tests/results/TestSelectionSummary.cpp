#include "Step3Fixture.h"

#include <QTest>

namespace {

// Two groups: group 0 with 3 files of 1000 bytes, group 1 with 2 files of 2000 bytes.
void fiveRows(Step3Fixture& f) {
    f.addGroups(1, 3);
    f.addDuplicate(QStringLiteral("/p/g1/f0.jpg"), 2000, 1);
    f.addDuplicate(QStringLiteral("/p/g1/f1.jpg"), 2000, 1);
    f.build();
}

} // namespace

class TestSelectionSummary : public QObject {
    Q_OBJECT
private slots:
    void statusLineOnAnEmptyGrid() {
        Step3Fixture f;
        f.totalFiles = QStringLiteral("0");
        f.selection.ShowStep3Summary();
        QCOMPARE(f.display.status(),
                 QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 0;     Duplicates: "
                                "0;     Disk Space Used: 0 bytes;     Selected: 0 / 0    ( 0 "
                                "bytes ) "));
    }

    void statusLineOnAFilledGrid() {
        Step3Fixture f;
        fiveRows(f); // after the build: rows 1, 2 and 4 are selected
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
        QVERIFY(f.display.statusLines.isEmpty());
        QCOMPARE(f.selection.GetSelectedCount(), 0);
        QCOMPARE(f.selection.GetSelectedSize(), qint64(0));
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(0));
    }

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
        QTest::newRow("fresh") << QList<int>{} << QList<bool>{false, true, true, false, true} << 3;
        QTest::newRow("first row managed")
            << QList<int>{0} << QList<bool>{true, false, true, false, true} << 2;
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
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(7000));
        f.model.setManaged(4);
        QCOMPARE(f.selection.GetDiskSpaceUsed(), qint64(5000));
    }

    void aUserToggleChangesCountAndSizeByOneFile() {
        Step3Fixture f;
        fiveRows(f);
        const qint32 before = f.selection.GetSelectedCount();
        const qint64 sizeBefore = f.selection.GetSelectedSize();
        QVERIFY(f.model.setData(f.model.index(3, ResultsModel::ColCheck), Qt::Checked,
                                Qt::CheckStateRole));
        QCOMPARE(f.selection.GetSelectedCount(), before + 1);
        QCOMPARE(f.selection.GetSelectedSize(), sizeBefore + 2000);
    }
};

QTEST_GUILESS_MAIN(TestSelectionSummary)
#include "TestSelectionSummary.moc"
