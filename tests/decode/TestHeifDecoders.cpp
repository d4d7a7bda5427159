// Our HEVC and AV1 decoders inside libheif: the picture shrunk as it is
// handed over when the preview shows it scaled down, and whole otherwise.
#include "PhotoSamples.h"
#include "decode/Av1Decoder.h"
#include "decode/HevcDecoder.h"
#include "decode/PhotoLoader.h"
#include "decode/PluginPicture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// libx265 keeps a buffer of every encoder it opens; only the making of HEIC
// samples opens one, never the preview.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

using PhotoSamples::testPhoto;
using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

constexpr std::int64_t kMaxPixels = 100'000'000;

struct Decoded {
    HeifImage image{nullptr, heif_image_release};
    QSize coded;
};

// The file's primary picture as libheif's RGB planes, decoded under `request`
// (none when null); `coded` is its size before any turn. `codedSize` replaces
// the request's size when valid.
Decoded decodeRgbPlanes(const QByteArray& bytes, PluginPicture::Request* request,
                        const QSize& codedSize = {}) {
    Decoded out;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                   heif_context_free);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return out;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return out;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        raw, heif_image_handle_release);
    out.coded = QSize(heif_image_handle_get_ispe_width(handle.get()),
                      heif_image_handle_get_ispe_height(handle.get()));
    std::unique_ptr<PluginPicture::Scope> scope;
    if (request) {
        const QSize named = codedSize.isValid() ? codedSize : out.coded;
        request->codedWidth = named.width();
        request->codedHeight = named.height();
        scope = std::make_unique<PluginPicture::Scope>(*request);
    }
    heif_image* image = nullptr;
    if (heif_decode_image(handle.get(), &image, heif_colorspace_RGB, heif_chroma_444, nullptr)
            .code == heif_error_Ok)
        out.image.reset(image);
    return out;
}

QSize sizeOf(const heif_image* image) {
    return QSize(heif_image_get_width(image, heif_channel_R),
                 heif_image_get_height(image, heif_channel_R));
}

// One pixel of libheif's RGB planes, at 8 bits a channel whatever its depth.
QRgb pixelAt(const heif_image* image, int x, int y) {
    int channel[3] = {};
    const heif_channel planes[] = {heif_channel_R, heif_channel_G, heif_channel_B};
    for (int c = 0; c < 3; ++c) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, planes[c], &stride);
        const int depth = heif_image_get_bits_per_pixel_range(image, planes[c]);
        if (!plane)
            return 0;
        channel[c] = depth > 8
                         ? reinterpret_cast<const quint16*>(plane + y * stride)[x] >> (depth - 8)
                         : plane[y * stride + x];
    }
    return qRgb(channel[0], channel[1], channel[2]);
}

bool reddish(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool whitish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}
bool darkGrey(QRgb c) {
    return qGreen(c) > 40 && qGreen(c) < 120 && std::abs(qRed(c) - qBlue(c)) < 12;
}

