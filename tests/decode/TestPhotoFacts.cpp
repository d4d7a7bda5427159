/*
 * Tests the reading of a photo's file and EXIF facts, and the comparison that marks which group
 * members differ. `writePhoto` saves a plain JPEG with Qt, then reopens it with exiv2 to add only
 * the tags asked for, so each test reads back a real file with known metadata. The results are
 * checked against `QFileInfo` and the expected camera text and date. A four-member
 * `PhotoComparison` is then filled from such files, and the test checks which members are marked,
 * the texts shown for them and which lines appear at all.
 */
#include "Cr3Sample.h"
#include "TestTree.h"
#include "decode/PhotoFacts.h"
#include "results/PreviewTexts.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>

namespace {

// The EXIF tags to write; an empty field leaves its tag out of the file rather than writing it
// empty.
struct Exif {
    QString make;
    QString model;
    QString taken; // as EXIF writes it
};

// A real JPEG carrying the given EXIF tags, written with exiv2.
QString writePhoto(const QString& path, const QSize& size, const Exif& exif) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    // An empty path tells the caller the photo could not be written.
    if (!image.save(path, "JPG"))
        return {};
    // exiv2 edits the JPEG Qt just wrote. `writeMetadata` rewrites the file, so its size and
    // modification time are only final after that call.
    auto photo = Exiv2::ImageFactory::open(path.toStdString());
    photo->readMetadata();
    Exiv2::ExifData& data = photo->exifData();
    if (!exif.make.isEmpty())
        data["Exif.Image.Make"] = exif.make.toStdString();
    if (!exif.model.isEmpty())
        data["Exif.Image.Model"] = exif.model.toStdString();
    if (!exif.taken.isEmpty())
        data["Exif.Photo.DateTimeOriginal"] = exif.taken.toStdString();
    photo->writeMetadata();
    return path;
}

} // namespace

