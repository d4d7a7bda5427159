/*
 * Tests the scan engine when the similar-photo setting is on. Harness fills a temporary folder
 * with three JPEGs: a photo, its half-size copy in a subfolder, and an unrelated photo. It
 * connects the engine to a progress recorder, scripted prompts and a yield callback, then runs a
 * recursive scan. The data-driven test runs the same tree with and without the similar setting. It
 * expects three files collected, the completed text, Stop hidden, and either one group of two or
 * no group. The stop test sets the stop flag from the yield callback during the similar step,
 * answers the prompt with yes, and expects an aborted scan with no groups.
 */
#include "../scan/ScanRecorder.h"
#include "ScriptedPrompts.h"
#include "SimilarScenes.h"

#include "scan/ScanEngine.h"
#include "similar/SimilarScan.h"

#include <QTemporaryDir>
#include <QTest>

using Label = ScanProgress::Label;

// The window's scan with the similar-photo choice: the same collection,
// labels, Stop and finish as a byte scan, with the similar search in place
// of the byte comparison.
class TestSimilarScan : public QObject {
    Q_OBJECT
private slots:
    void findsTheResizedCopy_data();
    void findsTheResizedCopy();
    void stopGroupsNothing();
};

namespace {

// Members are built in declaration order, so engine comes last: it is given data, progress,
// prompts and yield, and each must exist before it.
struct Harness {
    QTemporaryDir dir;
    QTemporaryDir dataFolder;
    ScanData data;
    // Each test sets isSimilarPhotos on this object before run(); the engine only sees these
    // settings through ScanOptionsFrom inside run.
    SettingsVariables settings{50000, 50, true, false, false, false};
    ScanRecorder progress;
    ScriptedPrompts prompts;
    CallbackYield yield;
    ScanEngine engine{data, progress, prompts, yield};

    Harness() {
        // The signature cache goes in a second temporary folder, away from the scanned tree; the
        // lambda builds its path only when the search calls it.
        engine.setSimilarSearch(MakeSimilarSearch([this]() -> QString {
            return dataFolder.path() + QStringLiteral("/similar-cache.sqlite");
        }));
        // A photo, its copy at half size and a photo of something else.
        const QImage photo = SimilarScenes::scene(11);
        QVERIFY(photo.save(path("photo.jpg"), "JPEG", 92));
        // The half-size copy lands in the subfolder small, so the scan finds it only because run
        // sets isCheckSubFolders.
        QVERIFY(photo.scaled(photo.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(path("small/photo-half.jpg"), "JPEG", 80));
        QVERIFY(SimilarScenes::scene(12).save(path("other.jpg"), "JPEG", 92));
    }
    // Creates any missing parent folders first, so a relative path such as small/photo-half.jpg
    // can be saved directly.
    QString path(const char* rel) const {
        const QString p = dir.path() + QLatin1Char('/') + QString::fromLatin1(rel);
        QDir().mkpath(QFileInfo(p).path());
        return p;
    }
    void run() {
        ScanInputs in;
        // The trailing slash marks the search row as a folder to walk.
        in.searchRows << dir.path() + QLatin1Char('/');
        // The three lower-case .jpg files pass this pattern, as the FileTable size of 3 checked
        // below requires.
        in.includeCaption = QStringLiteral("*.JPG;");
        in.isCheckSubFolders = true;
        engine.RunScan(ScanOptionsFrom(settings, in));
    }
};

} // namespace

void TestSimilarScan::findsTheResizedCopy_data() {
    QTest::addColumn<bool>("similar");
    QTest::addColumn<QStringList>("group"); // file names, the larger photo first
    QTest::newRow("similar photos")
        << true << QStringList{QStringLiteral("photo.jpg"), QStringLiteral("photo-half.jpg")};
    // The same tree by bytes: no two files are identical.
    QTest::newRow("identical files") << false << QStringList{};
}

void TestSimilarScan::findsTheResizedCopy() {
    QFETCH(bool, similar);
    QFETCH(QStringList, group);
    Harness h;
    h.settings.isSimilarPhotos = similar;
    h.run();

    QCOMPARE(h.data.FileTable.size(), 3);
    QVERIFY(!h.data.state.isAborted);
    QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::completedText());
    QVERIFY(h.progress.stopHidden);
    // intLastGroup is -1 when no group exists and 0 when there is exactly one group.
    QCOMPARE(h.data.state.intLastGroup, group.isEmpty() ? -1 : 0);
    QCOMPARE(h.data.DuplicateTable.size(), group.size());
    // Each row's path must end in the expected file name, in the listed order, with the larger
    // photo first.
    for (qsizetype k = 0; k < group.size(); ++k) {
        const DuplicateRecord& r = h.data.DuplicateTable[k];
        QVERIFY(r.strPath.endsWith(QLatin1Char('/') + group[k]));
    }
    if (!similar)
        return;
    QCOMPARE(h.progress.last[Label::FilesScanned], QStringLiteral("3"));
    QCOMPARE(h.progress.last[Label::Duplicates], QStringLiteral("2"));
    // This size check does not rely on row order: it swaps so that first points at the wider
    // record.
    const DuplicateRecord* first = &h.data.DuplicateTable[0];
    const DuplicateRecord* copy = &h.data.DuplicateTable[1];
    if (first->width < copy->width)
        std::swap(first, copy);
    QCOMPARE(first->width, SimilarScenes::kWidth);
    QCOMPARE(first->height, SimilarScenes::kHeight);
    QCOMPARE(copy->width, SimilarScenes::kWidth / 2);
    QCOMPARE(copy->height, SimilarScenes::kHeight / 2);
    // The leading member is the reference at 100 percent; the copy only has to fall between 80 and
    // 100, and the message prints its actual value on failure.
    QCOMPARE(h.data.DuplicateTable[0].similarityPercent, 100);
    QVERIFY2(h.data.DuplicateTable[1].similarityPercent >= 80 &&
                 h.data.DuplicateTable[1].similarityPercent <= 100,
             qPrintable(QString::number(h.data.DuplicateTable[1].similarityPercent)));
}

void TestSimilarScan::stopGroupsNothing() {
    Harness h;
    h.settings.isSimilarPhotos = true;
    // The single queued answer says yes to the stop prompt.
    h.prompts.answers.enqueue(true);
    // Stop pressed once collection is over, while the photos are signed.
    h.yield.onYield = [&h] {
        if (h.progress.last[Label::Step2Message].startsWith(QLatin1String("Finding similar")))
            h.data.state.isStopRequested = true;
    };
    h.run();
    QVERIFY(h.data.state.isAborted);
    // Exactly one prompt is shown, and it is the stop confirmation.
    QCOMPARE(h.prompts.shown.size(), 1);
    QCOMPARE(h.prompts.shown[0].text, QStringLiteral("Do you want to stop the search?"));
    QCOMPARE(h.data.DuplicateTable.size(), 0);
    QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::abortedText());
}

QTEST_MAIN(TestSimilarScan)
#include "TestSimilarScan.moc"
