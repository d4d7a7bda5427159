/*
 * Checks ComputeWindowLayout, which turns a window size in twips into a map of named rectangles
 * plus a pixel width for the grid's Path column. At the minimum size of 13080 by 9225, each
 * checked rectangle equals its design place, and smaller sizes are raised to that minimum one axis
 * at a time before any place is computed. The other tests grow the window by 1000 in one direction
 * and check which controls move, stretch, move by half or stay put, then trace the step 2 centring
 * and the half-twip results of odd panel widths.
 */
#include "core/WindowLayout.h"

#include <QTest>

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    // Each test with a _data partner runs once per row that the partner adds, and QFETCH reads the
    // columns by name and type.
    void minimumSizeGivesDesignPlaces_data();
    void minimumSizeGivesDesignPlaces();
    void belowMinimumSnapsBack_data();
    void belowMinimumSnapsBack();
    void widerByThousand();
    void tallerMovesStep1DownTogether();
    void step2CentresOnPanel();
    void halfTwipsArePassedOn();
};

void TestWindowLayout::minimumSizeGivesDesignPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("place");
    QTest::newRow("toolbar") << "picToolbar" << QRectF(0, 0, 12975, 810);
    QTest::newRow("menu") << "imgMenu" << QRectF(12200, 180, 600, 510);
    // All three step pages share one rectangle, 12735 wide, which is 345 less than the window
    // width.
    for (const char* page : {"picStep1", "picStep2", "picStep3"})
        QTest::newRow(page) << page << QRectF(120, 960, 12735, 6615);
    QTest::newRow("grid") << "rptDuplicate" << QRectF(120, 120, 8655, 6405);
    QTest::newRow("bottom strip") << "picbottom" << QRectF(0, 7710, 12975, 210);
    QTest::newRow("status bar") << "picbottomStatus" << QRectF(0, 7920, 12975, 780);
    QTest::newRow("status panel") << "picStep2Status" << QRectF(80, 80, 12615, 660);
    QTest::newRow("version") << "lblSoftwareVersion" << QRectF(10375, 360, 2175, 255);
    QTest::newRow("search frame") << "fraSearchFolders" << QRectF(240, 885, 6014.5, 1935);
    QTest::newRow("exclude frame") << "fraExcludeFolders" << QRectF(6479.5, 885, 6014.5, 1935);
    QTest::newRow("search list") << "lstFolders" << QRectF(240, 600, 5534.5, 1200);
    QTest::newRow("scan") << "imgScan" << QRectF(4740, 5200, 3255, 1140);
    QTest::newRow("include bar") << "picIncludeFormat" << QRectF(3440, 3960, 5790, 375);
    QTest::newRow("include select") << "imgFormatInclude" << QRectF(9270, 3960, 975, 375);
    QTest::newRow("progress") << "ProgressBar" << QRectF(120, 5970, 12495, 615);
    QTest::newRow("list progress") << "ProgressBarList" << QRectF(120, 5970, 8780, 615);
    QTest::newRow("fix") << "imgFix" << QRectF(4740, 4400, 3255, 1125);
    QTest::newRow("rescan") << "imgRescan" << QRectF(10320, 120, 2265, 555);
    QTest::newRow("preview caption") << "picPreviewFile" << QRectF(9000, 120, 3615, 275);
    QTest::newRow("viewer") << "GdViewer1" << QRectF(9200, 530, 3255, 2655);
    QTest::newRow("manage") << "imgManage" << QRectF(9180, 5100, 3225, 1095);
    QTest::newRow("hidden") << "picStep3Hidden" << QRectF(120, 6120, 12735, 495);
    // Not in any formula: stays where it was designed.
    QTest::newRow("select folder") << "imgSelectFolder" << QRectF(1260, 240, 1935, 315);
}

void TestWindowLayout::minimumSizeGivesDesignPlaces() {
    QFETCH(QString, name);
    QFETCH(QRectF, place);
    const WindowLayout layout = ComputeWindowLayout(13080, 9225);
    // Checked first, so a name missing from the map fails with that name in the message.
    QVERIFY2(layout.places.contains(name), qPrintable(name));
    QCOMPARE(layout.place(name), place);
    QCOMPARE(layout.pathColumnPixels, 300);
}

