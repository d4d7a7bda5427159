/*
 * Tests for the results grid's item model: given a few rows, it checks the text each column shows,
 * the headers, the extra similarity columns, how managed rows look, the row colours, which signals
 * the setters send and when, and the focused row. Several tests attach a QAbstractItemModelTester,
 * which checks the model's invariants on every signal it emits. Changes made through setChecked
 * and setManaged stay silent until populate or rowChanged announces them. A user's edit through
 * setData is announced at once through checkToggledByUser.
 */
#include "results/ResultsModel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

namespace {

// Rows 0 and 1 share a file name and size but sit in different folders of group 0. Row 2 is alone
// in group 1 and has every flag set, so the tests treat it as the checked, managed row; row 1 is
// checked and unmanaged.
std::vector<ResultRow> sampleRows() {
    std::vector<ResultRow> rows;
    rows.push_back({QStringLiteral("/photos/a/x.jpg"), 2048, 0, false, false, false});
    rows.push_back({QStringLiteral("/photos/b/x.jpg"), 2048, 0, true, false, false});
    rows.push_back({QStringLiteral("/photos/c/y.jpg"), 500, 1, true, true, true});
    return rows;
}

} // namespace

class TestResultsModel : public QObject {
    Q_OBJECT
private slots:
    // Each call below is followed by the tester's checks, so an inconsistent signal at any step
    // fails the test.
    void passesTheModelTesterThroughEveryChange() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(sampleRows());
        model.setChecked(0, true);
        model.populate();
        QVERIFY(model.setData(model.index(1, ResultsModel::ColCheck), Qt::Unchecked,
                              Qt::CheckStateRole));
        model.setManaged(1);
        model.rowChanged(1);
        // After setManaged(1), rows 1 and 2 are both managed, so the predicate keeps only row 0
        // and count() becomes 1.
        model.keepRowsWhere([](const ResultRow& r) { return !r.managed; });
        QCOMPARE(model.count(), 1);
        // clear followed by populate on an empty model must still emit only consistent signals,
        // and leaves zero rows.
        model.clear();
        model.populate();
        QCOMPARE(model.rowCount(), 0);
    }

    void itemsAreDerivedFromThePath() {
        ResultsModel model;
        model.setRows(sampleRows());
        QCOMPARE(model.columnCount(), 8);
        auto text = [&](int row, int column) {
            return model.data(model.index(row, column), Qt::DisplayRole).toString();
        };
        // The check column shows no text; its state is read through CheckStateRole.
        QCOMPARE(text(0, ResultsModel::ColCheck), QString());
        QCOMPARE(text(0, ResultsModel::ColFileName), QStringLiteral("x.jpg"));
        // The path column keeps the trailing separator and drops the file name.
        QCOMPARE(text(0, ResultsModel::ColPath), QStringLiteral("/photos/a/"));
        QCOMPARE(text(2, ResultsModel::ColGroup), QStringLiteral("1"));
        // 2048 bytes divided by 1024 gives 2, shown with two decimals as "2.00 KB".
        QCOMPARE(text(0, ResultsModel::ColSize), QStringLiteral("2.00 KB"));
        QCOMPARE(text(0, ResultsModel::ColSizeByte), QStringLiteral("2048"));
        QCOMPARE(text(1, ResultsModel::ColFullPath), QStringLiteral("/photos/b/x.jpg"));
        QCOMPARE(text(1, ResultsModel::ColManaged), QStringLiteral("No"));
        QCOMPARE(text(2, ResultsModel::ColManaged), QStringLiteral("Yes"));

        const QStringList captions = {QStringLiteral(" "),         QStringLiteral("File Name"),
                                      QStringLiteral("Path"),      QStringLiteral("Group"),
                                      QStringLiteral("Size"),      QStringLiteral("SizeByte"),
                                      QStringLiteral("Full Path"), QStringLiteral("Managed")};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
    }

    // A similar-photo list has two columns more; a byte scan's list after it
    // takes them away again.
    void similarColumnsOnlyForASimilarList() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Giving rows a similarity percent is what makes setRows produce a similar list with the
        // two extra columns.
        std::vector<ResultRow> rows = sampleRows();
        rows[0].similarityPercent = 100;
        rows[0].width = 4032;
        rows[0].height = 3024;
        rows[1].similarityPercent = 97;
        rows[1].width = 2016;
        rows[1].height = 1512;
        rows[2].similarityPercent = 100;
        model.setRows(rows);
        QVERIFY(model.isSimilarList());
        QCOMPARE(model.columnCount(), int(ResultsModel::SimilarColumnCount));
        auto text = [&](int row, int column) {
            return model.data(model.index(row, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(text(0, ResultsModel::ColSimilarity), QStringLiteral("100 %"));
        QCOMPARE(text(1, ResultsModel::ColSimilarity), QStringLiteral("97 %"));
        QCOMPARE(text(0, ResultsModel::ColDimensions), QStringLiteral("4032 x 3024"));
        QCOMPARE(text(1, ResultsModel::ColDimensions), QStringLiteral("2016 x 1512"));
        // Row 2 keeps its default width and height, so its dimensions cell stays empty.
        QCOMPARE(text(2, ResultsModel::ColDimensions), QString()); // not known
        QCOMPARE(model.headerData(ResultsModel::ColSimilarity, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Similarity"));
        QCOMPARE(model.headerData(ResultsModel::ColDimensions, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Dimensions"));
        // Edits on a list with the extra columns still have to pass the tester.
        model.setChecked(1, true);
        model.rowChanged(1);
        model.populate();

        // Plain rows shrink the model back to ColumnCount, so a header asked for ColSimilarity
        // falls outside the columns and comes back invalid.
        model.setRows(sampleRows());
        QVERIFY(!model.isSimilarList());
        QCOMPARE(model.columnCount(), int(ResultsModel::ColumnCount));
        QVERIFY(!model.headerData(ResultsModel::ColSimilarity, Qt::Horizontal, Qt::DisplayRole)
                     .isValid());
    }

    void managedRowsAreStruckThroughGreyAndWithoutCheckBox() {
        ResultsModel model;
        model.setRows(sampleRows());
        const QModelIndex unmanaged = model.index(1, ResultsModel::ColCheck);
        const QModelIndex managed = model.index(2, ResultsModel::ColCheck);

        QCOMPARE(model.data(unmanaged, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(model.flags(unmanaged) & Qt::ItemIsUserCheckable);
        // An unmanaged row is drawn in black with the default font.
        QCOMPARE(model.data(unmanaged, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!model.data(unmanaged, Qt::FontRole).isValid());

        QVERIFY(!model.data(managed, Qt::CheckStateRole).isValid());
        QVERIFY(!(model.flags(managed) & Qt::ItemIsUserCheckable));
        QCOMPARE(model.data(managed, Qt::ForegroundRole).value<QColor>(), QColor(120, 120, 120));
        QVERIFY(model.data(model.index(2, ResultsModel::ColFileName), Qt::FontRole)
                    .value<QFont>()
                    .strikeOut());
        // The checked state survives the managed look.
        QVERIFY(model.isChecked(2));
        // A managed row can stay checked without being selected, so isSelected is more than the
        // check state.
        QVERIFY(!model.isSelected(2));
    }

    // Every column of a row takes the row's background: white for row 0 and light blue for row 2.
    void backgroundFollowsTheRowColour() {
        ResultsModel model;
        model.setRows(sampleRows());
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(model.data(model.index(0, c), Qt::BackgroundRole).value<QColor>(),
                     QColor(255, 255, 255));
            QCOMPARE(model.data(model.index(2, c), Qt::BackgroundRole).value<QColor>(),
                     QColor(224, 237, 255));
        }
    }

    void userToggleIsReportedAndSettersAreSilentUntilPopulate() {
        ResultsModel model;
        model.setRows(sampleRows());
        QSignalSpy toggled(&model, &ResultsModel::checkToggledByUser);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Neither setter emits dataChanged or checkToggledByUser; only the following populate
        // sends a single dataChanged.
        model.setChecked(0, true);
        model.setManaged(0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(toggled.count(), 0);
        model.populate();
        QCOMPARE(changed.count(), 1);

        QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(toggled.count(), 1);
        // The signal's first argument is the row the user toggled.
        QCOMPARE(toggled.at(0).at(0).toInt(), 1);
        QVERIFY(!model.isChecked(1));
        // A managed row's box is gone: the user cannot toggle it.
        QVERIFY(!model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(toggled.count(), 1);
    }

    // setFocusedRow emits only when the value changes, maps a row outside the three rows to -1,
    // and setRows clears the focus.
    void focusedRowIsResetByARebuild() {
        ResultsModel model;
        model.setRows(sampleRows());
        QSignalSpy focus(&model, &ResultsModel::focusedRowChanged);
        model.setFocusedRow(2);
        model.setFocusedRow(2);
        QCOMPARE(focus.count(), 1);
        QCOMPARE(model.focusedRow(), 2);
        model.setFocusedRow(7);
        QCOMPARE(model.focusedRow(), -1);
        model.setFocusedRow(1);
        model.setRows(sampleRows());
        QCOMPARE(model.focusedRow(), -1);
    }
};

// Fonts need a GUI application (offscreen).
QTEST_MAIN(TestResultsModel)
#include "TestResultsModel.moc"
