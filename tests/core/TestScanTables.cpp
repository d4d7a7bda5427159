/*
 * Checks the fixed-capacity scan tables held in ScanData. A last index of -1 marks an empty table,
 * and each append moves it on by one. resetTables empties every table and also sets the group
 * counter in state back to -1. A full table refuses further appends. File sizes must hold values
 * beyond 32 bits.
 */
#include "core/ScanTables.h"

#include <QTest>

class TestScanTables : public QObject {
    Q_OBJECT
private slots:
    // A fresh ScanData must start with all tables empty and with the capacities given here.
    void emptyTablesHaveLastIndexMinusOne() {
        ScanData data;
        QCOMPARE(data.intLastFileIndex(), -1);
        QCOMPARE(data.intLastDuplicateIndex(), -1);
        QCOMPARE(data.intLastSearchFolder(), -1);
        QCOMPARE(data.intLastExcludeFolder(), -1);
        QCOMPARE(data.state.intLastGroup, -1);
        QCOMPARE(data.FileTable.capacity(), 900002);
        QCOMPARE(data.SearchFolderTable.capacity(), 102);
    }

    // After two file appends the last index is 1, because the index counts from 0.
    void appendAdvancesLastIndexAndResetEmptiesAll() {
        ScanData data;
        data.FileTable.append({QStringLiteral("/a/x.jpg"), 5});
        data.FileTable.append({QStringLiteral("/a/y.jpg"), 7});
        data.DuplicateTable.append({QStringLiteral("/a/x.jpg"), 5, 0});
        data.SearchFolderTable.append({QStringLiteral("/a/"), true});
        data.ExcludeFolderTable.append({QStringLiteral("/a/b/"), true});
        data.state.intLastGroup = 0;
        QCOMPARE(data.intLastFileIndex(), 1);
        QCOMPARE(data.FileTable[1].strPath, QStringLiteral("/a/y.jpg"));
        QCOMPARE(data.intLastDuplicateIndex(), 0);

        data.resetTables();
        QCOMPARE(data.intLastFileIndex(), -1);
        QCOMPARE(data.intLastDuplicateIndex(), -1);
        QCOMPARE(data.intLastSearchFolder(), -1);
        QCOMPARE(data.intLastExcludeFolder(), -1);
        QCOMPARE(data.state.intLastGroup, -1);
    }

    // All 102 appends succeed, filling indices 0 to 101. The 103rd returns false and leaves the
    // last index at 101.
    void fullTableRefusesMore() {
        ScanTable<FolderEntry> table(kFolderTableCapacity);
        for (int i = 0; i < 102; ++i)
            QVERIFY(table.append({QString::number(i), true}));
        QVERIFY(!table.append({QStringLiteral("103"), true}));
        QCOMPARE(table.lastIndex(), 101);
    }

    // 16777216 is 2^24, so sizes just above it must stay distinct. Also, 3 * 1024 * 1024 * 1024 =
    // 3221225472 is larger than a signed 32-bit int can hold.
    void sizesAboveSixteenMebibytesStayDistinct() {
        FileRecord a{QStringLiteral("/a"), 16777216};
        FileRecord b{QStringLiteral("/b"), 16777217};
        QVERIFY(a.size != b.size);
        FileRecord big{QStringLiteral("/c"), qint64(3) * 1024 * 1024 * 1024};
        QCOMPARE(big.size, qint64(3221225472));
    }
};

QTEST_GUILESS_MAIN(TestScanTables)
#include "TestScanTables.moc"
