// The similar-photo search's pipeline: decoding for the signature, the
// signature cache and the worker threads, and quorvane-scan --similar.

#include "JpegSamples.h"
#include "MadeUpSignatures.h"
#include "TestTree.h"
#include "similar/SignatureCache.h"
#include "similar/SimilarDecoder.h"
#include "similar/SimilarPipeline.h"

#include <QDateTime>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <cstdio>
#include <jpeglib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The four quarters of the upright picture have these gray levels, so that
// every rotation and mirror gives a different arrangement.
constexpr int kTopLeft = 20, kTopRight = 90, kBottomLeft = 160, kBottomRight = 235;

// Builds the test picture for orientation checks: each pixel gets the gray level of its quarter,
// split at width/2 and height/2 by integer division, so with an odd side the right or bottom
// quarters get the extra column or row. For 1600x800 the split is at x=800, y=400, so pixel
// (400,200) is kTopLeft (20) and (1200,600) is kBottomRight (235).
QImage quarters(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const int w = width / 2, h = height / 2;
    image.fill(qRgb(kBottomRight, kBottomRight, kBottomRight));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level =
                y < h ? (x < w ? kTopLeft : kTopRight) : (x < w ? kBottomLeft : kBottomRight);
            image.setPixel(x, y, qRgb(level, level, level));
        }
    return image;
}

// The picture as a camera stores it for an EXIF orientation: the stored row r
// and column c are the upright picture's pixels the orientation names (row 0
// at the top, bottom, left or right side; column 0 at the left, right, top or
// bottom).
QImage storedFor(const QImage& upright, int orientation) {
    const int W = upright.width(), H = upright.height();
    // Orientations 5 to 8 include a quarter turn, so the stored picture swaps the upright width
    // and height; 1 to 4 keep them.
    const bool quarter = orientation >= 5;
    QImage stored(quarter ? H : W, quarter ? W : H, QImage::Format_RGB32);
    for (int r = 0; r < stored.height(); ++r)
        for (int c = 0; c < stored.width(); ++c) {
            // Each stored pixel (c,r) looks up the upright pixel (x,y) it shows. For example, with
            // orientation 6 and a 1600x800 upright picture, the stored picture is 800x1600, and
            // stored (c=0,r=0) reads upright (1599,0), the top-right quarter at level 90.
            int x = c, y = r;
            switch (orientation) {
            case 2:
                x = W - 1 - c;
                break;
            case 3:
                x = W - 1 - c;
                y = H - 1 - r;
                break;
            case 4:
                y = H - 1 - r;
                break;
            case 5:
                x = r;
                y = c;
                break;
            case 6:
                x = W - 1 - r;
                y = c;
                break;
            case 7:
                x = W - 1 - r;
                y = H - 1 - c;
                break;
            case 8:
                x = r;
                y = H - 1 - c;
                break;
            // Orientation 1, and any value outside 1 to 8, copies the picture unchanged.
            default:
                break;
            }
            stored.setPixel(c, r, upright.pixel(x, y));
        }
    return stored;
}

// An EXIF APP1 segment holding only the orientation, put right after SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool littleEndian) {
    // Each 16-bit TIFF field is written high byte first for "MM" (big-endian) and low byte first
    // for "II" (little-endian), so both byte orders of the EXIF reader are exercised.
    auto u16 = [littleEndian](int v) -> QByteArray {
        const char a = char(v >> 8), b = char(v & 0xff);
        return littleEndian ? QByteArray{} + b + a : QByteArray{} + a + b;
    };
    // A 32-bit field is built from two 16-bit halves, with the low half first in little-endian
    // order, so the bytes of the whole word come out in one consistent order.
    auto u32 = [&u16, littleEndian](int v) -> QByteArray {
        return littleEndian ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
    };
    QByteArray tiff = littleEndian ? QByteArray("II") : QByteArray("MM");
    // TIFF header: the byte-order mark, the magic number 42, and the offset of the first
    // directory, 8, which is the header's own length (2+2+4), so the directory follows it
    // directly.
    tiff += u16(42) + u32(8);
    tiff += u16(1); // one entry
    // Orientation tag 0x0112, type SHORT (3), count 1. A single SHORT sits in the first two bytes
    // of the four-byte value field, and the other two bytes are padded with zero.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    tiff += u32(0); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The JPEG segment length counts its own two bytes plus the payload but not the FF E1 marker.
    // Here the TIFF part is 26 bytes, the payload is 6+26=32, and the length is 34.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    // The segment is spliced in after the first two bytes, the SOI marker the encoded JPEG is
    // expected to start with.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A made-up photograph: a gradient sky, hills and shapes placed by `seed`.
