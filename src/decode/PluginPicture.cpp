/*
 * Tracks what the preview asks of the decoder plugins, per thread and across the process, and
 * builds libheif's picture from a plugin's planes. A Scope sets the thread's request and raises
 * one of two process-wide counters, then restores both when it ends, so scopes can nest.
 * skipLoopFilters reads the thread's request, or those counters on a thread without one. handOff
 * checks the planes, shrinks them with shrinkPlane when the picture has the request's coded size
 * and otherwise copies them, then marks the request as shrunk.
 */
#include "decode/PluginPicture.h"

#include "decode/PlaneShrink.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace PluginPicture {

namespace {

thread_local Request* t_request = nullptr;
// Requests in flight in the process: those showing a photo scaled down, and
// those showing one at full size.
std::atomic<int> g_scaledDown{0};
std::atomic<int> g_fullSize{0};

heif_error failure(const char* message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

} // namespace

// Keeps the previous request so that nested scopes restore it. The flag is copied, so the
// destructor lowers the same counter even if the request changes in the meantime.
Scope::Scope(Request& request) : m_previous(t_request), m_scaledDown(request.skipLoopFilters) {
    t_request = &request;
    ++(m_scaledDown ? g_scaledDown : g_fullSize);
}

Scope::~Scope() {
    --(m_scaledDown ? g_scaledDown : g_fullSize);
    t_request = m_previous;
}

Request* current() {
    return t_request;
}

bool skipLoopFilters() {
    if (t_request)
        return t_request->skipLoopFilters;
    // A whole photo's count goes up before its tiles are decoded: read first,
    // it never lets them skip the filters.
    return g_fullSize.load() == 0 && g_scaledDown.load() > 0;
}

heif_error handOff(heif_chroma chroma, const Plane* planes, int planeCount, heif_image** out) {
    const bool mono = chroma == heif_chroma_monochrome;
    // A monochrome picture needs exactly one plane and any other chroma needs three; a wrong count
    // fails before any plane is read.
    if (planeCount != (mono ? 1 : 3))
        return failure("the decoder gave no picture");
    for (int c = 0; c < planeCount; ++c) {
        const Plane& p = planes[c];
        // A row must hold at least width samples: one byte each up to 8 bits, two for 9 to 16
        // bits.
        if (!p.samples || p.width <= 0 || p.height <= 0 || p.bits <= 0 || p.bits > 16 ||
            p.rowBytes < std::ptrdiff_t(p.width) * ((p.bits + 7) / 8))
            return failure("the decoder gave no picture");
    }
    const int width = planes[0].width;
    const int height = planes[0].height;
    Request* request = current();
    // The size named may be the one shown, turned a quarter (libheif 1.15
    // writes a turned photo's ispe so).
    const bool named =
        request && ((width == request->codedWidth && height == request->codedHeight) ||
                    (width == request->codedHeight && height == request->codedWidth));
    // Both sides must reach the factor, so the target is never empty. For example, 4032x3024 at
    // factor 4 gives 1008x756.
    const bool shrink =
        named && request->factor > 1 && width >= request->factor && height >= request->factor;
    const int factor = shrink ? request->factor : 1;
    const int targetWidth = width / factor;
    const int targetHeight = height / factor;
    // Chroma planes keep their subsampling: half as wide (4:2:0, 4:2:2) and
    // half as high (4:2:0), rounded up.
    const int chromaShiftX = chroma == heif_chroma_420 || chroma == heif_chroma_422 ? 1 : 0;
    const int chromaShiftY = chroma == heif_chroma_420 ? 1 : 0;

    heif_image* raw = nullptr;
    heif_error error =
        heif_image_create(targetWidth, targetHeight,
                          mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &raw);
    if (error.code != heif_error_Ok)
        return error;
    // Owns the picture until it is handed out, so each early return below releases it.
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < planeCount; ++c) {
        const Plane& p = planes[c];
        const int shiftX = c > 0 ? chromaShiftX : 0;
        const int shiftY = c > 0 ? chromaShiftY : 0;
        // Rounds up, so a 1007-wide target in 4:2:0 gets (1007+1)>>1 = 504 chroma columns. An
        // unshrunk picture keeps the decoder's own plane sizes.
        const int w = shrink ? (targetWidth + shiftX) >> shiftX : p.width;
        const int h = shrink ? (targetHeight + shiftY) >> shiftY : p.height;
        error = heif_image_add_plane(image.get(), channels[c], w, h, p.bits);
        if (error.code != heif_error_Ok)
            return error;
        int stride = 0;
        std::uint8_t* target = heif_image_get_plane(image.get(), channels[c], &stride);
        if (!target)
            return failure("libheif gave no plane");
        const bool deep = p.bits > 8;
        if (shrink) {
            (deep ? shrinkPlane<std::uint16_t>
                  : shrinkPlane<std::uint8_t>)(p.samples, p.rowBytes, p.width, p.height, target,
                                               stride, w, h, factor);
        } else {
            // Copies only each row's samples and leaves out the decoder's padding past them.
            const std::size_t rowBytes = std::size_t(w) * (deep ? 2 : 1);
            for (int y = 0; y < h; ++y)
                std::memcpy(target + std::ptrdiff_t(y) * stride, p.samples + y * p.rowBytes,
                            rowBytes);
        }
    }
    // Set only once every plane is filled, so a failed hand-off leaves the request unmarked.
    if (shrink)
        request->shrunk = true;
    *out = image.release();
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

} // namespace PluginPicture
