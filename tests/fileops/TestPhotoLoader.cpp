/*
 * Checks that LoadPhoto reads photos in many formats and reports both their full size and a copy
 * scaled to fit a bound, and that the preview texts are formatted as expected. Each test writes a
 * synthetic photo into the shared temporary folder, using Qt's own writers, ImageMagick's convert,
 * a hand-built EXIF JPEG or NefSample. It then loads the photo back and compares fullSize, the
 * scaled image's size and sometimes a pixel. The failure cases check that ok() is false for
 * garbage bytes, a missing path and a folder.
 */
#include "NefSample.h"
#include "results/PhotoLoader.h"
#include "results/PreviewTexts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The photo is white with a red top-left quarter, using integer halves, so a 400x200 photo has a
// 200x100 red block; this lets a test see where a rotation put that corner.
QImage testPhoto(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red); // top-left marks the orientation
    return image;
}

// A JPEG with an EXIF block that says "rotate 90 degrees clockwise to show".
QByteArray jpegWithOrientation6(const QImage& image) {
    QByteArray jpeg;
    {
        // The inner block closes the buffer before its bytes are spliced below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\x00", 2) +
                            QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12) +
                            QByteArray("\0\0\0\0", 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes plus the payload: 6 + 26 = 32 payload bytes give
    // 34, written high byte first.
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The APP1 segment goes right after the two-byte start-of-image marker, ahead of every segment
    // Qt wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

class TestPhotoLoader : public QObject {
    Q_OBJECT
private slots:
    void qtFormats_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        // Rows are named by file suffix; "tif" is written with Qt's "tiff" writer and "icon" with
        // "ico", and every other suffix is also its writer's name.
        for (const char* f : {"jpg", "png", "bmp", "tif", "webp", "xpm", "ppm", "ico", "icon"})
            QTest::newRow(f) << QString::fromLatin1(f)
                             << QByteArray(f == QByteArray("tif")    ? "tiff"
                                           : f == QByteArray("icon") ? "ico"
                                                                     : f);
    }
    void qtFormats() {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        // ICO rows use a small 64x48 photo, within the format's 256-pixel side limit; every other
        // format uses 640x480.
        const QSize size =
            suffix.startsWith(QLatin1String("ico")) ? QSize(64, 48) : QSize(640, 480);
        const QString path = m_dir.filePath(QStringLiteral("photo.") + suffix);
        QVERIFY(testPhoto(size.width(), size.height()).save(path, format.constData()));
        const LoadedPhoto photo = LoadPhoto(path, QSize(160, 160));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, size);
        QVERIFY(photo.image.width() <= 160 && photo.image.height() <= 160);
        // A 640x480 photo fits 160 as 160x120, and a 64x48 one is not enlarged, so either width is
        // at least 60.
        QVERIFY(photo.image.width() >= 60);
    }

    void smallPhotosAreNotBlownUp() {
        const QString path = m_dir.filePath(QStringLiteral("small.png"));
        QVERIFY(testPhoto(40, 30).save(path));
        const LoadedPhoto photo = LoadPhoto(path, QSize(300, 300));
        // The bound only shrinks: a 40x30 photo under a 300x300 bound keeps its size.
        QCOMPARE(photo.image.size(), QSize(40, 30));
    }

    void exifOrientationIsApplied() {
        const QString path = m_dir.filePath(QStringLiteral("rotated.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpegWithOrientation6(testPhoto(400, 200)));
        f.close();
        const LoadedPhoto photo = LoadPhoto(path, QSize(100, 100));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, QSize(200, 400));
        // Orientation 6 swaps the sides: a 400x200 photo is reported as 200x400 and fitted into
        // 100x100 as 50x100.
        QCOMPARE(photo.image.size(), QSize(50, 100));
        // The red quarter was top-left; turned clockwise it is top-right.
        QVERIFY(qRed(photo.image.pixel(40, 10)) > 200 && qGreen(photo.image.pixel(40, 10)) < 80);
    }

    // The formats Qt has no plugin for, written by ImageMagick's own tool
    // (its TGA has no 2.0 footer, which Qt's plugin needs).
    void otherCatalogueFormats_data() {
        QTest::addColumn<QString>("target");
        const char* targets[] = {"psd",
                                 "PSD:photo.pdd",
                                 "pcx",
                                 "sgi",
                                 "ras",
                                 "tga",
                                 "hdr",
                                 "exr",
                                 "jp2",
                                 "j2k",
                                 "dds",
                                 "pct",
                                 "PICT:photo.pic",
                                 "jng",
                                 "mng",
                                 "gif",
                                 "J2K:photo.j2c",
                                 "JPEG:photo.jif",
                                 "WBMP:photo.wbmp",
                                 "TIFF:photo.tiff",
                                 "PBM:photo.pbm"};
        for (const char* t : targets)
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void otherCatalogueFormats() {
        QFETCH(QString, target);
        const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
        if (convert.isEmpty())
            QSKIP("ImageMagick's convert is not installed");
        const QString source = m_dir.filePath(QStringLiteral("source.png"));
        QVERIFY(testPhoto(320, 200).save(source));
        // A "FORMAT:name" target names both the writer and the file, while a plain suffix becomes
        // "photo.<suffix>". For "PSD:photo.pdd" the file is photo.pdd in the folder, and convert
        // is given "PSD:" followed by its full path.
        QString out =
            target.contains(QLatin1Char(':')) ? target : QStringLiteral("photo.") + target;
        const QString file = m_dir.filePath(out.section(QLatin1Char(':'), -1));
        if (out.contains(QLatin1Char(':')))
            out = out.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + file;
        else
            out = file;
        // All rows share one folder, so a file left by an earlier row is removed first; otherwise
        // a convert that wrote nothing could still pass.
        QFile::remove(file);
        QCOMPARE(QProcess::execute(convert, {source, out}), 0);
        const LoadedPhoto photo = LoadPhoto(file, QSize(100, 100));
        QVERIFY2(photo.ok(), qPrintable(file));
        QCOMPARE(photo.fullSize, QSize(320, 200));
        QVERIFY(photo.image.width() <= 100);
    }

    // A RAW shows its embedded preview, measured by the sensor's size and
    // turned by the camera's orientation.
    void cameraRawShowsItsPreview_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<QSize>("shown");
        // The 600x400 preview fits 120x120 as 120x80. Turned by orientation 6, both the shown
        // preview (80x120) and the reported full size swap their sides.
        QTest::newRow("upright") << 1 << QSize(3995, 2672) << QSize(120, 80);
        QTest::newRow("turned") << 6 << QSize(2672, 3995) << QSize(80, 120);
    }
    void cameraRawShowsItsPreview() {
        QFETCH(int, orientation);
        QFETCH(QSize, fullSize);
        QFETCH(QSize, shown);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(testPhoto(600, 400).save(&buffer, "JPEG"));
        const QString path = m_dir.filePath(QStringLiteral("DSC_0001.NEF"));
        QVERIFY(NefSample::write(path, 4000, 2672, jpeg, orientation));
        const LoadedPhoto photo = LoadPhoto(path, QSize(120, 120));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, fullSize);
        QCOMPARE(photo.image.size(), shown);
    }

    void unreadableFilesFail() {
        const QString path = m_dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a photo at all");
        f.close();
        QVERIFY(!LoadPhoto(path, QSize(100, 100)).ok());
        // Without a bound argument LoadPhoto's default bound is used; a missing file and a folder
        // path must both fail like unreadable bytes.
        QVERIFY(!LoadPhoto(m_dir.filePath(QStringLiteral("missing.jpg"))).ok());
        QVERIFY(!LoadPhoto(m_dir.path()).ok());
    }

    void dimensionText() {
        QCOMPARE(DimensionText(QSize(4000, 3000)), QStringLiteral("Dimensions: 4000 x 3000"));
    }

    void modifiedText_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
        // A time of exactly midnight prints the date alone, while even one second past it prints
        // the full US short time.
        QTest::newRow("midnight: the date alone") << QTime(0, 0, 0) << "Modified: 3/4/20";
        QTest::newRow("afternoon") << QTime(13, 5, 9) << "Modified: 3/4/20 1:05:09 PM";
        QTest::newRow("one second past midnight")
            << QTime(0, 0, 1) << "Modified: 3/4/20 12:00:01 AM";
    }
    void modifiedText() {
        QFETCH(QTime, time);
        QFETCH(QString, expected);
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(ModifiedText(QDateTime(QDate(2020, 3, 4), time), us), expected);
    }

private:
    // One temporary folder serves the whole test object and is removed when the object is
    // destroyed; tests overwrite files by name inside it.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestPhotoLoader)
#include "TestPhotoLoader.moc"
