/*
 * An AV1 decoder for libheif built on dav1d. libheif makes one Decoder per item through newDecoder
 * and feeds it with pushData, which joins every push into one dav1d-owned buffer. decodeImage then
 * opens a fresh dav1d context, sends the buffer, takes out the first picture and passes its planes
 * to PluginPicture::handOff. The context's settings come from the pixel limit and the preview flag
 * of PluginPicture. registerWithLibheif stores the limit in a process-wide atomic that every
 * decodeImage reads.
 */
#include "decode/Av1Decoder.h"

#include "decode/PluginPicture.h"

#include <dav1d/dav1d.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace Av1Decoder {

namespace {

// The frame-size limit in pixels, as given to registerWithLibheif; it is 0 before registration,
// and decodeImage passes it on clamped.
std::atomic<std::int64_t> g_maxPixels{0};

heif_error failure(const char* message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, ""};

// The coded bytes libheif pushes (the configuration's sequence header, then
// the picture's), owned by dav1d's reference count once created.
struct Decoder {
    // Starts empty, with a null ref and sz 0. pushData swaps in a longer joined buffer.
    // decodeImage counts its drain rounds from sz reaching 0 once dav1d_send_data has taken the
    // bytes.
    Dav1dData data{};
    ~Decoder() {
        if (data.ref)
            dav1d_data_unref(&data);
    }
};

// A picture dav1d has output, given back to it when done with.
struct OutputPicture {
    Dav1dPicture picture{};
    // Set only after dav1d_get_picture has filled the picture, so an early return never
    // unreferences a picture that was never output.
    bool held = false;
    ~OutputPicture() {
        if (held)
            dav1d_picture_unref(&picture);
    }
};

struct ContextCloser {
    // dav1d_close takes the pointer's address; the copy it clears is the parameter, not the
    // unique_ptr's.
    void operator()(Dav1dContext* context) const { dav1d_close(&context); }
};

const char* pluginName() {
    return "Quorvane AV1 (dav1d, every core)";
}

int supports(heif_compression_format format) {
    // Above libheif's own dav1d (150) and libaom (100) decoders.
    return format == heif_compression_AV1 ? 160 : 0;
}

// The decoder starts with no data; the dav1d context is opened anew in each decodeImage, not here.
heif_error newDecoder(void** out) {
    *out = new Decoder;
    return kOk;
}

void freeDecoder(void* opaque) {
    delete static_cast<Decoder*>(opaque);
}

void setStrictDecoding(void*, int) {}

heif_error pushData(void* opaque, const void* bytes, size_t size) {
    auto* decoder = static_cast<Decoder*>(opaque);
    // libheif pushes each item's data once; more is appended to what is there.
    const size_t have = decoder->data.sz;
    if (size == 0)
        return kOk;
    // Keeps have + size from wrapping around size_t before the joined buffer is sized.
    if (size > std::numeric_limits<size_t>::max() - have)
        return failure("AV1 data too long");
    // The old bytes come first and the new ones after: a 30-byte sequence header followed by a
    // 5000-byte picture gives one 5030-byte buffer. The old buffer is released only after the
    // copy, so a failed allocation leaves the decoder's data as it was.
    Dav1dData joined{};
    std::uint8_t* target = dav1d_data_create(&joined, have + size);
    if (!target)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no memory"};
    if (have)
        std::memcpy(target, decoder->data.data, have);
    std::memcpy(target + have, bytes, size);
    if (decoder->data.ref)
        dav1d_data_unref(&decoder->data);
    decoder->data = joined;
    return kOk;
}

heif_error handOff(const Dav1dPicture& picture, heif_image** out) {
    const Dav1dPictureParameters& p = picture.p;
    const bool mono = p.layout == DAV1D_PIXEL_LAYOUT_I400;
    const heif_chroma chroma = mono                                  ? heif_chroma_monochrome
                               : p.layout == DAV1D_PIXEL_LAYOUT_I420 ? heif_chroma_420
                               : p.layout == DAV1D_PIXEL_LAYOUT_I422 ? heif_chroma_422
                                                                     : heif_chroma_444;
    // Chroma subsampling as shifts: 4:2:0 halves both sides, 4:2:2 halves only the width, and
    // 4:4:4 halves neither.
    const int shiftX = p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
    const int shiftY = p.layout == DAV1D_PIXEL_LAYOUT_I420;
    PluginPicture::Plane planes[3];
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        planes[c].samples = static_cast<const std::uint8_t*>(picture.data[c]);
        // dav1d gives a single stride, stride[1], for both chroma planes.
        planes[c].rowBytes = picture.stride[c > 0 ? 1 : 0];
        // Rounded up: a 4:2:0 picture of 101 x 75 has chroma planes of 51 x 38.
        planes[c].width = c > 0 ? (p.w + shiftX) >> shiftX : p.w;
        planes[c].height = c > 0 ? (p.h + shiftY) >> shiftY : p.h;
        planes[c].bits = p.bpc;
    }
    heif_error error = PluginPicture::handOff(chroma, planes, mono ? 1 : 3, out);
    // A failed hand-off, or a picture without a sequence header, is returned with no colour
    // profile set.
    if (error.code != heif_error_Ok || !picture.seq_hdr)
        return error;
    // The colour description coded in the sequence header; libheif puts the
    // file's own (colr box) over it where there is one.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // If the profile cannot be allocated, the picture is still returned, just without it.
    if (nclx) {
        const Dav1dSequenceHeader& sequence = *picture.seq_hdr;
        heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(sequence.pri));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, std::uint16_t(sequence.trc));
        heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(sequence.mtrx));
        nclx->full_range_flag = sequence.color_range != 0;
        heif_image_set_nclx_color_profile(*out, nclx);
        heif_nclx_color_profile_free(nclx);
    }
    return error;
}

