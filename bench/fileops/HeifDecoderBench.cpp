// How much of a HEIC or AVIF preview is the decoder's own work: libde265 or
// dav1d alone on the photo's coded picture (on every core, the in-loop
// filters off as the scaled preview has them, and on), next to LoadPhoto at
// the preview's size, in the same run. The photos are the preview benchmark's
// 12-megapixel ones (noisy, and from a photograph), or the files given.
#include "BenchPhotos.h"
#include "PhotoSamples.h"
#include "decode/PhotoLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dav1d/dav1d.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The success value that the capturing plugin's callbacks hand back to libheif.
const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, ""};

// A decoder libheif picks only by its id: it keeps the coded bytes it is
// given and decodes nothing.
std::vector<uint8_t> g_captured;

// Every format is reported as supported, but the plugin is only used when asked for by its id.
// new_decoder hands out the capture vector as the decoder, push_data appends the coded bytes to
// it, and decode_image always fails, so a decode ends after the bytes are pushed.
heif_decoder_plugin capturingPlugin() {
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = [] { return "coded bytes"; };
    plugin.does_support_format = [](heif_compression_format) { return 1; };
    plugin.new_decoder = [](void** out) {
        *out = &g_captured;
        return kOk;
    };
    plugin.free_decoder = [](void*) {};
    plugin.push_data = [](void*, const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        g_captured.insert(g_captured.end(), bytes, bytes + size);
        return kOk;
    };
    plugin.decode_image = [](void*, heif_image**) {
        return heif_error{heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "kept"};
    };
    plugin.set_strict_decoding = [](void*, int) {};
    plugin.id_name = "bench-coded-bytes";
    return plugin;
}

// Decodes the primary image with the capturing plugin's id, so libheif pushes that picture's coded
// data into g_captured. The failed decode is ignored and a copy of the captured bytes is returned;
// the result is empty when the file cannot be read or has no primary image.
std::vector<uint8_t> codedBytes(const QString& path) {
    g_captured.clear();
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        heif_decoding_options* options = heif_decoding_options_alloc();
        options->decoder_id = "bench-coded-bytes";
        heif_image* image = nullptr;
        heif_decode_image(handle, &image, heif_colorspace_undefined, heif_chroma_undefined,
                          options);
        heif_decoding_options_free(options);
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return g_captured;
}

// Clamped to 1 to 8, so a hardware_concurrency of 0 (unknown) still gives one thread.
int cores() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// libde265 on the length-prefixed NAL units, as our HEVC decoder runs it.
bool decodeHevc(const std::vector<uint8_t>& bytes, bool filters) {
    de265_decoder_context* context = de265_new_decoder();
    if (!filters) {
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
    }
    if (cores() > 1)
        de265_start_worker_threads(context, cores());
    // Each unit is a 4-byte big-endian length and then its bytes: 00 00 01 2C gives 300. The test
    // against bytes.size() - at cannot overflow, and a truncated unit ends the loop.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                              size_t(bytes[at + 2]) << 8 | size_t(bytes[at + 3]);
        at += 4;
        if (length > bytes.size() - at)
            break;
        de265_push_NAL(context, bytes.data() + at, int(length), 0, nullptr);
        at += length;
    }
    de265_flush_data(context);
    bool decoded = false;
    // Runs the decoder until it yields a picture or reports that it has no more work.
    for (int more = 1; more && !decoded;) {
        more = 0;
        de265_decode(context, &more);
        decoded = de265_get_next_picture(context) != nullptr;
    }
    de265_free_decoder(context);
    return decoded;
}

