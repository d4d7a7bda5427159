/*
 * Tests the compare window, a CompareView opened on one row of a ResultsModel, against five real
 * JPEG files that init writes into a fresh temporary folder. The tests cover which group members
 * the view shows and in what order, and the photos it loads, with differing facts in bold. They
 * also check that check state agrees between the view's boxes and the model whichever side changes
 * it, keyboard moves, zoom and pan applied to all members alike, and that a new list closes the
 * view. Tests that need decoded photos wait on allLoaded first.
 */
#include "TestTree.h"
#include "results/ResultsModel.h"
#include "ui/CompareView.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace {

// The four ways a member's check can change in checkBoxesAreTheGridsOwn: from the view by mouse or
// by key, or from the grid by its check box or by Select All.
enum class Change { ViewBox, SpaceKey, GridBox, SelectAll };

} // namespace
// Declared at global scope, as the macro needs, so that QTest::addColumn and QFETCH can carry
// Change values.
Q_DECLARE_METATYPE(Change)

class TestCompareView : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Runs before each test function, so each gets a new folder and new rows; replacing the
        // pointer deletes the previous folder with its photos.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Group 1: three photos, the third smaller; group 2: one; a managed
        // member of group 1 at the end.
        const QList<QPair<int, QSize>> photos = {
            {1, {120, 90}}, {2, {120, 90}}, {1, {120, 90}}, {1, {60, 45}}, {1, {120, 90}}};
        std::vector<ResultRow> rows;
        // Row i becomes photo<i>.jpg with the group and pixel size from photos, so rows 0, 2, 3
        // and 4 are group 1 and row 3 is the 60 x 45 one.
        for (int i = 0; i < photos.size(); ++i) {
            ResultRow row;
            row.fullPath = m_dir->filePath(QStringLiteral("photo%1.jpg").arg(i));
            QImage image(photos.at(i).second, QImage::Format_RGB32);
            // Hue steps of 60 degrees give each file its own colour, so no two files hold the same
            // picture.
            image.fill(QColor::fromHsv(i * 60, 120, 200));
            QVERIFY(image.save(row.fullPath));
            row.group = photos.at(i).first;
            // The size is read back from disk, so it is whatever the encoder wrote; the FileSize
            // check later relies on the 60 x 45 photo also being the smaller file.
            row.size = QFileInfo(row.fullPath).size();
            rows.push_back(row);
        }
        m_model.setRows(rows);
        // Row 4 is marked managed and the view leaves it out, so group 1 shows three members.
        m_model.setManaged(4);
    }

    void showsTheGroupsUnmanagedMembersInGridOrder() {
        // Opened on row 2: group 1's unmanaged rows in order are 0, 2 and 3, so row 2 is member 1,
        // and row 1, in group 2, is not shown.
        CompareView view(m_model, 2);
        QCOMPARE(view.memberCount(), 3);
        QCOMPARE(view.memberRow(0), 0);
        QCOMPARE(view.memberRow(1), 2);
        QCOMPARE(view.memberRow(2), 3);
        QCOMPARE(view.currentMember(), 1); // the row it was opened on
        QCOMPARE(view.windowTitle(), QStringLiteral("Compare Group 1"));
    }

    // Photos are decoded off the window's thread and fitted into their
    // places; the smaller photo's dimensions are marked as the difference.
    void loadsPhotosAndMarksDifferences() {
        CompareView view(m_model, 0);
        view.resize(900, 600);
        // The spy is attached before show so that a load finishing during show is still seen; the
        // wait bounds the test at ten seconds.
        QSignalSpy loaded(&view, &CompareView::allLoaded);
        view.show();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(view.pendingLoads(), 0);
        for (int m = 0; m < 3; ++m) {
            QVERIFY(!view.photo(m)->photo().isNull());
            const QRectF shown = view.photo(m)->photoRect();
            // Half a pixel of slack for a floating-point rect measured against integer widget
            // sizes.
            QVERIFY(shown.width() <= view.photo(m)->width() + 0.5);
            QVERIFY(shown.height() <= view.photo(m)->height() + 0.5);
        }
        using F = PhotoComparison;
        // Member 2 is row 3, the only 60 x 45 photo; the full-size member 0 keeps a normal font,
        // so only the differing value is bold.
        QCOMPARE(view.factLabel(2, F::Dimensions)->text(), QStringLiteral("Dimensions: 60 x 45"));
        QVERIFY(view.factLabel(2, F::Dimensions)->font().bold());
        QVERIFY(!view.factLabel(0, F::Dimensions)->font().bold());
        QVERIFY(view.factLabel(2, F::FileSize)->font().bold());
        // Member 1 stands for row 2, so its path line shows that row's path.
        QCOMPARE(view.factLabel(1, F::Path)->text(), m_model.fullPath(2));
        // No member has a camera in its metadata: the line is left out.
        QVERIFY(view.factLabel(0, F::Camera)->isHidden());
    }

    // Every change, from the view or from the grid, shows the same in both.
    void checkBoxesAreTheGridsOwn_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("a box in the view") << Change::ViewBox;
        QTest::newRow("Space on the current member") << Change::SpaceKey;
        QTest::newRow("the grid's check box") << Change::GridBox;
        QTest::newRow("Select All on the grid") << Change::SelectAll;
    }
    void checkBoxesAreTheGridsOwn() {
        QFETCH(Change, change);
        CompareView view(m_model, 0);
        view.show();
        // Counts the changes the model reports as the user's; the total is checked against the
        // rounds at the end.
        QSignalSpy toggled(&m_model, &ResultsModel::checkToggledByUser);
        // True when every member's box shows the check state of the model row it stands for.
        auto agree = [&] {
            for (int m = 0; m < view.memberCount(); ++m) {
                if (view.checkBox(m)->isChecked() != m_model.isChecked(view.memberRow(m)))
                    return false;
            }
            return true;
        };
        QVERIFY(agree());
        // Round 0 must check row 2 and round 1 uncheck it; the mouse and Space cases toggle, so
        // they reach those states only from an unchecked start.
        for (int round = 0; round < 2; ++round) {
            const bool want = round == 0;
            switch (change) {
            case Change::ViewBox:
                // On the box itself: the row's width beside its text is no part of it.
                QTest::mouseClick(view.checkBox(1), Qt::LeftButton, {},
                                  QPoint(6, view.checkBox(1)->height() / 2));
                break;
            case Change::SpaceKey:
                view.setCurrentMember(1);
                QTest::keyClick(&view, Qt::Key_Space);
                break;
            case Change::GridBox:
                QVERIFY(m_model.setData(m_model.index(2, ResultsModel::ColCheck),
                                        want ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
                break;
            case Change::SelectAll:
                // Sets every row directly and then calls populate; this path reports no user
                // toggle, hence the 0 expected below.
                for (int i = 0; i < m_model.count(); ++i)
                    m_model.setChecked(i, want);
                m_model.populate();
                break;
            }
            QCOMPARE(m_model.isChecked(2), want);
            QVERIFY(agree());
        }
        // A change made in the view is the user's, as on the grid: the status line follows.
        const bool fromView = change == Change::ViewBox || change == Change::SpaceKey;
        // One signal per round for the view's box, Space and the grid's check box, so 2; none for
        // Select All.
        QCOMPARE(toggled.size(), fromView || change == Change::GridBox ? 2 : 0);
    }

    void keyboardMovesChecksAndCloses() {
        CompareView view(m_model, 0);
        view.show();
        // Left on the first member stays at 0, and three Rights from 0 stop at 2, the last member:
        // moving does not wrap.
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.currentMember(), 0);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.currentMember(), 2);
        // Member 2 is row 3, so Space checks row 3 and leaves row 0 alone.
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(m_model.isChecked(3));
        QVERIFY(!m_model.isChecked(0));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(view.result(), int(QDialog::Rejected));
    }

    // Zoom and pan on one member move every member alike.
    void zoomAndPanMoveEveryMember() {
        CompareView view(m_model, 0);
        view.resize(900, 600);
        QSignalSpy loaded(&view, &CompareView::allLoaded);
        view.show();
        QVERIFY(loaded.wait(10000));
        // Returns the fraction of the photo's width and height at which its place's centre falls,
        // plus the photo's drawn size; equal fractions mean the same part of each photo is
        // centred.
        auto relative = [&](int m) {
            // Where the photo's centre lies in its place, and its scale to the fitted size.
            const QRectF r = view.photo(m)->photoRect();
            const QSizeF place = view.photo(m)->size();
            return QRectF((place.width() / 2 - r.left()) / r.width(),
                          (place.height() / 2 - r.top()) / r.height(), r.width(), r.height());
        };
        // Fitted rects at zoom 1, used to measure the zoom and to check that key 0 restores them.
        const QRectF fitted0 = view.photo(0)->photoRect();
        const QRectF fitted2 = view.photo(2)->photoRect();
        ComparePhoto* first = view.photo(0);
        const QPointF at = first->photoRect().center() + QPointF(20, 10);
        // An angle delta of 240 is two wheel notches of 120 each, aimed 20 and 10 pixels off the
        // photo's centre.
        QWheelEvent wheel(at, first->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(first, &wheel);
        QVERIFY(view.zoom().zoom > 1.5);
        for (int m : {0, 2}) {
            const QRectF fitted = m == 0 ? fitted0 : fitted2;
            // Each member's drawn width over its fitted width equals the shared zoom, within
            // floating-point error.
            QVERIFY(qAbs(view.photo(m)->photoRect().width() / fitted.width() - view.zoom().zoom) <
                    1e-6);
        }
        QCOMPARE(relative(0).topLeft(), relative(2).topLeft());
        const QPointF before = relative(1).topLeft();
        ComparePhoto* second = view.photo(1);
        const QPoint from = second->rect().center();
        // The move is sent as a QMouseEvent with the left button held, between the QTest press and
        // release, so the photo sees a drag.
        QTest::mousePress(second, Qt::LeftButton, {}, from);
        QMouseEvent drag(QEvent::MouseMove, from + QPointF(-30, -20),
                         second->mapToGlobal(from + QPointF(-30, -20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(second, &drag);
        QTest::mouseRelease(second, Qt::LeftButton, {}, from + QPoint(-30, -20));
        // Dragging by -30, -20 moves the photo left and up, so the place's centre falls further
        // right and down in the photo and both fractions grow.
        QVERIFY(relative(1).left() > before.x());
        QVERIFY(relative(1).top() > before.y());
        QCOMPARE(relative(0).topLeft(), relative(1).topLeft());
        QCOMPARE(relative(2).topLeft(), relative(1).topLeft());
        QTest::keyClick(&view, Qt::Key_0);
        QCOMPARE(view.zoom().zoom, 1.0);
        QCOMPARE(view.photo(0)->photoRect(), fitted0);
    }

    // A new list replaces the rows the view shows: the view closes.
    void aNewListClosesTheView() {
        CompareView view(m_model, 0);
        view.show();
        m_model.setRows({});
        QVERIFY(!view.isVisible());
    }

private:
    // Held by pointer so that init can swap in a fresh folder for each test function.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by the test and by each view it opens; init refills it with setRows.
    ResultsModel m_model;
};

QTEST_MAIN(TestCompareView)
#include "TestCompareView.moc"
