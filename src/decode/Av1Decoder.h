#pragma once

#include <cstdint>

// AV1 (AVIF) for libheif on dav1d, in place of libheif's own AV1 decoders:
// dav1d on every core, one picture at a time, refusing a frame larger than
// the caller allows before allocating it. For a picture shown scaled down (see
// PluginPicture.h) it skips the in-loop filters (deblocking, CDEF, loop
// restoration) and the film grain, whose effect no longer shows at a fraction
// of the size; a still picture is coded without reference to others.
namespace Av1Decoder {

// Registers the decoder with libheif, once; later calls change nothing.
void registerWithLibheif(std::int64_t maxPixels);

} // namespace Av1Decoder
