// Feeds mutated photos of every catalogue format to the preview's decoders,
// all in this one long-lived process as the preview uses them, and mutated
// JPEGs to the similar search's DC decoder, held against libjpeg-turbo. Built
// with -DQUORVANE_FUZZ=ON (best together with -DQUORVANE_SANITIZE=ON); see
// README.md.
#include "Cr3Sample.h"
#include "JpegSamples.h"
#include "NefSample.h"
#include "PhotoSamples.h"
#include "decode/PhotoLoader.h"
#include "similar/JpegDcDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include <unistd.h>

// libx265 keeps a buffer of every encoder it opens; only the making of HEIC
// samples opens one, never the preview.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

struct Seed {
    QString suffix;
    QByteArray bytes;
};

using Seeds = QList<Seed>;

void addQt(Seeds& seeds, const char* suffix, const char* format, const QImage& image) {
    const QByteArray bytes = PhotoSamples::encodedWithQt(image, format);
    if (!bytes.isEmpty())
        seeds.push_back({QString::fromLatin1(suffix), bytes});
}

void addMagick(Seeds& seeds, const char* suffix, const char* coder, const QImage& image) {
    try {
        seeds.push_back(
            {QString::fromLatin1(suffix), PhotoSamples::encodedWithMagick(image, coder)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no %s seed: %s\n", suffix, e.what());
    }
}

Seeds seedsOf(const QString& family, const QString& scratch) {
    if (family == QLatin1String("newer")) {
        // The newer formats' decoders together, as the preview keeps them loaded.
        Seeds all;
        for (const char* f : {"heif", "jxl", "webp", "dng"})
            all += seedsOf(QString::fromLatin1(f), scratch);
        return all;
    }
    const QImage photo = PhotoSamples::testPhoto(96, 64);
    Seeds seeds;
    if (family == QLatin1String("jpegdc")) {
        // Baseline JPEGs of every layout the DC decoder takes, and a
        // progressive one it must turn down.
        const QImage busy = JpegSamples::photo(120, 88, 7, 30);
        auto add = [&](auto&& change) {
            JpegSamples::Options o;
            change(o);
            seeds.push_back({QStringLiteral("jpg"), JpegSamples::encoded(busy, o)});
        };
        add([](JpegSamples::Options&) {});
        add([](JpegSamples::Options& o) { o.restartInterval = 2; });
        add([](JpegSamples::Options& o) {
            o.lumaH = o.lumaV = 1;
            o.restartRows = 1;
            o.quality = 95;
        });
        add([](JpegSamples::Options& o) {
            o.lumaV = 1;
            o.optimize = true;
        });
        add([](JpegSamples::Options& o) {
            o.lumaH = 4;
            o.lumaV = 2;
        });
        add([](JpegSamples::Options& o) {
            o.components = 1;
            o.lumaH = o.lumaV = 1;
            o.restartInterval = 5;
        });
        add([](JpegSamples::Options& o) {
            o.quality = 3;
            o.baseline = false;
        });
        add([](JpegSamples::Options& o) { o.progressive = true; });
        addQt(seeds, "jpg", "jpeg", busy);
        // Over 64 kB of entropy-coded data: read in more than one chunk.
        JpegSamples::Options large;
        large.quality = 92;
        large.restartInterval = 40;
        seeds.push_back({QStringLiteral("jpg"),
                         JpegSamples::encoded(JpegSamples::photo(640, 400, 9, 30), large)});
        return seeds;
    }
    if (family == QLatin1String("cr3")) {
        // Canon CR3s with and without their full-size JPEG: without it LibRaw
        // decodes the CRX raw data, so its decoder gets the mutations too.
        const Cr3Sample::Pictures pictures = Cr3Sample::picturesOf(photo.scaled(192, 128));
        Cr3Sample::Pictures rawOnly = pictures;
        rawOnly.full.clear();
        for (const int orientation : {1, 6})
            for (const Cr3Sample::Pictures& p : {pictures, rawOnly})
                seeds.push_back(
                    {QStringLiteral("CR3"), Cr3Sample::bytes(QSize(192, 128), p, orientation)});
        // A sensor four times as large also carries the small raw track.
        seeds.push_back({QStringLiteral("cr3"), Cr3Sample::bytes(QSize(384, 256), rawOnly)});
    } else if (family == QLatin1String("qt")) {
        for (const char* f : {"jpg", "jpeg", "jpe", "png", "bmp", "ppm", "pbm", "ico"})
            addQt(seeds, f, f == QByteArray("jpe") ? "jpeg" : f, photo);
        addQt(seeds, "tif", "tiff", photo);
        addQt(seeds, "tiff", "tiff", photo.convertToFormat(QImage::Format_Grayscale8));
        addQt(seeds, "png", "png", photo.convertToFormat(QImage::Format_Indexed8));
        addQt(seeds, "wbmp", "wbmp", photo);
        addQt(seeds, "icon", "ico", photo.scaled(32, 32));
    } else if (family == QLatin1String("raw")) {
        const QByteArray jpeg = PhotoSamples::encodedWithQt(photo, "JPEG");
        const QString path = scratch + QStringLiteral("/seed.nef");
        for (int orientation : {1, 6}) {
            if (!NefSample::write(path, 4000, 2672, jpeg, orientation))
                continue;
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QByteArray nef = f.readAll();
            for (const char* s : {"NEF", "NRW", "CR2", "DCR"})
                seeds.push_back({QString::fromLatin1(s), nef});
        }
        seeds += seedsOf(QStringLiteral("cr3"), scratch);
    } else if (family == QLatin1String("heif")) {
        for (const int orientation : {1, 6}) {
            for (const auto& [suffix, format] : {std::pair{"heic", heif_compression_HEVC},
                                                 std::pair{"heif", heif_compression_HEVC},
                                                 std::pair{"avif", heif_compression_AV1}}) {
                const QByteArray bytes = PhotoSamples::encodedWithHeif(photo, format, orientation);
                if (!bytes.isEmpty())
                    seeds.push_back({QString::fromLatin1(suffix), bytes});
            }
        }
        for (const int orientation : {1, 6, 2})
            seeds.push_back(
                {QStringLiteral("avif"), PhotoSamples::encodedWithAvif(photo, orientation)});
        // Subsampled chroma, more than 8 bits, and an alpha picture of its own.
        seeds.push_back({QStringLiteral("avif"),
                         PhotoSamples::encodedWithAvif(photo, 1, AVIF_PIXEL_FORMAT_YUV420,
                                                       AVIF_QUANTIZER_LOSSLESS, 10)});
        QImage clear = photo.convertToFormat(QImage::Format_ARGB32);
        clear.fill(qRgba(0, 0, 255, 90));
        seeds.push_back({QStringLiteral("avif"),
                         PhotoSamples::encodedWithAvif(clear, 1, AVIF_PIXEL_FORMAT_YUV420)});
    } else if (family == QLatin1String("jxl")) {
        for (const int orientation : {1, 6})
            seeds.push_back(
                {QStringLiteral("jxl"), PhotoSamples::encodedWithJpegXl(photo, orientation)});
        seeds.push_back({QStringLiteral("jxl"), PhotoSamples::jpegXlClaiming(96, 64)});
        // Over eight times the viewer's size: shown from its first progressive step.
        seeds.push_back({QStringLiteral("jxl"),
                         PhotoSamples::encodedWithJpegXl(PhotoSamples::testPhoto(2100, 1400), 1)});
    } else if (family == QLatin1String("webp")) {
        addQt(seeds, "webp", "webp", photo);
        addQt(seeds, "webp", "webp", photo.convertToFormat(QImage::Format_ARGB32));
        for (const int orientation : {6, 7})
            seeds.push_back(
                {QStringLiteral("webp"), PhotoSamples::webpWithOrientation(photo, orientation)});
    } else if (family == QLatin1String("dng")) {
        // A small Digital Negative under every newer RAW extension (LibRaw reads by content).
        const QByteArray jpeg = PhotoSamples::encodedWithQt(photo, "JPEG");
        for (int orientation : {1, 6}) {
            const QByteArray dng = NefSample::bytes(160, 120, jpeg, orientation, true);
            for (const char* s : {"DNG", "CR3", "ARW", "SR2", "ORF", "RW2", "RAF", "PEF", "SRW",
                                  "3FR", "IIQ", "X3F"})
                seeds.push_back({QString::fromLatin1(s), dng});
        }
    } else {
        const struct {
            const char* suffix;
            const char* coder;
        } magick[] = {{"psd", "PSD"},  {"pdd", "PSD"},  {"pcx", "PCX"},   {"sgi", "SGI"},
                      {"ras", "SUN"},  {"tga", "TGA"},  {"hdr", "HDR"},   {"exr", "EXR"},
                      {"jp2", "JP2"},  {"j2k", "J2K"},  {"j2c", "J2K"},   {"dds", "DDS"},
                      {"pct", "PICT"}, {"pic", "PICT"}, {"pict", "PICT"}, {"jng", "JNG"},
                      {"mng", "MNG"},  {"gif", "GIF"},  {"jif", "JPEG"},  {"pcd", "PCD"},
                      {"ico", "ICO"},  {"bmp", "BMP3"}, {"wbmp", "WBMP"}};
        for (const auto& m : magick)
            addMagick(seeds, m.suffix, m.coder,
                      m.suffix == QByteArray("pcd") ? PhotoSamples::testPhoto(768, 512) : photo);
        seeds.push_back({QStringLiteral("psd"),
                         PhotoSamples::photoshopDocument(120, 80, photo.scaled(60, 40))});
        // CUT has no ImageMagick writer: a 4x2 Dr. Halo picture by hand.
        seeds.push_back(
            {QStringLiteral("cut"), QByteArray("\x04\x00\x02\x00\x00\x00\x03\x00\x84\x7f\x00\x00"
                                               "\x03\x00\x84\x40\x00\x00",
                                               18)});
    }
    return seeds;
}

class Mutator {
public:
    explicit Mutator(quint64 seed) : m_random(seed) {}

    QByteArray mutated(QByteArray bytes, const Seeds& seeds) {
        const int rounds = 1 + int(below(4));
        for (int i = 0; i < rounds && !bytes.isEmpty(); ++i) {
            switch (below(7)) {
            case 0: // bit flips
                for (int k = 0, n = 1 + int(below(8)); k < n; ++k)
                    bytes[position(bytes)] = char(bytes[position(bytes)] ^ (1 << below(8)));
                break;
            case 1: { // an interesting byte
                static const char values[] = {0, char(0xFF), 0x7F, char(0x80), 1, 0x10};
                bytes[position(bytes)] = values[below(sizeof values)];
                break;
            }
            case 2: { // an interesting 16- or 32-bit field, either byte order
                static const quint32 values[] = {0,       0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                                 0xFFFFu, 0x7FFFu,     0x8000u,     1,
                                                 65536,   100000};
                const quint32 v = values[below(sizeof values / sizeof *values)];
                const int width = below(2) ? 4 : 2;
                const qsizetype at = position(bytes);
                for (int k = 0; k < width && at + k < bytes.size(); ++k)
                    bytes[at + k] = char(below(2) ? v >> (8 * k) : v >> (8 * (width - 1 - k)));
                break;
            }
            case 3: // truncated
                bytes.truncate(position(bytes));
                break;
            case 4: { // a piece repeated
                const qsizetype at = position(bytes);
                bytes.insert(at, bytes.mid(at, qsizetype(1 + below(256))));
                break;
            }
            case 5: { // a piece removed
                const qsizetype at = position(bytes);
                bytes.remove(at, qsizetype(1 + below(64)));
                break;
            }
            default: { // a piece of another sample
                const QByteArray& other = seeds[qsizetype(below(quint64(seeds.size())))].bytes;
                if (other.isEmpty())
                    break;
                const qsizetype from = qsizetype(below(quint64(other.size())));
                const QByteArray piece = other.mid(from, qsizetype(1 + below(512)));
                const qsizetype at = position(bytes);
                bytes.replace(at, qMin(piece.size(), bytes.size() - at), piece);
                break;
            }
            }
        }
        return bytes;
    }

    quint64 below(quint64 n) { return n ? m_random() % n : 0; }

private:
    // Headers hold what decoders trust: aim there half the time.
    qsizetype position(const QByteArray& bytes) {
        const quint64 range =
            below(2) ? qMin<quint64>(quint64(bytes.size()), 512) : quint64(bytes.size());
        return qsizetype(below(range));
    }

    std::mt19937_64 m_random;
};

// The DC decoder on one sample: whether it took it. What it takes must be
// libjpeg-turbo's very picture at 1/8 scale; any other stops the run and
// keeps the sample as OUT/differs.jpg. Photos over the search's pixel cap are
// left out, as the search leaves them.
bool takenByDcDecoder(const QByteArray& bytes, const QString& out) {
    JpegDcDecoder decoder;
    if (!decoder.readHeader(bytes) || qint64(decoder.width()) * decoder.height() > 1'600'000'000)
        return false;
    const QImage image = decoder.decodeLuma();
    if (image.isNull())
        return false;
    if (image != JpegSamples::libjpegEighth(bytes)) {
        std::fprintf(stderr, "DIFFERS from libjpeg-turbo's decode\n");
        QFile f(out + QStringLiteral("/differs.jpg"));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        f.close();
        std::fflush(stderr);
        _exit(4);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString family = QStringLiteral("magick");
    int seconds = 60;
    quint64 seed = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    QString out = QDir::currentPath() + QStringLiteral("/fuzz-out");
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--replay")) {
            // One kept sample again, decoded as the run decoded it, for a debugger.
            Magick::InitializeMagick(nullptr);
            const bool shown = LoadPhoto(args[i + 1], QSize(256, 256)).ok();
            std::fprintf(stderr, "%s: %s\n", qPrintable(args[i + 1]),
                         shown ? "shown" : "no preview");
            return 0;
        }
        if (args[i] == QLatin1String("--family"))
            family = args[i + 1];
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toULongLong();
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
    }
    const QStringList families =
        QStringLiteral("qt raw magick heif jxl webp dng cr3 newer jpegdc").split(QLatin1Char(' '));
    if (!families.contains(family)) {
        std::fprintf(stderr,
                     "usage: photo_fuzz --family qt|raw|magick|heif|jxl|webp|dng|cr3|newer|jpegdc "
                     "[--seconds N] "
                     "[--seed N] [--out DIR] | --replay FILE\n");
        return 2;
    }
    QDir().mkpath(out);
    Magick::InitializeMagick(nullptr);
    const Seeds seeds = seedsOf(family, out);
    if (seeds.isEmpty())
        return 1;
    std::fprintf(stderr, "%s: %lld seeds, seed %llu, %d s, samples in %s\n", qPrintable(family),
                 qlonglong(seeds.size()), static_cast<unsigned long long>(seed), seconds,
                 qPrintable(out));

    // A decode that takes this long is a hang: keep the sample and stop.
    std::atomic<qint64> decodeStarted{0};
    std::atomic<bool> done{false};
    QString current;
    QElapsedTimer clock;
    clock.start();
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const qint64 since = decodeStarted.load();
            if (since > 0 && clock.elapsed() - since > 30'000) {
                std::fprintf(stderr, "HANG on %s\n", qPrintable(current));
                QFile::copy(current, out + QStringLiteral("/hang.") + QFileInfo(current).suffix());
                std::fflush(stderr);
                _exit(3);
            }
        }
    });

    Mutator mutator(seed);
    qint64 samples = 0, shown = 0;
    std::map<QString, std::pair<qint64, qint64>> bySuffix; // samples, shown
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const Seed& s = seeds[qsizetype(mutator.below(quint64(seeds.size())))];
        const QByteArray bytes = mutator.mutated(s.bytes, seeds);
        // Kept under a fixed name so that a crash leaves it behind.
        current = out + QStringLiteral("/current.") + s.suffix;
        QFile f(current);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 1;
        f.close();
        decodeStarted = clock.elapsed() + 1;
        // HEIF pictures are decoded whole, and every other one shrunk by the
        // decoder for a viewer a third of their size.
        const bool heifFamily = s.suffix == QLatin1String("heic") ||
                                s.suffix == QLatin1String("heif") ||
                                s.suffix == QLatin1String("avif");
        const QSize viewer = heifFamily && samples % 2 ? QSize(32, 32) : QSize(256, 256);
        const bool ok = family == QLatin1String("jpegdc") ? takenByDcDecoder(bytes, out)
                                                          : LoadPhoto(current, viewer).ok();
        decodeStarted = 0;
        ++samples;
        shown += ok ? 1 : 0;
        auto& counts = bySuffix[s.suffix.toLower()];
        ++counts.first;
        counts.second += ok ? 1 : 0;
        if (samples % 1000 == 0)
            std::fprintf(stderr, "[photo_fuzz] %lld samples, %lld shown, %lld s\n", samples, shown,
                         clock.elapsed() / 1000);
    }
    done = true;
    watchdog.join();
    std::printf("%s: %lld samples, %lld shown, %lld s, no crash or hang\n", qPrintable(family),
                samples, shown, clock.elapsed() / 1000);
    for (const auto& [suffix, counts] : bySuffix)
        std::printf("  %s: %lld samples, %lld shown\n", qPrintable(suffix), counts.first,
                    counts.second);
    // The leak check at exit ends the process without flushing.
    std::fflush(stdout);
    return 0;
}
