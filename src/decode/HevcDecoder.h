#pragma once

#include <cstdint>

// libheif's own HEVC decoder runs libde265 on a single worker thread. This
// one, registered with libheif in its place, decodes on every core, and
// refuses a coded picture larger than the caller allows before allocating it
// (the picture's size in the bitstream may differ from the one in the file's
// boxes, which the loader checks).
namespace HevcDecoder {

// Registers the decoders with libheif, once; later calls change nothing.
void registerWithLibheif(std::int64_t maxPixels);

// The id (for heif_decoding_options::decoder_id) of the decoder for a
// picture shown scaled down: it skips the deblocking and SAO filters, whose
// smoothing of block edges no longer shows at a fraction of the size and
// which cost a fifth of the decoding time. A still picture is coded without
// reference to others, so nothing else is built on the unfiltered samples.
extern const char* const kScaledPreviewId;

} // namespace HevcDecoder
