/*
 * An HEVC decoder for libheif built on libde265. newDecoder gives each libheif decoder its own
 * libde265 context, and pushData only appends the bytes libheif hands over. decodeImage installs
 * the size-checking allocator, turns off filters for a preview, starts worker threads, and splits
 * the bytes into length-prefixed NAL units for libde265. It then flushes and decodes until the
 * first picture comes out, which handOff passes to PluginPicture. The pixel limit is a
 * process-wide atomic, set once by registerWithLibheif and read by getBuffer at each allocation.
 */
#include "decode/HevcDecoder.h"

#include "decode/PluginPicture.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace HevcDecoder {

namespace {

const char* const kId = "quorvane-hevc";

// A limit of 0, the value before registration, makes getBuffer accept any positive size.
std::atomic<std::int64_t> g_maxPixels{0};

heif_error failure(heif_suberror_code code, const char* message) {
    return {heif_error_Decoder_plugin_error, code, message};
}

const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, ""};

// bytes holds everything libheif has pushed, in order, until decodeImage parses it; freeDecoder
// frees the context together with the decoder.
struct Decoder {
    de265_decoder_context* context = nullptr;
    std::vector<std::uint8_t> bytes;
};

// libde265 asks for a picture's buffers once it has read the sequence's
// header: a picture bigger than allowed is refused there.
int getBuffer(de265_decoder_context* context, de265_image_spec* layout, de265_image* image,
              void* userData) {
    const std::int64_t limit = g_maxPixels.load();
    // A side of zero or less is always refused. The product is taken in 64 bits, so 40000 x 40000
    // (1.6e9) is compared against the limit without int overflow.
    if (layout->width <= 0 || layout->height <= 0 ||
        (limit > 0 && std::int64_t(layout->width) * layout->height > limit))
        return 0;
    // Within the limit, libde265's own allocator provides the buffer.
    return de265_get_default_image_allocation_functions()->get_buffer(context, layout, image,
                                                                      userData);
}

// Pairs with getBuffer: buffers come from the default allocator, so they are given back to it.
void releaseBuffer(de265_decoder_context* context, de265_image* image, void* userData) {
    de265_get_default_image_allocation_functions()->release_buffer(context, image, userData);
}

// Installed on each context in decodeImage, with null user data.
de265_image_allocation g_allocation = {getBuffer, releaseBuffer};

const char* pluginName() {
    return "Quorvane HEVC (libde265, every core)";
}

int supports(heif_compression_format format) {
    // Above libheif's own libde265 decoder (100), so it is chosen by default.
    return format == heif_compression_HEVC ? 120 : 0;
}

heif_error newDecoder(void** out) {
    auto* decoder = new Decoder;
    decoder->context = de265_new_decoder();
    // When libde265 cannot make a context, the half-built decoder is deleted and *out is left
    // unset.
    if (!decoder->context) {
        delete decoder;
        return failure(heif_suberror_Unspecified, "libde265 has no decoder");
    }
    *out = decoder;
    return kOk;
}

void freeDecoder(void* opaque) {
    auto* decoder = static_cast<Decoder*>(opaque);
    de265_free_decoder(decoder->context);
    delete decoder;
}

void setStrictDecoding(void*, int) {}

// The bytes are kept exactly as given; their length prefixes are parsed only in decodeImage. An
// empty push appends nothing.
heif_error pushData(void* opaque, const void* data, size_t size) {
    auto* decoder = static_cast<Decoder*>(opaque);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    decoder->bytes.insert(decoder->bytes.end(), bytes, bytes + size);
    return kOk;
}