// Where the red quarter of testPhoto ends along row or column `at` of the
// picture (its first pixel that is no longer red), scanning from `from` by `step`.
int redEdge(const heif_image* image, bool alongRow, int at, int from, int step, bool mono) {
    const QSize size = sizeOf(image);
    const int length = alongRow ? size.width() : size.height();
    for (int i = from, n = 0; n < length; i += step, ++n) {
        const QRgb c = alongRow ? pixelAt(image, i, at) : pixelAt(image, at, i);
        if (mono ? !darkGrey(c) : !reddish(c))
            return n;
    }
    return length;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestHeifDecoders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        HevcDecoder::registerWithLibheif(kMaxPixels);
        Av1Decoder::registerWithLibheif(kMaxPixels);
    }

    // Asked for a picture shown scaled down, each decoder hands libheif the
    // photo shrunk by the whole factor asked, and libheif turns and mirrors the
    // small picture: it comes out at the photo's shown size over the factor,
    // with the red quarter where it belongs and as large as it should be, for
    // every chroma layout, odd sizes (part blocks at the far edges) and a
    // picture deeper than 8 bits.
    void shrunkAsHandedOver_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("mono");
        const QImage wide = testPhoto(1000, 500);
        const QImage odd = testPhoto(999, 601);
        const auto heic = [](const QImage& photo, int orientation, bool yuv420 = false) {
            return PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC, orientation, {}, 0,
                                                 yuv420);
        };
        const auto avif = [](const QImage& photo, int orientation, avifPixelFormat layout,
                             int depth = 8) {
            return PhotoSamples::encodedWithAvif(photo, orientation, layout,
                                                 AVIF_QUANTIZER_LOSSLESS, depth);
        };
        QTest::newRow("heic") << heic(wide, 1) << QSize(1000, 500) << 4 << 1 << false;
        QTest::newRow("heic turned") << heic(wide, 6) << QSize(500, 1000) << 4 << 6 << false;
        QTest::newRow("heic mirrored, 4:2:0")
            << heic(wide, 2, true) << QSize(1000, 500) << 3 << 2 << false;
        QTest::newRow("avif 4:4:4")
            << avif(wide, 1, AVIF_PIXEL_FORMAT_YUV444) << QSize(1000, 500) << 4 << 1 << false;
        QTest::newRow("avif 4:2:0, odd size")
            << avif(odd, 1, AVIF_PIXEL_FORMAT_YUV420) << QSize(999, 601) << 7 << 1 << false;
        QTest::newRow("avif 4:2:2")
            << avif(wide, 1, AVIF_PIXEL_FORMAT_YUV422) << QSize(1000, 500) << 2 << 1 << false;
        QTest::newRow("avif 4:2:0, 10 bits")
            << avif(odd, 1, AVIF_PIXEL_FORMAT_YUV420, 10) << QSize(999, 601) << 4 << 1 << false;
        QTest::newRow("avif monochrome")
            << avif(wide, 1, AVIF_PIXEL_FORMAT_YUV400) << QSize(1000, 500) << 4 << 1 << true;
        QTest::newRow("avif turned, odd size")
            << avif(odd, 6, AVIF_PIXEL_FORMAT_YUV420) << QSize(601, 999) << 4 << 6 << false;
        QTest::newRow("avif mirrored")
            << avif(wide, 2, AVIF_PIXEL_FORMAT_YUV420) << QSize(1000, 500) << 8 << 2 << false;
    }
    void shrunkAsHandedOver() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        QFETCH(int, factor);
        QFETCH(int, orientation);
        QFETCH(bool, mono);
        if (bytes.isEmpty())
            QSKIP("no encoder for this format in the installed library");
        PluginPicture::Request request;
        request.factor = factor;
        const Decoded decoded = decodeRgbPlanes(bytes, &request);
        QVERIFY(decoded.image);
        QVERIFY(request.shrunk);
        const QSize size = sizeOf(decoded.image.get());
        QCOMPARE(size, QSize(shown.width() / factor, shown.height() / factor));
        // Turned clockwise, or mirrored left to right, the red quarter is top-right.
        const bool onTheRight = orientation == 6 || orientation == 2;
        const int left = onTheRight ? size.width() - 1 : 0;
        const int step = onTheRight ? -1 : 1;
        const heif_image* image = decoded.image.get();
        const QRgb corner = pixelAt(image, left, 0);
        QVERIFY2(mono ? darkGrey(corner) : reddish(corner),
                 qPrintable(QString::number(corner, 16)));
        const QRgb across = pixelAt(image, size.width() - 1 - left, size.height() - 1);
        QVERIFY(whitish(across));
        // The red quarter reaches half-way across and down, to a pixel.
        const int redWidth = redEdge(image, true, size.height() / 4, left, step, mono);
        const int redHeight = redEdge(
            image, false, onTheRight ? size.width() - 1 - size.width() / 4 : size.width() / 4, 0, 1,
            mono);
        QVERIFY2(std::abs(redWidth - size.width() / 2) <= 1, qPrintable(QString::number(redWidth)));
        QVERIFY2(std::abs(redHeight - size.height() / 2) <= 1,
                 qPrintable(QString::number(redHeight)));
    }

    // A picture of another size than the one the request names is handed over
    // whole, and so is every picture decoded without a request. libheif
    // writes a photo of odd size as a grid of one tile, larger than the photo
    // and cut to it: the tile, decoded to be pasted at its place, stays whole.
    void otherPicturesHandedOverWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("codedSize");
        QTest::addColumn<bool>("withRequest");
        QTest::addColumn<QSize>("size");
        const QImage wide = testPhoto(1000, 500);
        const QByteArray heic = PhotoSamples::encodedWithHeif(wide, heif_compression_HEVC);
        const QByteArray avif = PhotoSamples::encodedWithAvif(wide);
        const QByteArray grid = PhotoSamples::encodedWithHeif(
            testPhoto(999, 601), heif_compression_HEVC, 1, {}, 0, true);
        QTest::newRow("heic, request for another size")
            << heic << QSize(500, 500) << true << QSize(1000, 500);
        QTest::newRow("avif, request for another size")
            << avif << QSize(500, 500) << true << QSize(1000, 500);
        QTest::newRow("heic, no request") << heic << QSize() << false << QSize(1000, 500);
        QTest::newRow("avif, no request") << avif << QSize() << false << QSize(1000, 500);
        QTest::newRow("heic grid of one tile") << grid << QSize() << true << QSize(999, 601);
    }
    void otherPicturesHandedOverWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, codedSize);
        QFETCH(bool, withRequest);
        QFETCH(QSize, size);
        if (bytes.isEmpty())
            QSKIP("no encoder for this format in the installed library");
        PluginPicture::Request request;
        request.factor = 4;
        const Decoded decoded = decodeRgbPlanes(bytes, withRequest ? &request : nullptr, codedSize);
        QVERIFY(decoded.image);
        QVERIFY(!request.shrunk);
        QCOMPARE(sizeOf(decoded.image.get()), size);
        QVERIFY(reddish(pixelAt(decoded.image.get(), 10, 10)));
        QVERIFY(whitish(pixelAt(decoded.image.get(), size.width() - 10, size.height() - 10)));
    }

    // libheif decodes a grid's tiles on threads of its own, which no request
    // reaches: they skip the in-loop filters only while decodes are in flight
    // and every one of them shows its photo scaled down. A thread with a
    // request follows its own.
    void filtersOnThreadsWithoutARequest_data() {
        QTest::addColumn<QList<bool>>("inFlight"); // each request's skipLoopFilters
        QTest::addColumn<bool>("skipped");
        QTest::newRow("none in flight") << QList<bool>{} << false;
        QTest::newRow("one scaled down") << QList<bool>{true} << true;
        QTest::newRow("two scaled down") << QList<bool>{true, true} << true;
        QTest::newRow("one at full size") << QList<bool>{false} << false;
        QTest::newRow("scaled down and full size") << QList<bool>{true, false, true} << false;
    }
    void filtersOnThreadsWithoutARequest() {
        QFETCH(QList<bool>, inFlight);
        QFETCH(bool, skipped);
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::vector<std::thread> holders;
        std::vector<std::future<void>> held;
        for (const bool skip : inFlight) {
            auto ready = std::make_shared<std::promise<void>>();
            held.push_back(ready->get_future());
            holders.emplace_back([skip, ready, released] {
                PluginPicture::Request request;
                request.skipLoopFilters = skip;
                const PluginPicture::Scope scope(request);
                ready->set_value();
                released.wait();
            });
        }
        for (auto& h : held)
            h.wait();
        bool tileThread = !skipped;
        std::thread([&tileThread] { tileThread = PluginPicture::skipLoopFilters(); }).join();
        QCOMPARE(tileThread, skipped);
        for (const bool own : {true, false}) {
            PluginPicture::Request request;
            request.skipLoopFilters = own;
            const PluginPicture::Scope scope(request);
            QCOMPARE(PluginPicture::skipLoopFilters(), own);
        }
        release.set_value();
        for (auto& t : holders)
            t.join();
        QVERIFY(!PluginPicture::skipLoopFilters());
    }

    // The preview and the similar-photo search decode side by side: a photo
    // wanted whole on one thread is never shrunk for a small viewer on another.
    void eachThreadKeepsItsOwnScale() {
        const QImage wide = testPhoto(1000, 500);
        const QByteArray samples[] = {PhotoSamples::encodedWithHeif(wide, heif_compression_HEVC),
                                      PhotoSamples::encodedWithAvif(wide)};
        const QString heic = m_dir.filePath(QStringLiteral("side.heic"));
        const QString avif = m_dir.filePath(QStringLiteral("side.avif"));
        QVERIFY(writeFile(heic, samples[0]) && writeFile(avif, samples[1]));
        std::atomic<int> wrong{0};
        const auto run = [&](const QSize& viewer, const QSize& expected) {
            for (int i = 0; i < 6; ++i) {
                const LoadedPhoto photo = LoadPhoto(i % 2 ? avif : heic, viewer);
                if (!photo.ok() || photo.image.size() != expected ||
                    photo.fullSize != QSize(1000, 500))
                    ++wrong;
            }
        };
        std::thread whole(run, QSize(), QSize(1000, 500));
        std::thread small(run, QSize(100, 100), QSize(100, 50));
        run(QSize(250, 250), QSize(250, 125));
        whole.join();
        small.join();
        QCOMPARE(wrong.load(), 0);
    }

    // Shown whole (the viewer as large as the photo), the picture is decoded
    // with every filter and turned by libheif: right size, right corner.
    void wholePictures_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<bool>("turned");
        const QImage photo = testPhoto(300, 200);
        QTest::newRow("heic") << "whole.heic"
                              << PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC)
                              << QSize(300, 200) << false;
        QTest::newRow("heic turned")
            << "turned whole.heic" << PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC, 6)
            << QSize(200, 300) << true;
        QTest::newRow("avif") << "whole.avif" << PhotoSamples::encodedWithAvif(photo)
                              << QSize(300, 200) << false;
        QTest::newRow("avif turned, 4:2:0")
            << "turned whole.avif"
            << PhotoSamples::encodedWithAvif(photo, 6, AVIF_PIXEL_FORMAT_YUV420) << QSize(200, 300)
            << true;
    }
    void wholePictures() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, fullSize);
        QFETCH(bool, turned);
        if (bytes.isEmpty())
            QSKIP("no encoder for this format in the installed library");
        const QString path = m_dir.filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        for (const QSize& viewer : {QSize(), fullSize + QSize(50, 50)}) {
            const LoadedPhoto photo = LoadPhoto(path, viewer);
            QVERIFY(photo.ok());
            QCOMPARE(photo.fullSize, fullSize);
            QCOMPARE(photo.image.size(), fullSize);
            const QImage& im = photo.image;
            const QRgb topLeft = im.pixel(5, 5);
            const QRgb topRight = im.pixel(im.width() - 6, 5);
            QVERIFY(reddish(turned ? topRight : topLeft));
            QVERIFY(whitish(turned ? topLeft : topRight));
        }
    }

    // An AVIF's alpha is a picture of its own, decoded after the colours on
    // the same thread: shrunk alike, it stays the preview's alpha channel.
    void alphaShrunkWithThePicture_data() {
        QTest::addColumn<QSize>("viewer");
        QTest::newRow("scaled down") << QSize(120, 120);
        QTest::newRow("whole") << QSize();
    }
    void alphaShrunkWithThePicture() {
        QFETCH(QSize, viewer);
        QImage photo = testPhoto(1000, 500).convertToFormat(QImage::Format_ARGB32);
        for (int y = 250; y < 500; ++y)
            for (int x = 500; x < 1000; ++x)
                photo.setPixel(x, y, qRgba(255, 255, 255, 0));
        const QByteArray bytes = PhotoSamples::encodedWithAvif(photo, 1, AVIF_PIXEL_FORMAT_YUV420);
        if (bytes.isEmpty())
            QSKIP("no AV1 encoder in the installed libavif");
        const QString path = m_dir.filePath(QStringLiteral("clear corner.avif"));
        QVERIFY(writeFile(path, bytes));
        const LoadedPhoto loaded = LoadPhoto(path, viewer);
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.fullSize, QSize(1000, 500));
        const QImage image = loaded.image.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width();
        const int h = image.height();
        QVERIFY(reddish(image.pixel(w / 8, h / 8)) && qAlpha(image.pixel(w / 8, h / 8)) > 240);
        QVERIFY(qAlpha(image.pixel(w / 8, h * 7 / 8)) > 240);
        QVERIFY(qAlpha(image.pixel(w * 7 / 8, h * 7 / 8)) < 16);
    }

    // Many damaged files in one process, on two threads at once, as the
    // preview and the similar-photo search decode them: each cut short or
    // scrambled one ends with no preview or a picture of sane size, the good
    // ones between them still show, and under the sanitizers nothing is
    // leaked or touched out of bounds.
    void damagedFilesInOneProcess() {
        const QImage photo = testPhoto(640, 480);
        const QByteArray good[] = {
            PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC),
            PhotoSamples::encodedWithAvif(photo),
            PhotoSamples::encodedWithAvif(photo, 6, AVIF_PIXEL_FORMAT_YUV420)};
        const char* const extensions[] = {"heic", "avif", "avif"};
        struct Sample {
            QString path;
            bool intact;
        };
        std::vector<Sample> samples;
        for (int s = 0; s < 3; ++s) {
            const QByteArray& bytes = good[s];
            if (bytes.isEmpty())
                QSKIP("no encoder for this format in the installed library");
            const auto add = [&](const QByteArray& b, bool intact) {
                const QString path = m_dir.filePath(QStringLiteral("damaged%1.%2")
                                                        .arg(samples.size())
                                                        .arg(QLatin1String(extensions[s])));
                QVERIFY(writeFile(path, b));
                samples.push_back({path, intact});
            };
            add(bytes, true);
            for (int k = 1; k < 16; ++k)
                add(bytes.left(bytes.size() * k / 16), false);
            // The coded picture's bytes scrambled from several places on.
            for (int k = 4; k < 16; k += 3) {
                QByteArray scrambled = bytes;
                for (qsizetype i = scrambled.size() * k / 16; i < scrambled.size(); i += 13)
                    scrambled[i] = char(scrambled[i] ^ 0xA5);
                add(scrambled, false);
            }
        }
        std::atomic<int> wrong{0};
        const auto run = [&](int first, const QSize& viewer) {
            for (size_t i = 0; i < samples.size(); ++i) {
                const Sample& sample = samples[(i + size_t(first)) % samples.size()];
                const LoadedPhoto loaded = LoadPhoto(sample.path, viewer);
                const bool sane = !loaded.ok() || (loaded.fullSize.width() <= 640 &&
                                                   loaded.fullSize.height() <= 640);
                if (!sane || (sample.intact && !loaded.ok()))
                    ++wrong;
            }
        };
        std::thread other(run, 7, QSize(200, 200));
        run(0, QSize(120, 120));
        other.join();
        QCOMPARE(wrong.load(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestHeifDecoders)
#include "TestHeifDecoders.moc"