void TestWindowLayout::belowMinimumSnapsBack_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("expectedWidth");
    QTest::addColumn<double>("expectedHeight");
    // Each axis is clamped on its own: a narrow but tall size keeps its height of 10000, and only
    // the width rises to 13080.
    QTest::newRow("narrow") << 9000.0 << 10000.0 << 13080.0 << 10000.0;
    QTest::newRow("short") << 15000.0 << 4000.0 << 15000.0 << 9225.0;
    // Zero in both axes gives exactly the minimum, and the exact row shows that the boundary
    // itself is kept.
    QTest::newRow("both") << 0.0 << 0.0 << 13080.0 << 9225.0;
    QTest::newRow("exact") << 13080.0 << 9225.0 << 13080.0 << 9225.0;
}

void TestWindowLayout::belowMinimumSnapsBack() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, expectedWidth);
    QFETCH(double, expectedHeight);
    const WindowLayout layout = ComputeWindowLayout(width, height);
    QCOMPARE(layout.width, expectedWidth);
    QCOMPARE(layout.height, expectedHeight);
    // A clamped layout's places must match those computed at the clamped size, so clamping happens
    // before any place is derived.
    const WindowLayout same = ComputeWindowLayout(expectedWidth, expectedHeight);
    QCOMPARE(layout.places, same.places);
}

void TestWindowLayout::widerByThousand() {
    const WindowLayout base = ComputeWindowLayout(13080, 9225);
    const WindowLayout wide = ComputeWindowLayout(14080, 9225);
    auto delta = [&](const char* name) {
        const QString n = QString::fromLatin1(name);
        // Translating the wide rectangle by minus the base top-left leaves a rectangle whose
        // left() is the control's horizontal shift and whose top() is its vertical shift.
        return wide.place(n).adjusted(0, 0, 0, 0).translated(-base.place(n).topLeft());
    };
    // Each folder frame 500 wider, the exclude frame 500 further right.
    QCOMPARE(wide.place(QStringLiteral("fraSearchFolders")).width() -
                 base.place(QStringLiteral("fraSearchFolders")).width(),
             500.0);
    QCOMPARE(wide.place(QStringLiteral("fraExcludeFolders")).width() -
                 base.place(QStringLiteral("fraExcludeFolders")).width(),
             500.0);
    QCOMPARE(delta("fraExcludeFolders").left(), 500.0);
    // The search frame keeps its left edge and takes its 500 as width, while the exclude frame
    // both widens and moves.
    QCOMPARE(delta("fraSearchFolders").left(), 0.0);
    // The preview column 1000 to the right.
    for (const char* preview :
         {"picPreviewFile", "GdViewer1", "lblFile", "lblDimension", "lblModified", "imgManage"})
        QCOMPARE(delta(preview).left(), 1000.0);
    // The grid 1000 wider, its "Path" column about 67 pixels.
    QCOMPARE(wide.place(QStringLiteral("rptDuplicate")).width(), 9655.0);
    // The Path column grows by exactly 67 pixels for 1000 twips, so any change in its rounding
    // shows here.
    QCOMPARE(wide.pathColumnPixels - base.pathColumnPixels, 67);
    // The toolbar, menu button and remove buttons follow the right edge.
    QCOMPARE(wide.place(QStringLiteral("picToolbar")).width(), 13975.0);
    QCOMPARE(delta("imgMenu").left(), 1000.0);
    QCOMPARE(delta("cmdRemoveFolderEx").left(), 500.0);
    QCOMPARE(delta("cmdRemoveFolder").left(), 500.0);
    // Centred controls move by half.
    QCOMPARE(delta("imgScan").left(), 500.0);
    QCOMPARE(delta("lblDuplicates").left(), 500.0);
    QCOMPARE(delta("Step2Line1").left(), 500.0);
    // Heights untouched.
    QCOMPARE(wide.place(QStringLiteral("picStep1")).height(), 6615.0);
}