// libde265 reports each plane's own width, height and depth, so no subsampling is worked out here;
// a monochrome picture hands over its first plane only.
heif_error handOff(const de265_image* picture, heif_image** out) {
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    const heif_chroma heifChroma = mono                         ? heif_chroma_monochrome
                                   : chroma == de265_chroma_420 ? heif_chroma_420
                                   : chroma == de265_chroma_422 ? heif_chroma_422
                                                                : heif_chroma_444;
    PluginPicture::Plane planes[3];
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        int stride = 0;
        planes[c].samples = de265_get_image_plane(picture, c, &stride);
        planes[c].rowBytes = stride;
        planes[c].width = de265_get_image_width(picture, c);
        planes[c].height = de265_get_image_height(picture, c);
        planes[c].bits = de265_get_bits_per_pixel(picture, c);
    }
    return PluginPicture::handOff(heifChroma, planes, mono ? 1 : 3, out);
}

heif_error decodeImage(void* opaque, heif_image** out) {
    auto* decoder = static_cast<Decoder*>(opaque);
    de265_decoder_context* context = decoder->context;
    // Set on every decode, before any NAL unit is pushed, so the size check applies to the very
    // first buffer libde265 asks for.
    de265_set_image_allocation_functions(context, &g_allocation, nullptr);
    if (PluginPicture::skipLoopFilters()) {
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
    }
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // When hardware_concurrency reports 0 or 1, the clamp gives 1 and no worker threads are
    // started.
    if (threads > 1)
        de265_start_worker_threads(context, threads);
    // libheif hands over the parameter sets and then the picture, each NAL
    // unit behind its four-byte length.
    const std::vector<std::uint8_t>& bytes = decoder->bytes;
    size_t at = 0;
    // Example: the bytes 00 00 00 05 followed by five bytes make one NAL unit of length 5 and
    // leave at = 9. A trailing piece shorter than four bytes is ignored.
    while (at + 4 <= bytes.size()) {
        const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                              size_t(bytes[at + 2]) << 8 | size_t(bytes[at + 3]);
        at += 4;
        // Compared against the bytes that remain rather than against at + length, so a huge length
        // cannot wrap the sum.
        if (length > bytes.size() - at)
            return failure(heif_suberror_End_of_data, "HEVC data cut short");
        if (!de265_isOK(de265_push_NAL(context, bytes.data() + at, int(length), 0, nullptr)))
            return failure(heif_suberror_Unspecified, "libde265 refused the data");
        at += length;
    }
    // Flushing marks the end of the input, so libde265 decodes the last picture instead of waiting
    // for more data.
    if (!de265_isOK(de265_flush_data(context)))
        return failure(heif_suberror_Unspecified, "libde265 refused the data");
    // Each pass lets libde265 work and then checks for a finished picture. The loop ends on any
    // error other than waiting for input, or after a pass that leaves more at 0.
    int more = 1;
    while (more) {
        more = 0;
        const de265_error error = de265_decode(context, &more);
        if (!de265_isOK(error) && error != DE265_ERROR_WAITING_FOR_INPUT_DATA)
            break;
        // The first picture out is handed to libheif while the context still holds it.
        if (const de265_image* picture = de265_get_next_picture(context))
            return handOff(picture, out);
    }
    return failure(heif_suberror_Unspecified, "libde265 decoded no picture");
}

heif_decoder_plugin makePlugin() {
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = pluginName;
    plugin.does_support_format = supports;
    plugin.new_decoder = newDecoder;
    plugin.free_decoder = freeDecoder;
    plugin.push_data = pushData;
    plugin.decode_image = decodeImage;
    plugin.set_strict_decoding = setStrictDecoding;
    plugin.id_name = kId;
    return plugin;
}

} // namespace

void registerWithLibheif(std::int64_t maxPixels) {
    static std::once_flag once;
    // call_once makes every later call change nothing; the static plugin keeps the registered
    // address valid, and the limit is stored before any decode can read it.
    std::call_once(once, [maxPixels] {
        g_maxPixels = maxPixels;
        static const heif_decoder_plugin plugin = makePlugin();
        heif_register_decoder_plugin(&plugin);
    });
}

} // namespace HevcDecoder