QImage scene(int seed, int width = 1200, int height = 800) {
    // Seeded generator, so the same seed always draws the same picture; tests rely on this to
    // rebuild an identical or a deliberately different photo.
    QRandomGenerator random{quint32(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 80, 120));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    // Fourteen shapes, rectangles on even i and ellipses on odd i, in colours drawn from the seed.
    for (int i = 0; i < 14; ++i) {
        p.setBrush(QColor::fromHsv(random.bounded(360), 60 + random.bounded(190),
                                   40 + random.bounded(215)));
        // Corners may start up to an eighth of a side before the top or left edge, and sides range
        // from a tenth to a tenth plus a third of the picture, so some shapes are clipped at the
        // borders.
        const QRect r(random.bounded(width) - width / 8, random.bounded(height) - height / 8,
                      width / 10 + random.bounded(width / 3),
                      height / 10 + random.bounded(height / 3));
        if (i % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    return image;
}

// A small progressive grayscale JPEG whose frame header claims side x side
// pixels: a decoder allocates for the claimed size before it finds the data short.
QByteArray progressiveClaiming(int side) {
    // libjpeg compresses a uniform 64x64 gray picture into a memory buffer;
    // jpeg_simple_progression makes it progressive, so its frame header is the SOF2 marker FF C2.
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = 64;
    c.image_height = 64;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(64, 128);
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    // The buffer jpeg_mem_dest filled is the caller's to free once it has been copied into the
    // QByteArray.
    std::free(memory);
    // Without an SOF2 marker the empty result makes the test's isEmpty check fail rather than
    // write a wrong file.
    const qsizetype sof = bytes.indexOf(QByteArrayView("\xFF\xC2", 2));
    if (sof < 0)
        return {};
    // In the SOF segment, after the marker, come the 2-byte length and the 1-byte precision, then
    // the 2-byte height at sof+5 and the 2-byte width at sof+7. Both are overwritten big-endian,
    // for example 2000 as 0x07 0xD0, while the scans still hold only 64x64 pixels.
    for (qsizetype at : {sof + 5, sof + 7}) {
        bytes[at] = char(side >> 8);
        bytes[at + 1] = char(side & 0xff);
    }
    return bytes;
}

QString writeJpeg(const QString& dir, const QString& name, const QImage& image, int quality = 92) {
    return TestTree::writeFile(dir, name, JpegSamples::withQt(image, quality));
}

// Turns a signature into its bytes so QCOMPARE can compare optionals, keeping nullopt for a file
// that gave no signature.
std::optional<QByteArray> bytesOf(const std::optional<SimilarSignature>& s) {
    if (!s)
        return std::nullopt;
    return s->toBytes();
}

// DecodeForSimilarity, counting its calls.
struct CountingDecoder {
    // The counter lives in a shared_ptr so every decoder lambda handed out, and copied into
    // pipelines, adds to the same count the test reads afterwards; it is atomic because worker
    // threads may call the decoder concurrently.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    SimilarPipeline::Decoder decoder() const {
        return [calls = calls](const QString& path, SimilarDecodeError* error) {
            ++*calls;
            return DecodeForSimilarity(path, error);
        };
    }
};

} // namespace

// Each slot below is run by QtTest in turn; every data row of a _data slot runs its test slot once
// more, with init before it.
class TestSimilarPipeline : public QObject {
    Q_OBJECT

private slots:
    // Before every test function and every data row, a fresh numbered subfolder of the one
    // temporary directory is made, so files and cache databases from earlier rows cannot answer
    // for later ones.
    void init() {
        QVERIFY(m_dir.isValid());
        m_folder = QDir(m_dir.path()).filePath(QString::number(++m_run));
        QVERIFY(QDir().mkpath(m_folder));
    }