heif_error decodeImage(void* opaque, heif_image** out) {
    auto* decoder = static_cast<Decoder*>(opaque);
    const bool preview = PluginPicture::skipLoopFilters();
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    // The thread count follows the core count, kept between 1 and 8; if hardware_concurrency
    // reports 0, this gives 1.
    settings.n_threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // One picture, decoded as soon as its data is in.
    settings.max_frame_delay = 1;
    // With all_layers off, dav1d outputs one picture per frame rather than one per spatial layer.
    settings.all_layers = 0;
    const std::int64_t limit = g_maxPixels.load();
    // The 64-bit limit is clamped to dav1d's unsigned field: a negative limit becomes 0, and one
    // above UINT_MAX becomes UINT_MAX.
    settings.frame_size_limit =
        unsigned(std::clamp<std::int64_t>(limit, 0, std::numeric_limits<unsigned>::max()));
    settings.logger.callback = nullptr;
    if (preview) {
        settings.inloop_filters = DAV1D_INLOOPFILTER_NONE;
        settings.apply_grain = 0;
    }
    Dav1dContext* opened = nullptr;
    // A failed open returns before the unique_ptr takes ownership, so no context is closed.
    if (dav1d_open(&opened, &settings) != 0 || !opened)
        return failure("dav1d has no decoder");
    const std::unique_ptr<Dav1dContext, ContextCloser> context(opened);

    // Declared after the context, so the picture is given back to dav1d before the context closes.
    OutputPicture output;
    // Each round either hands dav1d more data or takes a picture out; once
    // all the data is in, one more round drains what dav1d still holds.
    int drained = 0;
    // Trace: round 0 sends everything and sz drops to 0; the get answers EAGAIN, so drained
    // becomes 1. Round 1 sends nothing, gets EAGAIN again, and drained becomes 2, which ends the
    // loop. The cap of 4096 stops a decoder that keeps refusing the data.
    for (int round = 0; round < 4096 && drained < 2; ++round) {
        if (decoder->data.sz > 0) {
            const int sent = dav1d_send_data(context.get(), &decoder->data);
            // EAGAIN means dav1d first wants output taken; the data stays in decoder->data and is
            // sent again in the next round.
            if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                return failure("dav1d refused the data");
        }
        const int got = dav1d_get_picture(context.get(), &output.picture);
        if (got == 0) {
            // Marked before handOff, so the picture is unreferenced however handOff returns.
            output.held = true;
            return handOff(output.picture, out);
        }
        if (got != DAV1D_ERR(EAGAIN))
            return failure("dav1d could not decode the picture");
        if (decoder->data.sz == 0)
            ++drained;
    }
    return failure("dav1d decoded no picture");
}

heif_decoder_plugin makePlugin() {
    heif_decoder_plugin plugin{};
    // Only the callbacks this decoder provides are set; zero initialisation leaves every other
    // field null.
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = pluginName;
    plugin.does_support_format = supports;
    plugin.new_decoder = newDecoder;
    plugin.free_decoder = freeDecoder;
    plugin.push_data = pushData;
    plugin.decode_image = decodeImage;
    plugin.set_strict_decoding = setStrictDecoding;
    plugin.id_name = "quorvane-av1";
    return plugin;
}

} // namespace

void registerWithLibheif(std::int64_t maxPixels) {
    // call_once makes every later call change nothing, whatever maxPixels it brings; the plugin is
    // static so the registered address stays valid for the process's life.
    static std::once_flag once;
    std::call_once(once, [maxPixels] {
        // Stored before the plugin is registered, so no decode through it can run before the limit
        // is set.
        g_maxPixels = maxPixels;
        static const heif_decoder_plugin plugin = makePlugin();
        heif_register_decoder_plugin(&plugin);
    });
}

} // namespace Av1Decoder