void TestWindowLayout::tallerMovesStep1DownTogether() {
    const WindowLayout base = ComputeWindowLayout(13080, 9225);
    const WindowLayout tall = ComputeWindowLayout(13080, 10225);
    for (const char* moving :
         {"imgScan", "picIncludeFormat", "picExcludeFormat", "imgFormatInclude", "imgFormatExclude",
          "lblInclude", "lblExclude", "imgImageFormats", "imgCheckSubFolders", "lblSubFolder",
          "picbottom", "picbottomStatus", "ProgressBar", "ProgressBarList", "imgFix", "imgStop",
          "imgRescanBig"})
        QVERIFY2(tall.place(QString::fromLatin1(moving)).top() -
                         base.place(QString::fromLatin1(moving)).top() ==
                     1000.0,
                 moving);
    // The folder lists, the search frame and the grid stretch by the full 1000 instead of moving.
    for (const char* list : {"lstFolders", "lstFoldersEx", "fraSearchFolders", "rptDuplicate"})
        QVERIFY2(tall.place(QString::fromLatin1(list)).height() -
                         base.place(QString::fromLatin1(list)).height() ==
                     1000.0,
                 list);
    // The return button moves down 500, half of the added height.
    QCOMPARE(tall.place(QStringLiteral("imgReturnStep1")).top() -
                 base.place(QStringLiteral("imgReturnStep1")).top(),
             500.0);
    // The whole rectangle must be unchanged, not only its top.
    QCOMPARE(tall.place(QStringLiteral("imgSelectFolder")),
             base.place(QStringLiteral("imgSelectFolder")));
}

void TestWindowLayout::step2CentresOnPanel() {
    const WindowLayout layout = ComputeWindowLayout(13080, 9225);
    // Q = 12735: the duplicates label centred, the lines and the outer columns from it.
    QCOMPARE(layout.place(QStringLiteral("lblDuplicatesLabel")).left(), (12735 - 1335) / 2.0);
    // With the label's left at (12735 - 1335) / 2 = 5700, the first line sits 1390 to its left at
    // 4310 and the second 2675 to its right at 8375.
    QCOMPARE(layout.place(QStringLiteral("Step2Line1")).left(), 5700.0 - 1390);
    QCOMPARE(layout.place(QStringLiteral("Step2Line2")).left(), 5700.0 + 2675);
    // The outer columns hang off the lines: 4310 - 3110 = 1200 for the scanned label and 8375 +
    // 555 = 8930 for the space label.
    QCOMPARE(layout.place(QStringLiteral("lblFilesScannedLabel")).left(), 4310.0 - 3110);
    QCOMPARE(layout.place(QStringLiteral("lblSpaceUsed")).left(), 8375.0 + 555);
    // The total-files label ends, and its value begins, at the panel's midpoint of 6367.5.
    QCOMPARE(layout.place(QStringLiteral("lblTotalFilesLabel")).right(), 12735 / 2.0);
    QCOMPARE(layout.place(QStringLiteral("lblTotalFiles")).left(), 12735 / 2.0);
    // These corners are fixed expectations at the minimum size and include half-twip values.
    QCOMPARE(layout.place(QStringLiteral("imgReturnStep1")).topLeft(), QPointF(1395, 2557.5));
    QCOMPARE(layout.place(QStringLiteral("imgCopying")).topLeft(), QPointF(2387.5, 3022.5));
}

void TestWindowLayout::halfTwipsArePassedOn() {
    const WindowLayout layout = ComputeWindowLayout(13081, 9225);
    // P = 12736: P / 2 - 353 is exact, P / 2 + 112 too; an odd P leaves halves.
    QCOMPARE(layout.place(QStringLiteral("fraSearchFolders")).width(), 6015.0);
    // 13082 gives P = 12737, so the frame width P / 2 - 353 is 6015.5 and the exclude frame's left
    // P / 2 + 112 is 6480.5; the halves are not rounded away.
    const WindowLayout odd = ComputeWindowLayout(13082, 9225);
    QCOMPARE(odd.place(QStringLiteral("fraSearchFolders")).width(), 6015.5);
    QCOMPARE(odd.place(QStringLiteral("fraExcludeFolders")).left(), 6480.5);
}

// QTEST_GUILESS_MAIN runs these tests with only a core application, since the layout is computed
// without creating widgets.
QTEST_GUILESS_MAIN(TestWindowLayout)
#include "TestWindowLayout.moc"
