#pragma once

#include <cstdint>

// libheif's own HEVC decoder runs libde265 on a single worker thread. This
// one, registered with libheif in its place, decodes on every core, and
// refuses a coded picture larger than the caller allows before allocating it
// (the picture's size in the bitstream may differ from the one in the file's
// boxes, which the loader checks). For a picture shown scaled down (see
// PluginPicture.h) it skips the deblocking and SAO filters, which cost a fifth
// of the decoding time: a still picture is coded without reference to others,
// so nothing else is built on the unfiltered samples.
namespace HevcDecoder {

// Registers the decoder with libheif, once; later calls change nothing.
void registerWithLibheif(std::int64_t maxPixels);

} // namespace HevcDecoder
