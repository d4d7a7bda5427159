#pragma once

#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>

// The picture that one of our libheif decoder plugins (HevcDecoder,
// Av1Decoder) hands back to libheif. libheif 1.15 turns every decoded picture
// into full-size RGB planes, and then into the layout asked for, before it turns
// or mirrors it: for a photo shown at a fraction of its size, that is most of
// the work after the decoder's own. So the preview says, for the thread it
// decodes on, that it shows the photo scaled down: the plugins then skip the
// in-loop filters (their smoothing of block edges no longer shows at a
// fraction of the size) and shrink the photo's picture by a whole factor while
// they copy it out, and libheif works on the small picture.
//
// libheif decodes the tiles of a grid photo (as phones write them) on threads
// of its own, which no request reaches: a tile is handed over whole, and it
// skips the filters while every photo being decoded in the process is shown
// scaled down.
namespace PluginPicture {

// What the preview asks of the pictures decoded on its thread.
struct Request {
    // The coded size of the picture to shrink, either way round: a picture of
    // another size, such as one tile of a grid, is handed back whole.
    int codedWidth = 0;
    int codedHeight = 0;
    int factor = 1;
    // False when the photo is shown at full size.
    bool skipLoopFilters = true;
    // Set by the plugin once it has shrunk a picture.
    bool shrunk = false;
};

// Makes `request` the current thread's request until the scope ends, and
// counts it among the decodes in flight.
class Scope {
public:
    explicit Scope(Request& request);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Request* m_previous;
    bool m_scaledDown;
};

// The current thread's request; null on a thread without one.
Request* current();

// Whether a picture decoded on this thread may go without the in-loop
// filters: as its request says, or, on a thread without one, while decodes
// are in flight and none of them shows its photo at full size.
bool skipLoopFilters();

// One plane of a decoder's picture.
struct Plane {
    const std::uint8_t* samples = nullptr;
    std::ptrdiff_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int bits = 8;
};

// libheif's picture of the decoder's planes: Y, Cb and Cr, or Y alone for a
// monochrome one (`chroma` heif_chroma_monochrome). Shrunk by the current
// request's factor when the picture is the one it names.
heif_error handOff(heif_chroma chroma, const Plane* planes, int planeCount, heif_image** out);

} // namespace PluginPicture