// dav1d, as our AV1 decoder runs it.
bool decodeAv1(const std::vector<uint8_t>& bytes, bool filters) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = cores();
    // With a frame delay of 1 the picture comes back as soon as it is decoded. Grain follows the
    // same switch as the in-loop filters.
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    settings.inloop_filters = filters ? DAV1D_INLOOPFILTER_ALL : DAV1D_INLOOPFILTER_NONE;
    settings.apply_grain = filters;
    settings.logger.callback = nullptr;
    Dav1dContext* context = nullptr;
    if (dav1d_open(&context, &settings) != 0)
        return false;
    Dav1dData data{};
    std::memcpy(dav1d_data_create(&data, bytes.size()), bytes.data(), bytes.size());
    Dav1dPicture picture{};
    int got = -1;
    // data.sz falls as dav1d takes the bytes, so sending stops once all of them are taken. A
    // return of 0 means a picture was received, and the cap of 64 rounds bounds the wait.
    for (int round = 0; round < 64 && got != 0; ++round) {
        if (data.sz)
            dav1d_send_data(context, &data);
        got = dav1d_get_picture(context, &picture);
    }
    if (got == 0)
        dav1d_picture_unref(&picture);
    // Releases whatever dav1d did not take.
    if (data.ref)
        dav1d_data_unref(&data);
    dav1d_close(&context);
    return got == 0;
}

// Runs job the given number of times and returns the middle time after sorting; with 7 rounds that
// is the 4th fastest. rounds must be at least 1.
template <typename Job> double medianMs(int rounds, Job job) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        job();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Returns the path only when every byte was written. Empty bytes give an empty path, which main
// skips.
QString written(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Kept static so the address handed to libheif stays valid for the whole run.
    static const heif_decoder_plugin capturing = capturingPlugin();
    heif_register_decoder_plugin(&capturing);
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths << QString::fromLocal8Bit(argv[i]);
    if (paths.isEmpty()) {
        const QImage noisy = BenchPhotos::noisyPhoto(4000, 3000, 3);
        paths << written(dir.filePath(QStringLiteral("noisy.heic")),
                         PhotoSamples::encodedWithHeif(noisy, heif_compression_HEVC))
              << written(dir.filePath(QStringLiteral("noisy.avif")),
                         PhotoSamples::encodedWithAvif(noisy));
        const QImage photo = BenchPhotos::photograph(4000, 3000, 4);
        if (!photo.isNull())
            paths << written(dir.filePath(QStringLiteral("photograph.heic")),
                             PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC, 1, {}, 0,
                                                           false, -1))
                  << written(dir.filePath(QStringLiteral("photograph.avif")),
                             PhotoSamples::encodedWithAvif(photo, 1, AVIF_PIXEL_FORMAT_YUV420,
                                                           AVIF_QUANTIZER_WORST_QUALITY));
    }
    // The same viewer size that PreviewBench uses for its scaled decode.
    const QSize viewer(217, 177);
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const std::vector<uint8_t> bytes = codedBytes(path);
        // Only an "avif" ending, in any case, picks dav1d; every other path is decoded as HEVC.
        const bool av1 = path.endsWith(QLatin1String("avif"), Qt::CaseInsensitive);
        const auto alone = [&](bool filters) {
            return av1 ? decodeAv1(bytes, filters) : decodeHevc(bytes, filters);
        };
        if (bytes.empty() || !alone(false) || !LoadPhoto(path, viewer).ok()) {
            // A grid's tiles are decoded without the id: their bytes are not kept.
            std::printf("%s: no single coded picture decoded (a grid?)\n", qPrintable(path));
            continue;
        }
        const int rounds = 7;
        // The printed ratio divides the preview by the unfiltered decode: 60 ms / 40 ms gives
        // 1.50.
        const double withoutFilters = medianMs(rounds, [&] { alone(false); });
        const double withFilters = medianMs(rounds, [&] { alone(true); });
        const double preview = medianMs(rounds, [&] { LoadPhoto(path, viewer); });
        std::printf("%s (%lld bytes): %s alone on %d threads %.1f ms (in-loop filters on: %.1f "
                    "ms); LoadPhoto at %dx%d %.1f ms, %.2f times the decoder alone\n",
                    qPrintable(QFileInfo(path).fileName()), QFileInfo(path).size(),
                    av1 ? "dav1d" : "libde265", cores(), withoutFilters, withFilters,
                    viewer.width(), viewer.height(), preview, preview / withoutFilters);
    }
    return 0;
}
