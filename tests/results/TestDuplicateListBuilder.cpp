/*
 * Qt Test cases for building the results grid from the scan's DuplicateTable. Each case fills a
 * Step3Fixture's table through addDuplicate or addGroups, calls build(), and then reads back what
 * the fixture recorded: the model's rows, the status lines, the progress values and the busy
 * states. The cases cover the row order, group colours, default check marks and progress text with
 * its rounding. They also cover yields under crash protection, and what is left when a stop
 * request or an exception arrives part way through the build.
 */
#include "Step3Fixture.h"

#include <QTest>
#include <stdexcept>

class TestDuplicateListBuilder : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the table's paths in DuplicateTable order, their groups and the grid order
    // expected. Within a group, a row whose folder also appears on its table neighbour is keyed by
    // folder and name; a lone row is keyed by its folder alone. In the last case "/A/" sorts
    // before "/A/b.jpg" and "/A/c.jpg", which sort before "/B/".
    void orderOfTheRows_data() {
        QTest::addColumn<QStringList>("tablePaths"); // DuplicateTable order
        QTest::addColumn<QList<int>>("tableGroups");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("folders first, same-folder neighbours by name")
            << QStringList{QStringLiteral("/C/B/x.jpg"), QStringLiteral("/C/A/z.jpg"),
                           QStringLiteral("/C/A/y.jpg")}
            << QList<int>{0, 0, 0}
            << QStringList{QStringLiteral("/C/A/y.jpg"), QStringLiteral("/C/A/z.jpg"),
                           QStringLiteral("/C/B/x.jpg")};
        // Same folder but not neighbours: both keep the folder key, table order among them.
        QTest::newRow("same folder not adjacent")
            << QStringList{QStringLiteral("/C/A/w.jpg"), QStringLiteral("/C/B/v.jpg"),
                           QStringLiteral("/C/A/u.jpg")}
            << QList<int>{0, 0, 0}
            << QStringList{QStringLiteral("/C/A/w.jpg"), QStringLiteral("/C/A/u.jpg"),
                           QStringLiteral("/C/B/v.jpg")};
        // Groups are compared as numbers: compared as text, "10" would sort before "9".
        QTest::newRow("group 10 after group 9")
            << QStringList{QStringLiteral("/g9/a.jpg"), QStringLiteral("/g9/b/a.jpg"),
                           QStringLiteral("/g10/a.jpg"), QStringLiteral("/g10/b/a.jpg")}
            << QList<int>{9, 9, 10, 10}
            << QStringList{QStringLiteral("/g9/a.jpg"), QStringLiteral("/g9/b/a.jpg"),
                           QStringLiteral("/g10/a.jpg"), QStringLiteral("/g10/b/a.jpg")};
        // Group order wins over path order: group 0 under /z comes before group 1 under /a.
        QTest::newRow("groups ascending whatever their folders")
            << QStringList{QStringLiteral("/z/a.jpg"), QStringLiteral("/z/b/a.jpg"),
                           QStringLiteral("/a/a.jpg"), QStringLiteral("/a/b/a.jpg")}
            << QList<int>{0, 0, 1, 1}
            << QStringList{QStringLiteral("/z/a.jpg"), QStringLiteral("/z/b/a.jpg"),
                           QStringLiteral("/a/a.jpg"), QStringLiteral("/a/b/a.jpg")};
        // A folder-keyed row comes before the name-keyed rows of its folder.
        QTest::newRow("folder key before refined keys of the same folder")
            << QStringList{QStringLiteral("/A/m.jpg"), QStringLiteral("/B/k.jpg"),
                           QStringLiteral("/A/c.jpg"), QStringLiteral("/A/b.jpg")}
            << QList<int>{0, 0, 0, 0}
            << QStringList{QStringLiteral("/A/m.jpg"), QStringLiteral("/A/b.jpg"),
                           QStringLiteral("/A/c.jpg"), QStringLiteral("/B/k.jpg")};
    }
    void orderOfTheRows() {
        QFETCH(QStringList, tablePaths);
        QFETCH(QList<int>, tableGroups);
        QFETCH(QStringList, expected);
        Step3Fixture f;
        // Every file gets the same size, so only the group and the path can decide the order.
        for (int i = 0; i < tablePaths.size(); ++i)
            f.addDuplicate(tablePaths[i], 100, tableGroups[i]);
        f.build();
        // The expected paths go through the same Step3Fixture::nat as the table's paths, so both
        // sides of the comparison have the same form.
        QStringList native;
        for (const QString& p : expected)
            native << Step3Fixture::nat(p);
        QCOMPARE(f.paths(), native);
    }

    // A similar search's group keeps the search's order, so that its first row
    // is the photo the others' percentages were measured against.
    void similarGroupKeepsItsReferenceFirst() {
        Step3Fixture f;
        // The records are appended to scan.DuplicateTable directly so that each can carry its own
        // similarityPercent. A path sort would put /a/small.jpg first, so getting back table order
        // shows that the group was not re-sorted.
        const QList<std::pair<QString, int>> table{{QStringLiteral("/z/original.jpg"), 100},
                                                   {QStringLiteral("/a/small.jpg"), 97},
                                                   {QStringLiteral("/m/turned.png"), 99}};
        for (const auto& [path, percent] : table) {
            DuplicateRecord r{Step3Fixture::nat(path), 100, 0};
            r.similarityPercent = percent;
            f.scan.DuplicateTable.append(r);
        }
        f.build();
        QCOMPARE(f.paths(), (QStringList{Step3Fixture::nat(QStringLiteral("/z/original.jpg")),
                                         Step3Fixture::nat(QStringLiteral("/a/small.jpg")),
                                         Step3Fixture::nat(QStringLiteral("/m/turned.png"))}));
        // The reference row keeps its 100, the value the other two rows were measured against.
        QCOMPARE(f.model.row(0).similarityPercent, 100);
    }

    void rowsCarryTheirRecordsItems() {
        Step3Fixture f;
        // 3 * 1024 * 1024 = 3145728 bytes, shown with two decimals as "3.00 MB".
        f.addDuplicate(QStringLiteral("/photos/2019/IMG_1.jpg"), 3 * 1024 * 1024, 0);
        f.addDuplicate(QStringLiteral("/photos/copy/IMG_1.jpg"), 3 * 1024 * 1024, 0);
        f.build();
        QCOMPARE(f.model.count(), 2);
        QCOMPARE(f.model.fileName(0), QStringLiteral("IMG_1.jpg"));
        // The folder text keeps its trailing separator and leaves out the file name.
        QCOMPARE(f.model.folderPath(0), Step3Fixture::nat(QStringLiteral("/photos/2019/")));
        QCOMPARE(f.model.sizeText(0), QStringLiteral("3.00 MB"));
        QCOMPARE(f.model.sizeBytes(1), qint64(3 * 1024 * 1024));
        QVERIFY(!f.model.isManaged(0));
        QVERIFY(!f.model.isManaged(1));
        // No row is focused until the user or the view picks one, so focusedRow() reports -1.
        QCOMPARE(f.model.focusedRow(), -1);
    }

    // Four groups of two rows make eight rows. The colour follows the group, so rows 0-1 and 4-5
    // are white and rows 2-3 and 6-7 are light blue.
    void groupsAlternateWhiteAndLightBlue() {
        Step3Fixture f;
        f.addGroups(4, 2);
        f.build();
        const QList<bool> expected = {false, false, true, true, false, false, true, true};
        for (int i = 0; i < f.model.count(); ++i)
            QCOMPARE(f.model.row(i).blue, expected[i]);
        // GetGroupColor takes the group key as text; this checks one even key and one odd key.
        QCOMPARE(DuplicateListBuilder::GetGroupColor(QStringLiteral("0")), QColor(Qt::white));
        QCOMPARE(DuplicateListBuilder::GetGroupColor(QStringLiteral("7")), QColor(224, 237, 255));
    }

    // Three groups of three make nine rows. Every row with i % 3 == 0, the first of its group,
    // stays unchecked, which leaves 2 checked rows per group and 6 in the selection.
    void eachGroupHasOneUncheckedRowTheFirst() {
        Step3Fixture f;
        f.addGroups(3, 3);
        f.build();
        QCOMPARE(f.model.count(), 9);
        for (int i = 0; i < f.model.count(); ++i)
            QCOMPARE(f.model.isChecked(i), i % 3 != 0);
        QCOMPARE(f.selection.GetSelectedCount(), 6);
    }

    // With no rows the per-row steps never run, so the progress text goes straight from the wait
    // text to 50% and then 100%. The summary still gets written, with totalFiles as its Original
    // Files count. The busy picture passes through "creating" and ends "hidden".
    void emptyTableGivesEmptyGridAndSummary() {
        Step3Fixture f;
        f.totalFiles = QStringLiteral("40");
        f.build();
        QCOMPARE(f.model.count(), 0);
        const QStringList expected = {
            QStringLiteral("Creating list. Please wait..."), QStringLiteral("Creating list - 50%"),
            QStringLiteral("Creating list - 100%"),
            QStringLiteral("Step 3. Manage Duplicates  -  Original Files: 40;     Duplicates: "
                           "0;     Disk Space Used: 0 bytes;     Selected: 0 / 0    ( 0 bytes ) ")};
        QCOMPARE(f.display.statusLines, expected);
        QCOMPARE(f.display.busy,
                 (QStringList{QStringLiteral("creating"), QStringLiteral("hidden")}));
    }

    void progressRunsInTwoHalvesRoundedHalfToEven() {
        Step3Fixture f;
        // The first half's steps are 50 / 7, 2 * 50 / 7, and so on. The fill's steps are k * 50 /
        // 8 + 50, for k from 1 to 8.
        f.addGroups(4, 2); // 8 rows: the first half steps by 50/7
        f.build();
        const QStringList lines = f.display.statusLines;
        QCOMPARE(lines.first(), QStringLiteral("Creating list. Please wait..."));
        // 50 / 7 * 1 = 7.14 -> 7; the fill's first step is 50 / 8 + 50 = 56.25 -> 56.
        QVERIFY(lines.contains(QStringLiteral("Creating list - 0%")));
        QVERIFY(lines.contains(QStringLiteral("Creating list - 7%")));
        QVERIFY(lines.contains(QStringLiteral("Creating list - 50%")));
        QVERIFY(lines.contains(QStringLiteral("Creating list - 56%")));
        QVERIFY(lines.contains(QStringLiteral("Creating list - 100%")));
        QVERIFY(lines.last().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
        // Whatever the rounding does, the progress bar's values may never go backwards.
        for (qsizetype i = 1; i < f.display.progressValues.size(); ++i)
            QVERIFY(f.display.progressValues[i] >= f.display.progressValues[i - 1]);
        // With 4 rows the fill's first step is 50 / 4 + 50 = 62.5, which rounds to 62.
        Step3Fixture g;
        g.addGroups(2, 2);
        g.build();
        QVERIFY(g.display.statusLines.contains(QStringLiteral("Creating list - 62%")));
        QVERIFY(!g.display.statusLines.contains(QStringLiteral("Creating list - 63%")));
    }

    // The same build is run with crash protection on and off.
    void yieldsOnlyWithCrashProtection_data() {
        QTest::addColumn<bool>("protection");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void yieldsOnlyWithCrashProtection() {
        QFETCH(bool, protection);
        Step3Fixture f;
        f.scan.state.isScanCrashProtection = protection;
        f.addGroups(2, 2);
        // CreateDuplicateList is called directly, so only the build and its own Select All
        // Duplicates reach the yield counter. Four rows over two halves make at least 8 yields
        // when protection is on, and fewer when it is off.
        f.builder.CreateDuplicateList();
        // Select All Duplicates yields on its own; only count the build's yields.
        QCOMPARE(f.yield.calls() >= 8, protection);
    }

    // The stop is requested before the build starts, so the first yield reports it. The build must
    // then give up without rows and without letting anything escape to the test, while still
    // hiding the busy picture.
    void closingTheWindowDuringTheBuildLeavesItQuietly() {
        Step3Fixture f;
        f.scan.state.isScanCrashProtection = true;
        f.addGroups(3, 2);
        f.yield.requestStop();
        f.build();
        QCOMPARE(f.model.count(), 0);
        QCOMPARE(f.display.busy.last(), QStringLiteral("hidden"));
    }

    void failureInTheFirstHalfLeavesAnEmptyGrid() {
        Step3Fixture f;
        f.addGroups(4, 2);
        // The status hook throws on the text of the first half's first step: 50 / 7 = 7.14 rounds
        // to 7. No row has reached the model yet at that point.
        f.display.onStatus = [](const QString& text) {
            if (text == QLatin1String("Creating list - 7%"))
                throw std::runtime_error("out of memory");
        };
        f.build();
        QCOMPARE(f.model.count(), 0);
        // Even after the failure the progress ends at 100 and the summary line is written. No
        // message box is shown, so the failure stays silent.
        QCOMPARE(f.display.progressValues.last(), 100.0);
        QVERIFY(f.display.status().startsWith(QStringLiteral("Step 3. Manage Duplicates")));
        QCOMPARE(f.display.busy.last(), QStringLiteral("hidden"));
        QVERIFY(f.prompts.shown.isEmpty());
    }

    void failureInTheFillKeepsTheRowsSoFarUnselected() {
        Step3Fixture f;
        f.addGroups(4, 2);
        // 4 * 50 / 8 + 50 = 75, so the throw comes while row 4 is being added and rows 1 to 3 are
        // already in the model.
        f.display.onStatus = [](const QString& text) {
            if (text == QLatin1String("Creating list - 75%")) // row 4 of 8
                throw std::runtime_error("out of memory");
        };
        f.build();
        QCOMPARE(f.model.count(), 3);
        // Select All Duplicates did not run.
        for (int i = 0; i < f.model.count(); ++i)
            QVERIFY(!f.model.isChecked(i));
        // The summary counts only the three rows that made it into the grid.
        QVERIFY(f.display.status().contains(QStringLiteral("Duplicates: 3;")));
        QCOMPARE(f.display.busy.last(), QStringLiteral("hidden"));
    }

    void rebuildStartsFromTheTableAgain() {
        Step3Fixture f;
        f.addGroups(2, 2);
        f.build();
        // Row 0 belongs to group 0, a group of two. Clearing therefore drops both of its rows,
        // which leaves group 1's two rows.
        f.model.setManaged(0);
        f.clearing.ClearResolvedDuplicates();
        QCOMPARE(f.model.count(), 2);
        // The rebuild reads DuplicateTable again, not the cleared grid: all four rows come back
        // and none of them is managed.
        f.build();
        QCOMPARE(f.model.count(), 4);
        QVERIFY(!f.model.isManaged(0));
    }
};

// GUI-less main: these cases need no widgets, only the model and the fixture's recorders.
QTEST_GUILESS_MAIN(TestDuplicateListBuilder)
#include "TestDuplicateListBuilder.moc"