    // Sixteen rows: each of the eight EXIF orientations with both TIFF byte orders.
    void decodeGivesUprightLuminance_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("littleEndian");
        for (int o = 1; o <= 8; ++o) {
            QTest::addRow("orientation %d, big-endian EXIF", o) << o << false;
            QTest::addRow("orientation %d, little-endian EXIF", o) << o << true;
        }
    }

    void decodeGivesUprightLuminance() {
        QFETCH(int, orientation);
        QFETCH(bool, littleEndian);
        // The upright picture is 2:1, so a decode that ignores the orientation would give a 1:2
        // picture for orientations 5 to 8 and fail the size and aspect checks.
        const QImage upright = quarters(1600, 800);
        const QString path = TestTree::writeFile(
            m_folder, QStringLiteral("photo.jpg"),
            withExifOrientation(JpegSamples::withQt(storedFor(upright, orientation)), orientation,
                                littleEndian));
        SimilarDecodeError error;
        const std::optional<SimilarInput> input = DecodeForSimilarity(path, &error);
        QVERIFY2(input, qPrintable(error.reason));
        // The reported photo size is the upright one, 1600x800, even when the stored JPEG is
        // 800x1600.
        QCOMPARE(input->photoWidth, 1600);
        QCOMPARE(input->photoHeight, 800);
        const QImage& luma = input->luma;
        QCOMPARE(luma.format(), QImage::Format_Grayscale8);
        QVERIFY(luma.width() >= 256 && luma.width() <= 512);
        QCOMPARE(luma.height() * 2, luma.width());
        // Samples the luma picture at fractions of its size, at the centre of each quarter. For a
        // 512x256 luma, (0.25,0.25) is pixel (128,64); the tolerance of 10 gray levels allows for
        // JPEG loss and scaling.
        auto levelAt = [&luma](double fx, double fy) {
            return qGray(luma.pixel(int(fx * luma.width()), int(fy * luma.height())));
        };
        QVERIFY(qAbs(levelAt(0.25, 0.25) - kTopLeft) <= 10);
        QVERIFY(qAbs(levelAt(0.75, 0.25) - kTopRight) <= 10);
        QVERIFY(qAbs(levelAt(0.25, 0.75) - kBottomLeft) <= 10);
        QVERIFY(qAbs(levelAt(0.75, 0.75) - kBottomRight) <= 10);
    }

    // Whatever the photo's size, the signature gets a picture whose longer
    // side is between 64 and 512 pixels, and the photo's own dimensions.
    void decodeKeepsSidesWithinBounds_data() {
        // Rows cover a large and a tall JPEG, a JPEG and a PNG smaller than 64 pixels, and a PNG,
        // so both shrinking and enlarging are checked.
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QString>("format");
        QTest::newRow("12-megapixel JPEG") << QSize(4240, 2832) << QStringLiteral("jpg");
        QTest::newRow("tall JPEG") << QSize(600, 2000) << QStringLiteral("jpg");
        QTest::newRow("tiny JPEG") << QSize(40, 30) << QStringLiteral("jpg");
        QTest::newRow("PNG") << QSize(2000, 1000) << QStringLiteral("png");
        QTest::newRow("tiny PNG") << QSize(20, 10) << QStringLiteral("png");
    }

    void decodeKeepsSidesWithinBounds() {
        QFETCH(QSize, photo);
        QFETCH(QString, format);
        const QString path = QDir(m_folder).filePath(QStringLiteral("photo.") + format);
        // QImage::save picks the file format from the path's extension.
        QVERIFY(scene(7, photo.width(), photo.height()).save(path));
        const std::optional<SimilarInput> input = DecodeForSimilarity(path);
        QVERIFY(input);
        QCOMPARE(QSize(input->photoWidth, input->photoHeight), photo);
        const int longer = qMax(input->luma.width(), input->luma.height());
        // Even the 20x10 PNG must come out with a longer side of at least 64, so tiny photos are
        // scaled up.
        QVERIFY2(longer >= 64 && longer <= 512, qPrintable(QString::number(longer)));
        const double aspect = double(photo.width()) / photo.height();
        // The luma picture keeps the photo's aspect within 10%: for 4240x2832 (about 1.497) its
        // width over height must fall within about 0.15 of that.
        QVERIFY(qAbs(double(input->luma.width()) / input->luma.height() - aspect) < 0.1 * aspect);
        QCOMPARE(input->luma.format(), QImage::Format_Grayscale8);
    }

    // A file that is no photo gives no signature and a reason, never a crash
    // or a wait.
    void brokenFileGivesError_data() {
        // Rows cover bytes that are not a JPEG, a JPEG cut to its first 120 bytes, an empty file,
        // a named pipe and a path that was never created.
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage named .jpg") << QStringLiteral("garbage");
        QTest::newRow("JPEG cut in its header") << QStringLiteral("cut");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("missing file") << QStringLiteral("missing");
    }

    void brokenFileGivesError() {
        QFETCH(QString, kind);
        const QString path = QDir(m_folder).filePath(QStringLiteral("broken.jpg"));
        if (kind == QLatin1String("garbage"))
            TestTree::writeFile(m_folder, QStringLiteral("broken.jpg"), TestTree::bytes(5000, 3));
        else if (kind == QLatin1String("cut"))
            TestTree::writeFile(m_folder, QStringLiteral("broken.jpg"),
                                JpegSamples::withQt(scene(1)).left(120));
        else if (kind == QLatin1String("empty"))
            TestTree::writeFile(m_folder, QStringLiteral("broken.jpg"), {});
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        SimilarDecodeError error;
        QVERIFY(!DecodeForSimilarity(path, &error));
        // Every failure must come with a nonzero error number and a readable reason.
        QVERIFY(error.number != 0);
        QVERIFY(!error.reason.isEmpty());
    }

    // A progressive JPEG keeps all its coefficients in memory whatever the
    // scale: one too big for the decoder's share is refused, not decoded.
    void progressiveJpegMemoryIsBounded() {
        // The claimed sizes make a 2000x2000 frame, about 8 MB of 16-bit coefficients, and a
        // 16000x16000 frame, 256 million coefficients at two bytes each.
        const QByteArray fits = progressiveClaiming(2000);
        const QByteArray huge = progressiveClaiming(16000); // 512 MB of coefficients
        QVERIFY(!fits.isEmpty() && !huge.isEmpty());
        const std::optional<SimilarInput> small =
            DecodeForSimilarity(TestTree::writeFile(m_folder, QStringLiteral("fits.jpg"), fits));
        QVERIFY(small);
        // The small file decodes although its scans hold only 64x64 pixels, and its width comes
        // from the edited frame header.
        QCOMPARE(small->photoWidth, 2000);
        SimilarDecodeError error;
        QVERIFY(!DecodeForSimilarity(
            TestTree::writeFile(m_folder, QStringLiteral("huge.jpg"), huge), &error));
        // The oversized frame is refused with EILSEQ rather than allocated.
        QCOMPARE(error.number, EILSEQ);
    }

    // Results are by index whatever the threads; a broken file's error is at its index.
    void pipelineResultsFollowTheList() {
        QStringList paths;
        for (int i = 0; i < 9; ++i)
            paths << writeJpeg(m_folder, QStringLiteral("p%1.jpg").arg(i),
                               scene(100 + i, 640, 480));
        // Inserting the broken file at index 4 shifts the photos to indices 0-3 and 5-9, so a list
        // of 10 holds exactly one failure.
        paths.insert(4, TestTree::writeFile(m_folder, QStringLiteral("broken.jpg"),
                                            TestTree::bytes(3000, 9)));
        SimilarPipeline one;
        one.setThreadCount(1);
        SimilarPipeline two;
        two.setThreadCount(2);
        // The same list is run with one and with two worker threads; the results must match index
        // by index, and must match a direct decode followed by ComputeSimilarSignature.
        const SimilarPipeline::Result a = one.run(paths);
        const SimilarPipeline::Result b = two.run(paths);
        QCOMPARE(qsizetype(a.signatures.size()), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QCOMPARE(bytesOf(b.signatures[size_t(i)]), bytesOf(a.signatures[size_t(i)]));
            const std::optional<SimilarInput> input = DecodeForSimilarity(paths[i]);
            QCOMPARE(bytesOf(b.signatures[size_t(i)]),
                     input ? std::optional(ComputeSimilarSignature(*input).toBytes())
                           : std::nullopt);
        }
        QCOMPARE(b.errors.size(), size_t(1));
        QCOMPARE(b.errors.front().index, 4);
        // decoded counts only the nine files that gave a signature, not the broken one.
        QCOMPARE(b.decoded, 9);
    }

    // Stop is honoured while the workers are busy: the photos not started are never decoded.
    void pipelineStopsPromptly() {
        QStringList paths;
        // Forty entries of one path give the workers enough to do for a late stop to show.
        const QString photo = writeJpeg(m_folder, QStringLiteral("p.jpg"), scene(5, 320, 240));
        for (int i = 0; i < 40; ++i)
            paths << photo;
        std::mutex mutex;
        std::condition_variable told;
        bool stopAnswered = false;
        std::atomic<int> decodes{0};
        SimilarPipeline pipeline;
        pipeline.setThreadCount(2);
        // The decoder counts its calls and blocks on the condition variable until the stop
        // callback has answered; the 20-second limit keeps a failing run from hanging forever.
        pipeline.setDecoder([&](const QString& path, SimilarDecodeError* error) {
            ++decodes;
            // Each decode lasts until the run has been told to stop.
            std::unique_lock<std::mutex> lock(mutex);
            told.wait_for(lock, std::chrono::seconds(20), [&] { return stopAnswered; });
            return DecodeForSimilarity(path, error);
        });
        // The third argument to run is polled for a stop: it says no until a decode has started,
        // then releases the blocked decoders and says yes, so the stop arrives while the workers
        // are busy.
        const SimilarPipeline::Result result = pipeline.run(paths, {}, [&] {
            if (decodes.load() == 0)
                return false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopAnswered = true;
            }
            told.notify_all();
            return true;
        });
        QVERIFY(result.stopped);
        // The two held decodes, and the few a released worker may start
        // before the run has turned the answer into its stop flag.
        QVERIFY2(decodes.load() <= 10, qPrintable(QString::number(decodes.load())));
    }

    // A rescan of unchanged photos decodes nothing; a renamed photo keeps its
    // signature; a changed photo is decoded again.
    void cacheAnswersRescan() {
        // Each run opens its own SignatureCache in a block, so it is gone before the photos are
        // changed and before the next run opens the same database.
        const QString db = QDir(m_folder).filePath(QStringLiteral("similar-cache.sqlite"));
        const QString photos = QDir(m_folder).filePath(QStringLiteral("photos"));
        QStringList paths;
        for (int i = 0; i < 5; ++i)
            paths << writeJpeg(photos, QStringLiteral("p%1.jpg").arg(i), scene(200 + i, 640, 480));
        CountingDecoder counting;
        std::vector<std::optional<QByteArray>> first;
        {
            SignatureCache cache(db);
            QVERIFY(cache.isOpen());
            SimilarPipeline pipeline(&cache);
            pipeline.setDecoder(counting.decoder());
            const SimilarPipeline::Result r = pipeline.run(paths);
            // The first run over an empty cache decodes all five photos and finds none in the
            // cache.
            QCOMPARE(r.decoded, 5);
            QCOMPARE(r.fromCache, 0);
            for (const auto& s : r.signatures)
                first.push_back(bytesOf(s));
        }
        QCOMPARE(counting.calls->load(), 5);

        // Renamed, and moved to another folder of the same file system.
        const QString moved = QDir(m_folder).filePath(QStringLiteral("moved.jpg"));
        // The rename moves the photo into the parent folder, keeping the same file system, so only
        // the path changes and the contents do not.
        QVERIFY(QFile::rename(paths[1], moved));
        paths[1] = moved;
        // Changed: other pixels, a new length and modification time.
        QFile::remove(paths[3]);
        // Photo 3 is removed and rewritten from another seed at 700x500, so its pixels and length
        // differ.
        writeJpeg(photos, QStringLiteral("p3.jpg"), scene(999, 700, 500));
        {
            SignatureCache cache(db);
            SimilarPipeline pipeline(&cache);
            pipeline.setDecoder(counting.decoder());
            const SimilarPipeline::Result r = pipeline.run(paths);
            // Four of the five come from the cache, photo 1 under its new path included, and only
            // the rewritten photo 3 is decoded, bringing the decoder's total calls to six.
            QCOMPARE(r.fromCache, 4);
            QCOMPARE(r.decoded, 1);
            for (int i : {0, 1, 2, 4})
                QCOMPARE(bytesOf(r.signatures[size_t(i)]), first[size_t(i)]);
            QVERIFY(bytesOf(r.signatures[3]) != first[3]);
        }
        QCOMPARE(counting.calls->load(), 6);
        // The cleared cache knows nothing.
        QVERIFY(SignatureCache::clear(db));
        {
            SignatureCache cache(db);
            SimilarPipeline pipeline(&cache);
            QCOMPARE(pipeline.run(paths).fromCache, 0);
        }
    }

    // The cache read for a whole list answers each file as a lookup of its
    // own does, whether the list holds the whole cache (one pass over the
    // table) or a few of its files (one lookup each): a renamed file and a
    // second name of it keep the signature, a rewritten or touched file, a
    // file the cache never saw and a gone one get none.
    void cacheReadsManyFilesAtOnce_data() {
        // With 300 asked, findAll is given every file in the cache; with 12, only a few of them.
        QTest::addColumn<int>("asked");
        QTest::newRow("every file the cache knows") << 300;
        QTest::newRow("a few of many") << 12;
    }

    void cacheReadsManyFilesAtOnce() {
        QFETCH(int, asked);
        const QString db = QDir(m_folder).filePath(QStringLiteral("similar-cache.sqlite"));
        const QString files = QDir(m_folder).filePath(QStringLiteral("files"));
        QRandomGenerator random(4242);
        QStringList paths;
        std::vector<SimilarSignature> stored;
        {
            SignatureCache cache(db);
            QVERIFY(cache.isOpen());
            // Three hundred files of distinct lengths (100+i bytes) are stored with signatures
            // drawn from a fixed seed, so the expected answers can be rebuilt.
            for (int i = 0; i < 300; ++i) {
                paths << TestTree::writeFile(files, QStringLiteral("f%1.jpg").arg(i),
                                             TestTree::bytes(100 + i, i));
                stored.push_back(randomSignature(random));
                const std::optional<SignatureKey> key = SignatureKeyOf(paths.back());
                QVERIFY(key);
                cache.store(*key, stored.back());
            }
        }
        const QString renamed = QDir(m_folder).filePath(QStringLiteral("renamed.jpg"));
        // File 1 is renamed, file 2 is rewritten with 5000 bytes, file 3 gets a modification time
        // an hour back, and file 0 gains a hard link; the expectations below say which of these
        // keep their signature.
        QVERIFY(QFile::rename(paths[1], renamed));
        paths[1] = renamed;
        TestTree::writeFile(files, QStringLiteral("f2.jpg"), TestTree::bytes(5000, 2));
        {
            QFile touched(paths[3]);
            // The file is opened because setFileTime works on an open QFile.
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                        QFileDevice::FileModificationTime));
        }
        const QString secondName = QDir(m_folder).filePath(QStringLiteral("second name.jpg"));
        QCOMPARE(::link(QFile::encodeName(paths[0]).constData(),
                        QFile::encodeName(secondName).constData()),
                 0);

        QStringList list = paths.first(asked);
        std::vector<std::optional<QByteArray>> expected;
        // Only files 2 and 3 lose their signature; both lie within the first 12, so both rows
        // check them.
        for (int i = 0; i < asked; ++i)
            expected.push_back(i == 2 || i == 3 ? std::nullopt
                                                : std::optional(stored[size_t(i)].toBytes()));
        list << secondName;
        expected.push_back(stored[0].toBytes());
        // unknown.jpg is written after the cache was filled, so it has a key but no entry;
        // gone.jpg is never created.
        list << TestTree::writeFile(m_folder, QStringLiteral("unknown.jpg"), "x");
        expected.emplace_back();
        list << QDir(m_folder).filePath(QStringLiteral("gone.jpg"));
        expected.emplace_back();

        std::vector<std::optional<SignatureKey>> keys;
        for (const QString& path : list)
            keys.push_back(SignatureKeyOf(path));
        SignatureCache cache(db);
        // The batch answer must match the single lookup for every entry that has a key, and be one
        // result per list entry in list order.
        const std::vector<std::optional<SimilarSignature>> found = cache.findAll(keys);
        QCOMPARE(found.size(), size_t(list.size()));
        for (size_t i = 0; i < found.size(); ++i) {
            QVERIFY2(bytesOf(found[i]) == expected[i], qPrintable(list[qsizetype(i)]));
            if (keys[i])
                QVERIFY(bytesOf(cache.find(*keys[i])) == expected[i]);
        }
    }

    // A damaged, foreign or unreachable cache never stops the search; a
    // damaged one is rebuilt.
    void damagedCacheIsRebuilt_data() {
        // The last column says whether the cache works after the damage; a database path under a
        // regular file can never be created.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("cachesAfterwards");
        QTest::newRow("garbage bytes") << QStringLiteral("garbage") << true;
        QTest::newRow("truncated database") << QStringLiteral("truncated") << true;
        QTest::newRow("database with a damaged page") << QStringLiteral("scribbled") << true;
        QTest::newRow("another program's database") << QStringLiteral("foreign") << true;
        QTest::newRow("folder is a file") << QStringLiteral("not a folder") << false;
    }

    void damagedCacheIsRebuilt() {
        QFETCH(QString, damage);
        QFETCH(bool, cachesAfterwards);
        QString db = QDir(m_folder).filePath(QStringLiteral("similar-cache.sqlite"));
        QStringList paths;
        for (int i = 0; i < 40; ++i)
            paths << writeJpeg(m_folder, QStringLiteral("p%1.jpg").arg(i),
                               scene(300 + i, 256, 192));
        // The path goes through a regular file named "file", so the database can neither be opened
        // nor created.
        if (damage == QLatin1String("not a folder")) {
            TestTree::writeFile(m_folder, QStringLiteral("file"), "x");
            db = QDir(m_folder).filePath(QStringLiteral("file/similar-cache.sqlite"));
        } else if (damage == QLatin1String("garbage")) {
            TestTree::writeFile(m_folder, QStringLiteral("similar-cache.sqlite"),
                                TestTree::bytes(70000, 4));
        } else if (damage == QLatin1String("foreign")) {
            // A cache of another signature version: other columns, another user_version.
            sqlite3* handle = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
            QCOMPARE(sqlite3_exec(handle,
                                  "CREATE TABLE signatures(path TEXT PRIMARY KEY, hash BLOB);"
                                  "INSERT INTO signatures VALUES ('x', x'00');"
                                  "PRAGMA user_version = 999;",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(handle);
        } else {
            {
                SignatureCache cache(db);
                // For truncated and scribbled rows a real cache is filled first, with all 40
                // decoded, to damage afterwards.
                QCOMPARE(SimilarPipeline(&cache).run(paths).decoded, 40);
            }
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            // More than 8192 bytes means the file has pages past the first, so halving it, or
            // writing at 4096+10, which falls past the first page at SQLite's default 4096-byte
            // page size, hits data beyond the header.
            QVERIFY(size > 8192);
            if (damage == QLatin1String("truncated")) {
                QVERIFY(file.resize(size / 2 + 100));
            } else {
                file.seek(4096 + 10);
                file.write(TestTree::bytes(3000, 8));
            }
        }

        CountingDecoder counting;
        // Two runs on the same database: neither may report an error or miss a signature, and each
        // photo counts once as decoded or from the cache.
        for (int run = 0; run < 2; ++run) {
            SignatureCache cache(db);
            SimilarPipeline pipeline(&cache);
            pipeline.setDecoder(counting.decoder());
            const SimilarPipeline::Result r = pipeline.run(paths);
            QCOMPARE(r.errors.size(), size_t(0));
            for (const auto& s : r.signatures)
                QVERIFY(s);
            QCOMPARE(r.decoded + r.fromCache, 40);
        }
        // A cache that works after the damage holds at most 40 decodes over both runs; one that
        // cannot be opened decodes all 40 twice, 80.
        if (cachesAfterwards)
            QVERIFY2(counting.calls->load() <= 40,
                     qPrintable(QString::number(counting.calls->load())));
        else
            QCOMPARE(counting.calls->load(), 80);
    }

    // From a terminal: a resized and a re-encoded copy are found with their
    // original, a different photo is left apart; the second run comes from the cache.
    void commandLineFindsCopies() {
        const QString photos = QDir(m_folder).filePath(QStringLiteral("photos"));
        // The original is 1200x800. Its copies are a 600x400 JPEG in a subfolder, so the scan has
        // to descend into it, and a PNG made from a quality-40 JPEG of it; other.jpg comes from
        // another seed.
        const QImage original = scene(41);
        const QString a = writeJpeg(photos, QStringLiteral("original.jpg"), original);
        const QString resized =
            writeJpeg(photos, QStringLiteral("sub/resized.jpg"),
                      original.scaled(600, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const QString png = QDir(photos).filePath(QStringLiteral("reencoded.png"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(JpegSamples::withQt(original, 40)));
        QVERIFY(decoded.save(png));
        const QString other = writeJpeg(photos, QStringLiteral("other.jpg"), scene(42));

        // XDG_CONFIG_HOME points into the test folder, so the cache is created there (checked at
        // the end) and is empty before the first run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QDir(m_folder).filePath(QStringLiteral("config")));
        for (int run = 0; run < 2; ++run) {
            QProcess scan;
            scan.setProcessEnvironment(env);
            scan.start(QStringLiteral(QUORVANE_SCAN_PATH),
                       {QStringLiteral("--similar"), QStringLiteral("--formats"),
                        QStringLiteral("*.jpg;*.png;"), photos});
            // The scan may take up to two minutes; it must exit with 0 and print one group whose
            // member paths each appear on a line indented by four spaces.
            QVERIFY(scan.waitForFinished(120000));
            QCOMPARE(scan.exitCode(), 0);
            const QString out = QString::fromUtf8(scan.readAllStandardOutput());
            const QString err = QString::fromUtf8(scan.readAllStandardError());
            QCOMPARE(out.count(QStringLiteral("Duplicate Group: ")), 1);
            for (const QString& p : {a, resized, png})
                QVERIFY2(out.contains(QStringLiteral("\n    ") + p), qPrintable(out));
            QVERIFY2(!out.contains(other), qPrintable(out));
            // stderr carries the run's counts: all four decoded the first time, all four from the
            // cache the second time.
            const QString summary = run == 0 ? QStringLiteral("photos 4, decoded 4, from cache 0")
                                             : QStringLiteral("photos 4, decoded 0, from cache 4");
            QVERIFY2(err.contains(summary), qPrintable(err));
        }
        QVERIFY(QFileInfo::exists(
            QDir(m_folder).filePath(QStringLiteral("config/Quorvane/similar-cache.sqlite"))));
    }

    // Wrong --distance values are refused before anything is read.
    void commandLineRefusesBadDistance_data() {
        // Rows: a value above 256, a negative one written with =, a word, and --distance without
        // --similar.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("above 256") << QStringList{
            QStringLiteral("--similar"), QStringLiteral("--distance"), QStringLiteral("257")};
        QTest::newRow("negative") << QStringList{QStringLiteral("--similar"),
                                                 QStringLiteral("--distance=-1")};
        QTest::newRow("not a number") << QStringList{
            QStringLiteral("--similar"), QStringLiteral("--distance"), QStringLiteral("near")};
        QTest::newRow("without --similar")
            << QStringList{QStringLiteral("--distance"), QStringLiteral("10")};
    }

    void commandLineRefusesBadDistance() {
        QFETCH(QStringList, arguments);
        QProcess scan;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QDir(m_folder).filePath(QStringLiteral("config")));
        scan.setProcessEnvironment(env);
        // arguments is the fetched local copy, so appending the folder changes no other row.
        scan.start(QStringLiteral(QUORVANE_SCAN_PATH), arguments << m_folder);
        QVERIFY(scan.waitForFinished(60000));
        // A refused option must end with exit code 2, name --distance on stderr and print nothing
        // on stdout.
        QCOMPARE(scan.exitCode(), 2);
        QVERIFY(scan.readAllStandardError().contains("--distance"));
        QVERIFY(scan.readAllStandardOutput().isEmpty());
    }

private:
    // One temporary directory for the whole test object, removed with it; each run's files live in
    // a numbered subfolder of it.
    QTemporaryDir m_dir;
    QString m_folder;
    // Numbers the subfolders init creates, starting at 1.
    int m_run = 0;
};

// QTEST_MAIN supplies main and runs the private slots; the moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSimilarPipeline)
#include "TestSimilarPipeline.moc"