class TestPhotoFacts : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row; all of them share one temporary folder, so
    // each row of the first test overwrites the same `a.jpg`.
    void init() { QVERIFY(m_dir.isValid()); }

    void readsTheDateTakenAndTheCamera_data() {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QDateTime>("date");
        // The value expected from the EXIF text "2019:07:01 13:14:15".
        const QDateTime when(QDate(2019, 7, 1), QTime(13, 14, 15));
        QTest::newRow("make and model")
            << QStringLiteral("FUJIFILM") << QStringLiteral("X-T3")
            << QStringLiteral("2019:07:01 13:14:15") << QStringLiteral("FUJIFILM X-T3") << when;
        // The model already begins with the make, so the expected text is the model alone, not
        // "Canon Canon EOS 5D".
        QTest::newRow("model repeats the make")
            << QStringLiteral("Canon") << QStringLiteral("Canon EOS 5D")
            << QStringLiteral("2019:07:01 13:14:15") << QStringLiteral("Canon EOS 5D") << when;
        // No date tag is written here, so the date read back must be an invalid `QDateTime`.
        QTest::newRow("make of two words")
            << QStringLiteral("NIKON CORPORATION") << QStringLiteral("NIKON D750")
            << QStringLiteral("") << QStringLiteral("NIKON D750") << QDateTime();
        // Month 13 and hour 99 cannot form a date: the date read back must be invalid, just as
        // when the tag is absent.
        QTest::newRow("no camera, a broken date")
            << QStringLiteral("") << QStringLiteral("") << QStringLiteral("2019:13:45 99:00:00")
            << QStringLiteral("") << QDateTime();
    }
    void readsTheDateTakenAndTheCamera() {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, taken);
        QFETCH(QString, camera);
        QFETCH(QDateTime, date);
        const QString path =
            writePhoto(m_dir.filePath(QStringLiteral("a.jpg")), {64, 48}, {make, model, taken});
        QVERIFY(!path.isEmpty());
        const PhotoFacts facts = ReadPhotoFacts(path);
        QVERIFY(facts.fileRead);
        // These are compared with the file as it stands after exiv2 rewrote it.
        QCOMPARE(facts.size, QFileInfo(path).size());
        QCOMPARE(facts.modified, QFileInfo(path).lastModified());
        QCOMPARE(facts.camera, camera);
        QCOMPARE(facts.taken, date);
    }

    // Canon's CR3 keeps its EXIF in boxes of an ISO media file, which exiv2
    // reads only when told to.
    void readsACr3sCamera() {
        const QString path = m_dir.filePath(QStringLiteral("IMG_0001.CR3"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Cr3Sample::bytes(QSize(192, 128),
                                    Cr3Sample::picturesOf(QImage(192, 128, QImage::Format_RGB32))));
        file.close();
        const PhotoFacts facts = ReadPhotoFacts(path);
        QCOMPARE(facts.camera, QStringLiteral("Canon EOS R"));
        QCOMPARE(facts.taken, QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
    }

    // A file exiv2 cannot parse still has its file's facts; a missing one has none.
    void aFileWithoutMetadataKeepsItsFileFacts() {
        const QString junk = TestTree::writeFile(m_dir.path(), QStringLiteral("junk.jpg"),
                                                 "\xFF\xD8\xFF\xE1\x00\x10 not really exif");
        const PhotoFacts facts = ReadPhotoFacts(junk);
        QVERIFY(facts.fileRead);
        QCOMPARE(facts.size, QFileInfo(junk).size());
        QVERIFY(!facts.taken.isValid());
        QVERIFY(facts.camera.isEmpty());
        // A path with no file behind it reads nothing: `fileRead` stays false.
        QVERIFY(!ReadPhotoFacts(m_dir.filePath(QStringLiteral("gone.jpg"))).fileRead);
    }

    // Four members: the value most of them share is the group's; the others
    // are marked. A fact no member has is not shown.
    void marksTheValuesThatDiffer() {
        const Exif canon{QStringLiteral("Canon"), QStringLiteral("EOS R5"),
                         QStringLiteral("2021:05:06 07:08:09")};
        const Exif sony{QStringLiteral("SONY"), QStringLiteral("ILCE-7M3"),
                        QStringLiteral("2021:05:06 07:08:09")};
        // Every field is empty, so this member has neither camera nor date.
        const Exif none;
        const QList<QPair<Exif, QSize>> members = {
            {canon, {64, 48}}, {canon, {64, 48}}, {sony, {64, 48}}, {none, {32, 24}}};
        PhotoComparison comparison(int(members.size()));
        for (int m = 0; m < members.size(); ++m) {
            const QString path = writePhoto(m_dir.filePath(QStringLiteral("m%1.jpg").arg(m)),
                                            members.at(m).second, members.at(m).first);
            PhotoFacts facts = ReadPhotoFacts(path);
            facts.dimensions = members.at(m).second; // the decoder's part
            comparison.setFacts(m, facts);
        }
        using F = PhotoComparison;
        auto marked = [&](F::Fact fact) {
            QList<bool> out;
            for (int m = 0; m < comparison.members(); ++m)
                out << comparison.differs(m, fact);
            return out;
        };
        // Every member's path differs, yet none is marked for it.
        QCOMPARE(marked(F::Path), (QList<bool>{false, false, false, false}));
        QCOMPARE(marked(F::Camera), (QList<bool>{false, false, true, true}));
        QCOMPARE(marked(F::Taken), (QList<bool>{false, false, false, true}));
        QCOMPARE(marked(F::Dimensions), (QList<bool>{false, false, false, true}));
        QCOMPARE(comparison.text(0, F::Camera), QStringLiteral("Camera: Canon EOS R5"));
        QCOMPARE(comparison.text(3, F::Camera), QStringLiteral("Camera: unknown"));
        QCOMPARE(comparison.text(3, F::Dimensions), DimensionText({32, 24}));
        // `ModifiedText` begins with "Modified: ", ten characters; `mid(10)` drops them, so the
        // Taken line carries the same date format under its own label.
        QCOMPARE(comparison.text(0, F::Taken),
                 QStringLiteral("Taken: ") +
                     ModifiedText(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9))).mid(10));
        QVERIFY(comparison.shown(F::Taken));

        // Two against two: the first member's value is the group's.
        PhotoComparison pair(2);
        PhotoFacts small = comparison.facts(3);
        pair.setFacts(0, small);
        pair.setFacts(1, comparison.facts(0));
        QCOMPARE(pair.differs(0, F::Camera), false);
        QCOMPARE(pair.differs(1, F::Camera), true);
        // Without any metadata the lines are left out.
        pair.setFacts(1, small);
        QVERIFY(!pair.shown(F::Camera));
        QVERIFY(!pair.shown(F::Taken));
        QVERIFY(pair.shown(F::FileSize));
    }

private:
    // One folder for the whole test object, removed together with it.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestPhotoFacts)
#include "TestPhotoFacts.moc"
