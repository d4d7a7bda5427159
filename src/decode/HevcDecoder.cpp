#include "decode/HevcDecoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace HevcDecoder {

const char* const kScaledPreviewId = "quorvane-hevc-scaled";

namespace {

const char* const kFullId = "quorvane-hevc";

std::atomic<std::int64_t> g_maxPixels{0};

heif_error failure(heif_suberror_code code, const char* message) {
    return {heif_error_Decoder_plugin_error, code, message};
}

const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, ""};

struct Decoder {
    de265_decoder_context* context = nullptr;
    bool skipLoopFilters = false;
    std::vector<std::uint8_t> bytes;
};

// libde265 asks for a picture's buffers once it has read the sequence's
// header: a picture bigger than allowed is refused there.
int getBuffer(de265_decoder_context* context, de265_image_spec* layout, de265_image* image,
              void* userData) {
    const std::int64_t limit = g_maxPixels.load();
    if (layout->width <= 0 || layout->height <= 0 ||
        (limit > 0 && std::int64_t(layout->width) * layout->height > limit))
        return 0;
    return de265_get_default_image_allocation_functions()->get_buffer(context, layout, image,
                                                                      userData);
}

void releaseBuffer(de265_decoder_context* context, de265_image* image, void* userData) {
    de265_get_default_image_allocation_functions()->release_buffer(context, image, userData);
}

de265_image_allocation g_allocation = {getBuffer, releaseBuffer};

const char* pluginName() {
    return "Quorvane HEVC (libde265, every core)";
}

int supportsFull(heif_compression_format format) {
    // Above libheif's own libde265 decoder (100), so it is chosen by default.
    return format == heif_compression_HEVC ? 120 : 0;
}

int supportsScaled(heif_compression_format format) {
    // Chosen only by its id.
    return format == heif_compression_HEVC ? 1 : 0;
}

heif_error newDecoder(void** out, bool skipLoopFilters) {
    auto* decoder = new Decoder;
    decoder->skipLoopFilters = skipLoopFilters;
    decoder->context = de265_new_decoder();
    if (!decoder->context) {
        delete decoder;
        return failure(heif_suberror_Unspecified, "libde265 has no decoder");
    }
    *out = decoder;
    return kOk;
}

heif_error newFullDecoder(void** out) {
    return newDecoder(out, false);
}

heif_error newScaledDecoder(void** out) {
    return newDecoder(out, true);
}

void freeDecoder(void* opaque) {
    auto* decoder = static_cast<Decoder*>(opaque);
    de265_free_decoder(decoder->context);
    delete decoder;
}

void setStrictDecoding(void*, int) {}

heif_error pushData(void* opaque, const void* data, size_t size) {
    auto* decoder = static_cast<Decoder*>(opaque);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    decoder->bytes.insert(decoder->bytes.end(), bytes, bytes + size);
    return kOk;
}

heif_error copyPicture(const de265_image* picture, heif_image** out) {
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const int width = de265_get_image_width(picture, 0);
    const int height = de265_get_image_height(picture, 0);
    const bool mono = chroma == de265_chroma_mono;
    const heif_chroma heifChroma = mono                         ? heif_chroma_monochrome
                                   : chroma == de265_chroma_420 ? heif_chroma_420
                                   : chroma == de265_chroma_422 ? heif_chroma_422
                                                                : heif_chroma_444;
    heif_image* image = nullptr;
    heif_error error =
        heif_image_create(width, height, mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                          heifChroma, &image);
    if (error.code != heif_error_Ok)
        return error;
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int w = de265_get_image_width(picture, c);
        const int h = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        int sourceStride = 0;
        const std::uint8_t* source = de265_get_image_plane(picture, c, &sourceStride);
        if (!source || w <= 0 || h <= 0 || bits <= 0 || bits > 16)
            error = failure(heif_suberror_Unspecified, "libde265 gave no picture");
        else
            error = heif_image_add_plane(image, channels[c], w, h, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int stride = 0;
        std::uint8_t* target = heif_image_get_plane(image, channels[c], &stride);
        if (!target) {
            heif_image_release(image);
            return failure(heif_suberror_Unspecified, "libheif gave no plane");
        }
        const size_t rowBytes = size_t(w) * size_t((bits + 7) / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(target + std::ptrdiff_t(y) * stride,
                        source + std::ptrdiff_t(y) * sourceStride, rowBytes);
    }
    *out = image;
    return kOk;
}

heif_error decodeImage(void* opaque, heif_image** out) {
    auto* decoder = static_cast<Decoder*>(opaque);
    de265_decoder_context* context = decoder->context;
    de265_set_image_allocation_functions(context, &g_allocation, nullptr);
    if (decoder->skipLoopFilters) {
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
    }
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (threads > 1)
        de265_start_worker_threads(context, threads);
    // libheif hands over the parameter sets and then the picture, each NAL
    // unit behind its four-byte length.
    const std::vector<std::uint8_t>& bytes = decoder->bytes;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                              size_t(bytes[at + 2]) << 8 | size_t(bytes[at + 3]);
        at += 4;
        if (length > bytes.size() - at)
            return failure(heif_suberror_End_of_data, "HEVC data cut short");
        if (!de265_isOK(de265_push_NAL(context, bytes.data() + at, int(length), 0, nullptr)))
            return failure(heif_suberror_Unspecified, "libde265 refused the data");
        at += length;
    }
    if (!de265_isOK(de265_flush_data(context)))
        return failure(heif_suberror_Unspecified, "libde265 refused the data");
    int more = 1;
    while (more) {
        more = 0;
        const de265_error error = de265_decode(context, &more);
        if (!de265_isOK(error) && error != DE265_ERROR_WAITING_FOR_INPUT_DATA)
            break;
        if (const de265_image* picture = de265_get_next_picture(context))
            return copyPicture(picture, out);
    }
    return failure(heif_suberror_Unspecified, "libde265 decoded no picture");
}

heif_decoder_plugin makePlugin(bool scaled) {
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = pluginName;
    plugin.does_support_format = scaled ? supportsScaled : supportsFull;
    plugin.new_decoder = scaled ? newScaledDecoder : newFullDecoder;
    plugin.free_decoder = freeDecoder;
    plugin.push_data = pushData;
    plugin.decode_image = decodeImage;
    plugin.set_strict_decoding = setStrictDecoding;
    plugin.id_name = scaled ? kScaledPreviewId : kFullId;
    return plugin;
}

} // namespace

void registerWithLibheif(std::int64_t maxPixels) {
    static std::once_flag once;
    std::call_once(once, [maxPixels] {
        g_maxPixels = maxPixels;
        static const heif_decoder_plugin full = makePlugin(false);
        static const heif_decoder_plugin scaled = makePlugin(true);
        heif_register_decoder_plugin(&full);
        heif_register_decoder_plugin(&scaled);
    });
}

} // namespace HevcDecoder
