// One user's road through all three steps on a real folder tree: folders and
// formats in Step 1, a scan, Fix, the preview, a recycle and clearing.
#include "ScriptedPrompts.h"
#include "TestTree.h"
#include "core/Yield.h"
#include "results/ResultsModel.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/ResultsArea.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// Encodes a one-colour image as JPEG in memory; writing the same bytes to two paths gives an exact
// duplicate pair.
QByteArray jpegBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Looks a control up by object name and logs the name when it is missing, so a renamed control is
// named in the output before the test fails on the null pointer.
template <typename T> T* child(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("missing control %s", name);
    return found;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void scanFixPreviewRecycleAndClear() {
        // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the whole tree when
        // the test ends.
        QTemporaryDir tree(TestTree::testHome() + QStringLiteral("/tree-XXXXXX"));
        const QByteArray photo = jpegBytes(40, 30, Qt::darkCyan);
        const QString original =
            TestTree::writeFile(tree.path(), QStringLiteral("a/beach.jpg"), photo);
        const QString copy =
            TestTree::writeFile(tree.path(), QStringLiteral("b/beach copy.JPG"), photo);
        // XOR with 0x55 keeps the length, so other.jpg matches the photo only by size; the scan
        // must still keep it out of the duplicate group.
        QByteArray other = photo;
        for (char& c : other)
            c = char(c ^ 0x55);
        TestTree::writeFile(tree.path(), QStringLiteral("c/other.jpg"),
                            other); // same size, other bytes
        TestTree::writeFile(tree.path(), QStringLiteral("d/notes.txt"),
                            photo); // not a photo format

        // Formats as a previous run left them.
        const QString dataFolder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Quorvane/");
        // Written before window.load so that load finds these formats; *.JPG also takes beach.jpg
        // and other.jpg, while notes.txt is left out, which gives the 3 total files checked below.
        QDir().mkpath(dataFolder);
        TestTree::writeFile(dataFolder, QStringLiteral("settings.ini"),
                            "[Include]\r\nIncludeFormat=*.JPG;*.PNG;\r\n");

        ScriptedPrompts prompts;
        NoYield yield;
        MainWindow window(prompts, yield);
        window.load();
        window.show();
        // Waits until the window is on screen before clicking its controls.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Step 1: type the folder and add it.
        auto* typed = child<QLineEdit>(window, "txtFolderPatch");
        QVERIFY(typed);
        typed->setText(tree.path());
        QTest::mouseClick(child<PictureButton>(window, "picAddFolderSmall"), Qt::LeftButton);
        QCOMPARE(child<QListWidget>(window, "lstFolders")->count(), 1);

        // Step 2: scan.
        QTest::mouseClick(child<PictureButton>(window, "imgScan"), Qt::LeftButton);
        QCOMPARE(window.currentStep(), 2);
        QCOMPARE(child<QLabel>(window, "lblStep2Message")->text(),
                 QStringLiteral("Scan completed. Click on Step 3 to fix the duplicates."));
        QVERIFY(child<PictureButton>(window, "imgFix")->isVisible());
        QCOMPARE(child<QLabel>(window, "lblTotalFiles")->text(), QStringLiteral("3"));
        // One group only: the original and its copy.
        QCOMPARE(child<QLabel>(window, "lblDuplicateGroup")->text(), QStringLiteral("1"));

        // Step 3: Fix builds the grid; the copy is checked, the original kept.
        QTest::mouseClick(child<PictureButton>(window, "imgFix"), Qt::LeftButton);
        QCOMPARE(window.currentStep(), 3);
        ResultsModel& model = window.results().model();
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.fullPath(0), original);
        QCOMPARE(model.fullPath(1), copy);
        QVERIFY(!model.isChecked(0));
        QVERIFY(model.isChecked(1));
        QVERIFY(child<QLabel>(window, "lblStep3Message")
                    ->text()
                    .startsWith(QStringLiteral(
                        "Step 3. Manage Duplicates  -  Original Files: 3;     Duplicates: 2;")));

        // Selecting a row shows its photo's path and dimensions.
        auto* grid = child<QTableView>(window, "rptDuplicate");
        grid->setCurrentIndex(model.index(1, ResultsModel::ColFileName));
        auto* dimension = child<QLabel>(window, "lblDimension");
        // QTRY_COMPARE retries until the label shows the photo's dimensions or the timeout passes,
        // in case the details are filled after the current row changes.
        QTRY_COMPARE(dimension->text(), QStringLiteral("Dimensions: 40 x 30"));
        QVERIFY(
            child<QLabel>(window, "lblModified")->text().startsWith(QStringLiteral("Modified: ")));

        // Delete Selected Files, recycle (the dialog's default), Yes.
        QTimer::singleShot(0, this, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("frmDelete"));
            QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("imgYes")),
                              Qt::LeftButton);
        });
        // The trigger blocks while the delete dialog runs modally; the zero-delay timer queued
        // just before fires inside that loop and presses Yes.
        window.findChild<QAction*>(QStringLiteral("mnuDeleteSelectedFiles"))->trigger();
        QVERIFY(!QFile::exists(copy));
        QVERIFY(QFile::exists(original));
        // Row 1, the deleted copy, is now managed; the original's row is not.
        QVERIFY(model.isManaged(1));
        QVERIFY(!model.isManaged(0));
        QCOMPARE(prompts.lastMessage(), QStringLiteral("File successfully deleted!"));
        // The recycled file is in the trash, not gone.
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Trash/files/beach copy.JPG");
        // The desktop trash under GenericDataLocation keeps the file under its own name in its
        // files folder.
        QVERIFY2(QFile::exists(trash), qPrintable(trash));

        // Clearing resolved duplicates removes the handled group whole.
        window.findChild<QAction*>(QStringLiteral("mnuClearResolved"))->trigger();
        // Both rows go, since the group had a handled member.
        QCOMPARE(model.count(), 0);
        QVERIFY(child<QLabel>(window, "lblStep3Message")
                    ->text()
                    .contains(QStringLiteral("Duplicates: 0;")));

        // Fix builds the grid again from the scan's results.
        window.ShowStep2();
        QTest::mouseClick(child<PictureButton>(window, "imgFix"), Qt::LeftButton);
        QCOMPARE(model.count(), 2);
    }
};

// Creates the application and runs each private slot as a test.
QTEST_MAIN(TestEndToEnd)
#include "TestEndToEnd.moc"
