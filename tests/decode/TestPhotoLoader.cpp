#include "Cr3Sample.h"
#include "NefSample.h"
#include "PhotoSamples.h"
#include "decode/PhotoLoader.h"
#include "results/PreviewTexts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

// libx265 keeps a buffer of every encoder it opens; only the making of HEIC
// samples opens one, never the preview.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

using PhotoSamples::testPhoto;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Watches a folder for files made in it, by anyone in this process.
class FolderWatch {
public:
    explicit FolderWatch(const QString& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MODIFY);
    }
    ~FolderWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_fd >= 0; }
    // The names of the files made or written since the last call.
    QStringList events() {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                names << QString::fromLocal8Bit(e->len ? e->name : "?");
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
};

// A JPEG with an EXIF block that says "rotate 90 degrees clockwise to show".
QByteArray jpegWithOrientation6(const QImage& image) {
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\x00", 2) +
                            QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12) +
                            QByteArray("\0\0\0\0", 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray jpegOf(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

// A small Digital Negative: 640 x 428 sensor values and a 600 x 400 JPEG preview.
QByteArray smallDng(int orientation = 1) {
    return NefSample::bytes(640, 428, jpegOf(testPhoto(600, 400)), orientation, true);
}

// The same file whose first directory entry is a 6 x 6 (X-Trans) colour
// filter pattern.
QByteArray dngWithSixBySixPattern() {
    QByteArray dng = smallDng();
    char* entry = dng.data() + qFromLittleEndian<quint32>(dng.constData() + 4) + 2;
    qToLittleEndian<quint16>(0x828e, entry);
    qToLittleEndian<quint16>(1, entry + 2);
    qToLittleEndian<quint32>(36, entry + 4);
    qToLittleEndian<quint32>(8, entry + 8);
    return dng;
}

// The same file with its first directory's width and height set to `side`.
QByteArray dngClaiming(quint32 side) {
    QByteArray dng = smallDng();
    for (const quint16 tag : {quint16(0x0100), quint16(0x0101)}) {
        QByteArray entry(8, '\0');
        qToLittleEndian(tag, entry.data());
        qToLittleEndian(quint16(4), entry.data() + 2);
        qToLittleEndian(quint32(1), entry.data() + 4);
        const qsizetype at = dng.indexOf(entry);
        if (at < 0)
            return {};
        qToLittleEndian(side, dng.data() + at + 8);
    }
    return dng;
}

QByteArray heic(int orientation = 1) {
    return PhotoSamples::encodedWithHeif(testPhoto(400, 200), heif_compression_HEVC, orientation);
}
QByteArray avif(int orientation = 1) {
    return PhotoSamples::encodedWithAvif(testPhoto(400, 200), orientation);
}
QByteArray jxl(int orientation = 1) {
    return PhotoSamples::encodedWithJpegXl(testPhoto(400, 200), orientation);
}

QByteArray withFlippedBytes(QByteArray bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); i += 7)
        bytes[i] = char(bytes[i] ^ 0x5A);
    return bytes;
}

// A small Canon CR3: a 648 x 432 sensor (its raw in tiles of `tile`, one tile
// when not given), its full-size JPEG (unless left out), the 1620 x 1080
// preview and the thumbnail.
QByteArray smallCr3(int orientation = 1, bool withJpeg = true, QSize tile = {}) {
    Cr3Sample::Pictures pictures = Cr3Sample::picturesOf(testPhoto(648, 432));
    if (!withJpeg)
        pictures.full.clear();
    return Cr3Sample::bytes(QSize(648, 432), pictures, orientation, tile);
}

// The CR3 with its full-size JPEG's bytes after the start-of-image marker
// scrambled: LibRaw still hands it out, no decoder reads a picture from it.
QByteArray cr3WithBrokenJpeg(int orientation = 1) {
    QByteArray cr3 = smallCr3(orientation);
    const QByteArray jpeg = Cr3Sample::picturesOf(testPhoto(648, 432)).full;
    const qsizetype at = cr3.indexOf(jpeg);
    if (at < 0)
        return {};
    for (qsizetype i = at + 2; i < at + jpeg.size(); ++i)
        cr3[i] = char(cr3[i] ^ 0x5A);
    return cr3;
}

// The CR3 whose last raw plane (of the full raw, the last picture) claims
// `bytes` bytes of coded data.
QByteArray cr3WithLastPlaneClaiming(QByteArray cr3, quint32 bytes) {
    const qsizetype at = cr3.lastIndexOf(QByteArray::fromHex("ff030008"));
    if (at < 0)
        return {};
    qToBigEndian(bytes, cr3.data() + at + 4);
    return cr3;
}

} // namespace

class TestPhotoLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid() && m_temp.isValid());
        // Every temporary file of the decoders lands where the tests can see it.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        qputenv("MAGICK_TEMPORARY_PATH", QFile::encodeName(m_temp.path()));
        Magick::InitializeMagick(nullptr);
        m_tiffHooks = currentTiffHooks();
    }

    void qtFormats_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        for (const char* f : {"jpg", "png", "bmp", "tif", "webp", "xpm", "ppm", "ico", "icon"})
            QTest::newRow(f) << QString::fromLatin1(f)
                             << QByteArray(f == QByteArray("tif")    ? "tiff"
                                           : f == QByteArray("icon") ? "ico"
                                                                     : f);
    }
    void qtFormats() {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        const QSize size =
            suffix.startsWith(QLatin1String("ico")) ? QSize(64, 48) : QSize(640, 480);
        const QString path = m_dir.filePath(QStringLiteral("photo.") + suffix);
        QVERIFY(testPhoto(size.width(), size.height()).save(path, format.constData()));
        const LoadedPhoto photo = LoadPhoto(path, QSize(160, 160));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, size);
        QVERIFY(photo.image.width() <= 160 && photo.image.height() <= 160);
        QVERIFY(photo.image.width() >= 60);
    }

    void smallPhotosAreNotBlownUp() {
        const QString path = m_dir.filePath(QStringLiteral("small.png"));
        QVERIFY(testPhoto(40, 30).save(path));
        const LoadedPhoto photo = LoadPhoto(path, QSize(300, 300));
        QCOMPARE(photo.image.size(), QSize(40, 30));
    }

    void photosFillTheirBox_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide, rounded down") << QSize(320, 214) << QSize(120, 120) << QSize(120, 80);
        QTest::newRow("tall, rounded down") << QSize(214, 320) << QSize(120, 120) << QSize(80, 120);
        QTest::newRow("even") << QSize(640, 480) << QSize(160, 160) << QSize(160, 120);
        QTest::newRow("a line") << QSize(1000, 1) << QSize(100, 100) << QSize(100, 1);
    }
    // A photo larger than its box is shown as large as the box allows, to the
    // pixel, also when its decoder gives it whole and it is scaled afterwards.
    void photosFillTheirBox() {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, shown);
        const QString path = m_dir.filePath(QStringLiteral("box.jxl"));
        QVERIFY(writeFile(path, PhotoSamples::encodedWithJpegXl(
                                    testPhoto(size.width(), size.height()))));
        QCOMPARE(LoadPhoto(path, box).image.size(), shown);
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
        QCOMPARE(photo.image.size(), QSize(50, 100));
        // The red quarter was top-left; turned clockwise it is top-right.
        QVERIFY(qRed(photo.image.pixel(40, 10)) > 200 && qGreen(photo.image.pixel(40, 10)) < 80);
    }

    // The formats Qt has no plugin for, written by ImageMagick's coders
    // (its TGA has no 2.0 footer, which Qt's plugin needs).
    void otherCatalogueFormats_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("coder");
        const struct {
            const char* name;
            const char* coder;
        } rows[] = {{"photo.psd", "PSD"},   {"photo.pdd", "PSD"},   {"photo.pcx", "PCX"},
                    {"photo.sgi", "SGI"},   {"photo.ras", "SUN"},   {"photo.tga", "TGA"},
                    {"photo.hdr", "HDR"},   {"photo.exr", "EXR"},   {"photo.jp2", "JP2"},
                    {"photo.j2k", "J2K"},   {"photo.j2c", "J2K"},   {"photo.dds", "DDS"},
                    {"photo.pct", "PICT"},  {"photo.pic", "PICT"},  {"photo.pict", "PICT"},
                    {"photo.jng", "JNG"},   {"photo.mng", "MNG"},   {"photo.gif", "GIF"},
                    {"photo.jif", "JPEG"},  {"photo.wbmp", "WBMP"}, {"photo.pbm", "PBM"},
                    {"photo.tiff", nullptr}};
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QByteArray(r.coder);
    }
    void otherCatalogueFormats() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, coder);
        const QString file = m_dir.filePath(fileName);
        const QImage source = testPhoto(320, 200);
        QVERIFY(writeFile(file, coder.isEmpty()
                                    ? PhotoSamples::encodedWithQt(source, "TIFF")
                                    : PhotoSamples::encodedWithMagick(source, coder.constData())));
        FolderWatch temp(m_temp.path());
        QVERIFY(temp.watching());
        const LoadedPhoto photo = LoadPhoto(file, QSize(100, 100));
        QVERIFY2(photo.ok(), qPrintable(file));
        QCOMPARE(photo.fullSize, QSize(320, 200));
        QVERIFY(photo.image.width() <= 100);
        QVERIFY(photo.image.width() >= 60);
        // Decoded from the file itself, never from a temporary copy; only
        // ImageMagick's JNG reader copies the JPEG inside out (no larger than the file).
        if (!fileName.endsWith(QLatin1String(".jng")))
            QCOMPARE(temp.events(), QStringList());
        QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // ImageMagick's TIFF coder once left libtiff pointing at a freed object:
    // a broken TIFF, its copy and the first again took the program down. The
    // whole sequence, mixed with other formats, in one process.
    void brokenTiffsNextToOthers() {
        const QByteArray tiff = PhotoSamples::encodedWithQt(testPhoto(300, 200), "TIFF");
        const QString valid = m_dir.filePath(QStringLiteral("valid.tif"));
        const QString broken = m_dir.filePath(QStringLiteral("broken.tif"));
        const QString copy = m_dir.filePath(QStringLiteral("broken copy.tiff"));
        const QString psd = m_dir.filePath(QStringLiteral("mixed.psd"));
        const QString pcx = m_dir.filePath(QStringLiteral("mixed.pcx"));
        const QString jpg = m_dir.filePath(QStringLiteral("mixed.jpg"));
        QVERIFY(writeFile(valid, tiff));
        QVERIFY(writeFile(broken, tiff.left(tiff.size() / 2)));
        QVERIFY(writeFile(copy, tiff.left(tiff.size() / 2)));
        QVERIFY(writeFile(psd, PhotoSamples::encodedWithMagick(testPhoto(30, 20), "PSD")));
        QVERIFY(writeFile(pcx, PhotoSamples::encodedWithMagick(testPhoto(30, 20), "PCX")));
        QVERIFY(writeFile(jpg, PhotoSamples::encodedWithQt(testPhoto(30, 20), "JPEG")));
        for (int round = 0; round < 25; ++round) {
            LoadPhoto(broken, QSize(100, 100));
            LoadPhoto(copy, QSize(100, 100));
            LoadPhoto(broken, QSize(100, 100));
            QVERIFY(LoadPhoto(psd, QSize(100, 100)).ok());
            const LoadedPhoto good = LoadPhoto(valid, QSize(100, 100));
            QVERIFY(good.ok());
            QCOMPARE(good.fullSize, QSize(300, 200));
            LoadPhoto(copy, QSize(100, 100));
            QVERIFY(LoadPhoto(pcx, QSize(100, 100)).ok());
            QVERIFY(LoadPhoto(jpg, QSize(100, 100)).ok());
        }
        // libtiff's process-wide hooks are still its own, whatever decoded before.
        QVERIFY(currentTiffHooks() == m_tiffHooks);
    }

    // What stands in a photo's place but is no regular file shows no preview,
    // and promptly: a FIFO would block its reader for ever.
    void notRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to a photo") << "link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing";
    }
    void notRegularFiles() {
        QFETCH(QString, kind);
        const QString photo = m_dir.filePath(QStringLiteral("target.jpg"));
        QVERIFY(testPhoto(64, 48).save(photo, "JPEG"));
        QVERIFY(LoadPhoto(photo).ok());
        const QString path = m_dir.filePath(kind + QStringLiteral(".jpg"));
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(photo, path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(m_dir.path()).mkdir(kind + QStringLiteral(".jpg")));
        std::future<bool> shown =
            std::async(std::launch::async, [path] { return LoadPhoto(path).ok(); });
        if (shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go (a writer's open and close ends its wait).
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            QFAIL("the loader blocked on what stands in the photo's place");
        }
        QVERIFY(!shown.get());
    }

    // A photo swapped with a FIFO between any check of its type and its opening
    // (another program at work in the folder): the loader must not wait on it.
    void photoSwappedWithFifo() {
        const QString photo = m_dir.filePath(QStringLiteral("swapped.jpg"));
        const QString fifo = m_dir.filePath(QStringLiteral("swapped fifo"));
        QVERIFY(testPhoto(8, 8).save(photo, "JPEG"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const QByteArray a = QFile::encodeName(photo), b = QFile::encodeName(fifo);
            while (!stop)
                ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
        });
        std::atomic<int> loaded{0};
        std::future<void> loads = std::async(std::launch::async, [&] {
            for (int i = 0; i < 100000 && !stop; ++i, ++loaded)
                LoadPhoto(photo, QSize(32, 32));
        });
        // Blocked: no load finished within a generous while.
        bool blocked = false;
        for (int seen = -1;
             !blocked && loads.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
             seen = loaded)
            blocked = loaded == seen;
        stop = true;
        swapper.join();
        if (blocked) {
            // Put the photo back and let the blocked reader go: a writer's
            // open and close ends its wait.
            if (QFileInfo(photo).isFile() == false)
                ::renameat2(AT_FDCWD, QFile::encodeName(photo).constData(), AT_FDCWD,
                            QFile::encodeName(fifo).constData(), RENAME_EXCHANGE);
            while (loads.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int writer =
                    ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            QFAIL("the loader blocked on a FIFO swapped in for the photo");
        }
    }

    // Headers that claim enormous pictures: no preview, nothing written to the
    // temporary folder (ImageMagick spills a big pixel cache there) and no
    // attempt to allocate the claimed size.
    void hugeClaimsShowNoPreview_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("psd 100000 x 100000")
            << "huge.psd" << PhotoSamples::photoshopDocument(100000, 100000, {}, 200000);
        QTest::newRow("psd 15000 x 8000 without thumbnail")
            << "big.psd" << PhotoSamples::photoshopDocument(15000, 8000);
        // Found by bench/fuzz: half a minute and gigabytes for a 38 kB file.
        QTest::newRow("exr rows 268 million wide")
            << "wide.exr" << PhotoSamples::openExrWithDataWindowWidth(0x10000060);
        QTest::newRow("png 100000 x 100000")
            << "huge.png" << PhotoSamples::pngClaiming(100000, 100000);
        QTest::newRow("png 30000 x 30000") << "big.png" << PhotoSamples::pngClaiming(30000, 30000);
        QTest::newRow("bmp 100000 x 100000")
            << "huge.bmp" << PhotoSamples::bmpClaiming(100000, 100000);
        QTest::newRow("bmp 20000 x 20000") << "big.bmp" << PhotoSamples::bmpClaiming(20000, 20000);
        QTest::newRow("heic 100000 x 100000")
            << "huge.heic" << PhotoSamples::heifClaiming(heic(), 100000, 100000);
        QTest::newRow("heic 15000 x 15000")
            << "big.heic" << PhotoSamples::heifClaiming(heic(), 15000, 15000);
        QTest::newRow("avif 100000 x 100000")
            << "huge.avif" << PhotoSamples::heifClaiming(avif(), 100000, 100000);
        QTest::newRow("jxl 100000 x 100000")
            << "huge.jxl" << PhotoSamples::jpegXlClaiming(100000, 100000);
        QTest::newRow("jxl 20000 x 20000")
            << "big.jxl" << PhotoSamples::jpegXlClaiming(20000, 20000);
        QTest::newRow("dng 100000 x 100000") << "huge.dng" << dngClaiming(100000);
    }
    void hugeClaimsShowNoPreview() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        FolderWatch temp(m_temp.path());
        QVERIFY(temp.watching());
        QVERIFY(!LoadPhoto(path, QSize(400, 400)).ok());
        QCOMPARE(temp.events(), QStringList());
    }

    // A document too big to decode shows the thumbnail Photoshop keeps in it.
    void bigPhotoshopDocumentShowsItsThumbnail() {
        const QString path = m_dir.filePath(QStringLiteral("big thumbnail.psd"));
        QVERIFY(writeFile(path, PhotoSamples::photoshopDocument(15000, 8000, testPhoto(160, 85))));
        FolderWatch temp(m_temp.path());
        QVERIFY(temp.watching());
        const LoadedPhoto photo = LoadPhoto(path, QSize(400, 400));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, QSize(15000, 8000));
        QCOMPARE(photo.image.size(), QSize(160, 85));
        QVERIFY(qRed(photo.image.pixel(20, 10)) > 200 && qGreen(photo.image.pixel(20, 10)) < 80);
        QCOMPARE(temp.events(), QStringList());
    }

    // A RAW shows its embedded preview, measured by the sensor's size and
    // turned by the camera's orientation.
    void cameraRawShowsItsPreview_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<QSize>("shown");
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

    // A CR3 without a JPEG that decodes shows its raw data, developed at half
    // size, measured and turned as the camera says. The picture is flat: it is
    // the coded data, not whatever the memory held.
    void cr3WithoutUsableJpegShowsItsRawData_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("no JPEG") << smallCr3(1, false) << QSize(648, 432) << QSize(120, 80);
        QTest::newRow("no JPEG, turned") << smallCr3(6, false) << QSize(432, 648) << QSize(80, 120);
        QTest::newRow("broken JPEG") << cr3WithBrokenJpeg() << QSize(648, 432) << QSize(120, 80);
        // Large sensors come in tiles; LibRaw's pool of buffers holds those
        // of up to 63 tiles.
        QTest::newRow("no JPEG, two tiles side by side")
            << smallCr3(1, false, QSize(324, 432)) << QSize(648, 432) << QSize(120, 80);
        QTest::newRow("no JPEG, four tiles, turned")
            << smallCr3(6, false, QSize(324, 216)) << QSize(432, 648) << QSize(80, 120);
        QTest::newRow("no JPEG, 54 tiles")
            << smallCr3(1, false, QSize(108, 48)) << QSize(648, 432) << QSize(120, 80);
    }
    void cr3WithoutUsableJpegShowsItsRawData() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, fullSize);
        QFETCH(QSize, shown);
        const QString path = m_dir.filePath(QStringLiteral("IMG_0002.CR3"));
        QVERIFY(writeFile(path, bytes));
        const LoadedPhoto photo = LoadPhoto(path, QSize(120, 120));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, fullSize);
        QCOMPARE(photo.image.size(), shown);
        const QImage& im = photo.image;
        for (const QPoint p : {QPoint(0, 0), QPoint(im.width() - 1, 0), QPoint(0, im.height() - 1),
                               QPoint(im.width() / 2, im.height() / 2)})
            QCOMPARE(im.pixel(p), im.pixel(im.width() - 1, im.height() - 1));
    }

    void unreadableFilesFail() {
        const QString path = m_dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a photo at all");
        f.close();
        QVERIFY(!LoadPhoto(path, QSize(100, 100)).ok());
        QVERIFY(!LoadPhoto(m_dir.filePath(QStringLiteral("missing.jpg"))).ok());
        QVERIFY(!LoadPhoto(m_dir.path()).ok());
    }

    // Broken files the decoders once mishandled (found by bench/fuzz): no
    // preview, and under the sanitizers no leak or stray access either.
    void brokenFilesShowNoPreview_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        // ImageMagick's PNM reader leaks its header's text on a header it rejects.
        QTest::newRow("ppm of no pixels") << "empty.ppm" << QByteArray("P6\n0 0\n255\n");
        QTest::newRow("ppm of no levels") << "flat.ppm" << QByteArray("P6\n1 1\n0\n");
        QTest::newRow("ppm too wide") << "wide.ppm" << QByteArray("P6\n99999999 1\n255\n");
        QTest::newRow("ppm with a comment, no pixels")
            << "comment.ppm" << QByteArray("P6\n#c\n0 0\n255\n");
        QTest::newRow("ppm cut short") << "short.ppm" << QByteArray("P6\n4 4\n255\nabc");
        QTest::newRow("pbm cut short") << "short.pbm" << QByteArray("P4\n16 16\nab");
        QTest::newRow("unknown pnm kind") << "kind.ppm" << QByteArray("P9\n1 1\n");
        // Qt's MNG plugin asked for 2^64 bytes for the rows of a frame this wide.
        QTest::newRow("mng frame 4278190176 wide")
            << "wide.mng"
            << QByteArray::fromHex(
                   "8a4d4e470d0a1a0a0000001c4d4844520000006000000040000000000000000000000000"
                   "000000000000000120dd68260000000d49484452ff000060000000400103000000dffae0"
                   "4d00000006504c5445ff0000ffffff411d34110000001a4944415428cf63600083ff60c0"
                   "30ca19749cff48609433e83800e6da3ddfbbc02aa30000000049454e44ae426082000000"
                   "004d454e442120f7d54d00000006504c5445ff0000ffffff411d34110000001a49447f54"
                   "28cf63600083ff60c030ca19749cff48609433e83800e6da3ddfbbc02aa3000000004945"
                   "4e44ae426082000000004d454e442120f7d5");
    }
    void brokenFilesShowNoPreview() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        QVERIFY(!LoadPhoto(path, QSize(100, 100)).ok());
    }

    // The newer formats, each from its own library's encoder (or, for the
    // Digital Negative, written by hand), upright and turned by their own
    // orientation field: HEIF's irot, JPEG XL's header, WebP's EXIF chunk, the
    // DNG's TIFF tag.
    void newerFormats_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<bool>("turned");
        QTest::newRow("heic") << "photo.heic" << heic() << QSize(400, 200) << false;
        QTest::newRow("heic turned") << "turned.HEIC" << heic(6) << QSize(200, 400) << true;
        QTest::newRow("heif") << "photo.heif" << heic() << QSize(400, 200) << false;
        QTest::newRow("avif") << "photo.avif" << avif() << QSize(400, 200) << false;
        QTest::newRow("avif turned") << "turned.avif" << avif(6) << QSize(200, 400) << true;
        // Mirrored left to right: the red quarter moves to the right as when turned.
        QTest::newRow("heic mirrored") << "mirrored.heic" << heic(2) << QSize(400, 200) << true;
        QTest::newRow("avif mirrored") << "mirrored.avif" << avif(2) << QSize(400, 200) << true;

        QTest::newRow("webp") << "photo.webp"
                              << PhotoSamples::encodedWithQt(testPhoto(400, 200), "webp")
                              << QSize(400, 200) << false;
        QTest::newRow("webp turned")
            << "turned.webp" << PhotoSamples::webpWithOrientation(testPhoto(400, 200), 6)
            << QSize(200, 400) << true;
        QTest::newRow("webp mirrored")
            << "mirrored.webp" << PhotoSamples::webpWithOrientation(testPhoto(400, 200), 2)
            << QSize(400, 200) << true;
        // An EXIF chunk whose directory lies past its end: the photo shows as stored.
        QByteArray lostDirectory = PhotoSamples::webpWithOrientation(testPhoto(400, 200), 6);
        const qsizetype exif = lostDirectory.lastIndexOf("EXIF");
        if (exif > 0)
            qToLittleEndian(quint32(0xFFFFFFF0), lostDirectory.data() + exif + 8 + 4);
        QTest::newRow("webp EXIF directory out of reach")
            << "lost.webp" << lostDirectory << QSize(400, 200) << false;
        QTest::newRow("jxl") << "photo.jxl" << jxl() << QSize(400, 200) << false;
        QTest::newRow("jxl turned") << "turned.jxl" << jxl(6) << QSize(200, 400) << true;
        // Eight times the viewer's size: shown from the picture's first progressive step.
        QTest::newRow("jxl far larger than the viewer")
            << "large.jxl" << PhotoSamples::encodedWithJpegXl(testPhoto(1000, 500), 6)
            << QSize(500, 1000) << true;
        // Many times the viewer's size: the decoded planes are shrunk before
        // their colour conversion, then turned. Odd sizes leave a part block at
        // the edges, of the chroma planes too when they are subsampled (4:2:0).
        QTest::newRow("heic far larger than the viewer")
            << "large.heic"
            << PhotoSamples::encodedWithHeif(testPhoto(1000, 500), heif_compression_HEVC, 6)
            << QSize(500, 1000) << true;
        QTest::newRow("heic 4:2:0, odd size")
            << "odd.heic"
            << PhotoSamples::encodedWithHeif(testPhoto(999, 601), heif_compression_HEVC, 1, {}, 0,
                                             true)
            << QSize(999, 601) << false;
        QTest::newRow("heic 4:2:0, odd size, mirrored")
            << "odd mirrored.heic"
            << PhotoSamples::encodedWithHeif(testPhoto(999, 601), heif_compression_HEVC, 2, {}, 0,
                                             true)
            << QSize(999, 601) << true;
        QTest::newRow("avif far larger than the viewer")
            << "large.avif" << PhotoSamples::encodedWithAvif(testPhoto(1000, 500), 6)
            << QSize(500, 1000) << true;
        QTest::newRow("avif 4:2:0, odd size, turned")
            << "odd.avif"
            << PhotoSamples::encodedWithAvif(testPhoto(999, 601), 6, AVIF_PIXEL_FORMAT_YUV420)
            << QSize(601, 999) << true;
        QTest::newRow("avif 4:2:0, odd size, mirrored")
            << "odd mirrored.avif"
            << PhotoSamples::encodedWithAvif(testPhoto(999, 601), 2, AVIF_PIXEL_FORMAT_YUV420)
            << QSize(999, 601) << true;
        QTest::newRow("dng") << "photo.dng" << smallDng() << QSize(640, 428) << false;
        QTest::newRow("dng turned") << "turned.DNG" << smallDng(6) << QSize(428, 640) << true;
        QTest::newRow("cr3") << "IMG_0001.CR3" << smallCr3() << QSize(648, 432) << false;
        QTest::newRow("cr3 turned") << "turned.cr3" << smallCr3(6) << QSize(432, 648) << true;
        // The other RAW extensions reach LibRaw too, which reads the file by its content.
        for (const char* ext :
             {"ARW", "SR2", "ORF", "RW2", "RAF", "PEF", "SRW", "3FR", "IIQ", "X3F"})
            QTest::newRow(ext) << QStringLiteral("raw.") + QLatin1String(ext) << smallDng()
                               << QSize(640, 428) << false;
    }
    void newerFormats() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, fullSize);
        QFETCH(bool, turned);
        if (bytes.isEmpty())
            QSKIP("no encoder for this format in the installed library");
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        const LoadedPhoto photo = LoadPhoto(path, QSize(120, 120));
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, fullSize);
        QVERIFY(photo.image.width() <= 120 && photo.image.height() <= 120);
        QVERIFY(qMax(photo.image.width(), photo.image.height()) >= 110);
        QCOMPARE(photo.image.width() > photo.image.height(), fullSize.width() > fullSize.height());
        // The red quarter is top-left upright; turned clockwise it is top-right.
        const QImage& im = photo.image;
        const QPoint left(im.width() / 5, im.height() / 10);
        const QPoint right(im.width() * 4 / 5, im.height() / 10);
        const QRgb red = im.pixel(turned ? right : left);
        const QRgb white = im.pixel(turned ? left : right);
        QVERIFY2(qRed(red) > 180 && qGreen(red) < 90, qPrintable(fileName));
        QVERIFY2(qGreen(white) > 180, qPrintable(fileName));
    }

    // A HEIC's thumbnail stands in for the photo when it covers the viewer; the
    // size shown stays the photo's. The thumbnail here is blue to tell them apart.
    void heicThumbnailWhenItCovers_data() {
        QTest::addColumn<QSize>("viewer");
        QTest::addColumn<bool>("fromThumbnail");
        QTest::newRow("viewer smaller than the thumbnail") << QSize(120, 120) << true;
        QTest::newRow("viewer larger than the thumbnail") << QSize(300, 300) << false;
    }
    void heicThumbnailWhenItCovers() {
        QFETCH(QSize, viewer);
        QFETCH(bool, fromThumbnail);
        QImage blue(400, 200, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const QByteArray bytes =
            PhotoSamples::encodedWithHeif(testPhoto(400, 200), heif_compression_HEVC, 1, blue, 160);
        if (bytes.isEmpty())
            QSKIP("no HEVC encoder in the installed libheif");
        const QString path = m_dir.filePath(QStringLiteral("with thumbnail.heic"));
        QVERIFY(writeFile(path, bytes));
        const LoadedPhoto photo = LoadPhoto(path, viewer);
        QVERIFY(photo.ok());
        QCOMPARE(photo.fullSize, QSize(400, 200));
        const QRgb corner = photo.image.pixel(photo.image.width() - 4, photo.image.height() - 4);
        QCOMPARE(qBlue(corner) > 180 && qRed(corner) < 90, fromThumbnail);
    }

    // Cut short, scrambled or claiming a huge picture: no preview, and under
    // the sanitizers no stray access or leak in any of the newer decoders.
    void newerFormatsBroken_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray webp = PhotoSamples::encodedWithQt(testPhoto(400, 200), "webp");
        const struct {
            const char* name;
            QByteArray bytes;
        } samples[] = {{"heic", heic()}, {"avif", avif()},    {"webp", webp},
                       {"jxl", jxl()},   {"dng", smallDng()}, {"cr3", smallCr3()}};
        for (const auto& sample : samples) {
            const QString file = QStringLiteral("broken.") + QLatin1String(sample.name);
            const qsizetype n = sample.bytes.size();
            QTest::addRow("%s header only", sample.name) << file << sample.bytes.left(40);
            // The Digital Negative's preview sits in its first kilobytes: cut before it.
            const qsizetype cut = file.endsWith(QLatin1String("dng")) ? 700 : n / 2;
            QTest::addRow("%s cut short", sample.name) << file << sample.bytes.left(cut);
            QTest::addRow("%s scrambled", sample.name)
                << file << withFlippedBytes(sample.bytes, 24);
        }
        QTest::newRow("empty heic box") << "box.heic"
                                        << QByteArray("\0\0\0\x08"
                                                      "ftyp",
                                                      8);
        QTest::newRow("jpeg named heic") << "jpeg.heic" << jpegOf(testPhoto(40, 20));
        // With no usable preview LibRaw develops the raw data, decoding its
        // planes on threads where reading past the end of the file threw
        // through and ended the process.
        const QByteArray noJpeg = smallCr3(1, false);
        QTest::newRow("cr3 without its JPEG, cut in its raw data")
            << "cut.cr3" << noJpeg.left(noJpeg.size() - 100);
        const QByteArray brokenJpeg = cr3WithBrokenJpeg();
        QTest::newRow("cr3 with a broken JPEG, cut in its raw data")
            << "cut jpeg.cr3" << brokenJpeg.left(brokenJpeg.size() - 100);
        QTest::newRow("cr3 raw plane claiming 16 MB past the end")
            << "claims.cr3" << cr3WithLastPlaneClaiming(noJpeg, 16u << 20);
        QTest::newRow("cr3 raw plane claiming 4 GB")
            << "claims 4 GB.cr3" << cr3WithLastPlaneClaiming(noJpeg, 0xFFFFFFF0u);
        // More tiles than LibRaw's pool of buffers holds: it threw on its
        // decoding threads too.
        QTest::newRow("cr3 raw in 108 tiles") << "tiles.cr3" << smallCr3(1, false, QSize(54, 48));
        // LibRaw wrote past its pattern array until the process fell over
        // (found by bench/fuzz).
        QTest::newRow("dng with a 6 x 6 colour pattern")
            << "xtrans.dng" << dngWithSixBySixPattern();
        QTest::newRow("the same named raf") << "xtrans.raf" << dngWithSixBySixPattern();
        QTest::newRow("cr3 without its JPEG, cut in its raw data, named jpg")
            << "cut cr3.jpg" << noJpeg.left(noJpeg.size() - 100);
    }
    void newerFormatsBroken() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        if (bytes.size() < 8)
            QSKIP("no encoder for this format in the installed library");
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        QVERIFY(!LoadPhoto(path, QSize(100, 100)).ok());
    }

    // Box sizes that kept LibRaw's CR3 reader walking the same boxes for ever,
    // or nearly (found by bench/fuzz): no preview, and promptly, whatever the
    // file's name.
    void cr3BoxesThatNeverEnd_data() {
        using SampleBytes::bigEndian;
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray fileType =
            bigEndian<quint32>(24) + QByteArray("ftypcrx ") + bigEndian<quint32>(1) + "crx isom";
        const auto box64 = [](const char* type, quint64 size) -> QByteArray {
            return bigEndian<quint32>(1) + QByteArray(type) + bigEndian<quint64>(size);
        };
        // LibRaw reads no file shorter than 64 bytes: zeros make up the rest.
        const QByteArray zeros(48, '\0');
        QTest::newRow("box of 64-bit size 0") << "zero.cr3" << fileType + box64("free", 0) + zeros;
        QTest::newRow("box of 64-bit size 0, named jpg")
            << "zero.jpg" << fileType + box64("free", 0) + zeros;
        QTest::newRow("box whose size wraps round to the start")
            << "wraps.cr3" << fileType + box64("free", quint64(0) - 24) + zeros;
        QTest::newRow("box of 64-bit size 0 in the movie box")
            << "inner.cr3"
            << fileType + bigEndian<quint32>(8 + 16 + 48) + "moov" + box64("free", 0) + zeros;
        QTest::newRow("movie box claiming 2^62 bytes")
            << "claims.cr3"
            << fileType + box64("moov", quint64(1) << 62) + bigEndian<quint32>(8 + 48) + "free" +
                   zeros;
        // The fuzzer's find: one box of a real CR3 with its size set to 1, so
        // that its 64-bit size is read from the zeros it holds.
        QByteArray real = smallCr3(1, false);
        const QByteArray freeInTable = bigEndian<quint32>(15) + QByteArray("free");
        const qsizetype at = real.indexOf(freeInTable);
        if (at >= 0)
            qToBigEndian<quint32>(1, real.data() + at);
        QTest::newRow("a CR3 with one box's size set to 1") << "real.cr3" << real;
    }
    void cr3BoxesThatNeverEnd() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        std::future<bool> shown = std::async(
            std::launch::async, [path] { return LoadPhoto(path, QSize(100, 100)).ok(); });
        // A decoder walking for ever cannot be stopped: end the test run.
        if (shown.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            qFatal("the preview of %s never ended", qPrintable(fileName));
        QVERIFY(!shown.get());
    }

    void dimensionText() {
        QCOMPARE(DimensionText(QSize(4000, 3000)), QStringLiteral("Dimensions: 4000 x 3000"));
    }

    void modifiedText_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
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
    struct TiffHooks {
        TIFFErrorHandler error;
        TIFFErrorHandler warning;
        TIFFExtendProc extender;
        bool operator==(const TiffHooks&) const = default;
    };
    static TiffHooks currentTiffHooks() {
        TiffHooks hooks{TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr),
                        TIFFSetTagExtender(nullptr)};
        TIFFSetErrorHandler(hooks.error);
        TIFFSetWarningHandler(hooks.warning);
        TIFFSetTagExtender(hooks.extender);
        return hooks;
    }

    TiffHooks m_tiffHooks{};
    QTemporaryDir m_dir;
    QTemporaryDir m_temp;
};

QTEST_GUILESS_MAIN(TestPhotoLoader)
#include "TestPhotoLoader.moc"
