#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// A photo as the similarity search sees it: its luminance, already turned
// upright by its EXIF orientation, reduced so that its longer side is between
// 64 and 512 pixels (aspect kept), and the photo's own upright dimensions.
struct SimilarInput {
    QImage luma; // QImage::Format_Grayscale8
    int photoWidth = 0;
    int photoHeight = 0;
};

// 256 bits of a perceptual hash: one bit per low-frequency DCT coefficient of
// the photo squeezed to a square, set when the coefficient is above their median.
using SimilarHash = std::array<quint64, 4>;

// The eight ways a photo can be turned or mirrored. Variant k is the photo
// transposed (k & 1), then mirrored left-right (k & 2), then upside down (k & 4);
// variant 0 is the photo as it stands.
inline constexpr int kSimilarVariants = 8;

// Side of the square thumbnail kept for confirming a candidate pair: fine
// enough that a window of it can stand for a cropped copy's own thumbnail.
inline constexpr int kSimilarThumbnailSide = 32;

// Pixels of a window's own thumbnail: half the side of the photo's.
inline constexpr int kSimilarWindowThumbnailPixels =
    kSimilarThumbnailSide * kSimilarThumbnailSide / 4;

// A part of the photo, as fractions of its width and height.
struct SimilarWindow {
    double left = 0;
    double top = 0;
    double size = 1;
};

// The parts of a photo whose hashes are kept besides the whole one's, so that
// a copy cut down to one of them is found by the index: the centre at 95 %
// and 90 % of each side, as a crop keeps it, and the top left at 98 %, as a
// lossless turn or mirror leaves it when it drops the partial blocks at the
// right and bottom edges of a JPEG.
inline constexpr int kSimilarWindows = 3;
inline constexpr std::array<SimilarWindow, kSimilarWindows> kSimilarWindowPlaces{{
    {0.025, 0.025, 0.95},
    {0.05, 0.05, 0.90},
    {0.0, 0.0, 0.98},
}};

// What the search keeps of one photo: a perceptual hash of it and of its eight
// rotations and mirrors, how much structure it has, and a small thumbnail for
// confirming a candidate pair. Stored in the signature cache as bytes.
struct SimilarSignature {
    // Bumped whenever the computation or the byte layout changes, so that a
    // cache written by another version is rebuilt.
    static constexpr int kVersion = 4;

    int photoWidth = 0;
    int photoHeight = 0;

    // The 256-bit hash of each variant, all from one transform.
    std::array<SimilarHash, kSimilarVariants> hashes{};
    // A coarser 64-bit hash of the lowest frequencies of each variant: the key
    // of the candidate index (fewer, steadier bits than the full hash).
    std::array<quint64, kSimilarVariants> keys{};
    // The hash and key of each part in kSimilarWindowPlaces, as it stands.
    std::array<SimilarHash, kSimilarWindows> windowHashes{};
    std::array<quint64, kSimilarWindows> windowKeys{};
    // Each part in kSimilarWindowPlaces squeezed to a square of half the
    // thumbnail's side, as a copy cut down to it would give.
    std::array<std::array<quint8, kSimilarWindowThumbnailPixels>, kSimilarWindows>
        windowThumbnails{};
    // Standard deviation of the photo's low-pass luminance, in levels of
    // 0-255: near 0 for a plain sky or wall, whose hash bits are mostly noise.
    float quality = 0;
    // The photo squeezed to kSimilarThumbnailSide squared, luminance row by row.
    std::array<quint8, kSimilarThumbnailSide * kSimilarThumbnailSide> thumbnail{};

    QByteArray toBytes() const;
    // Null for bytes of another version or damaged bytes.
    static std::optional<SimilarSignature> fromBytes(QByteArrayView bytes);
};

SimilarSignature ComputeSimilarSignature(const SimilarInput& input);

// The luminance of an image as a JPEG stores it (the BT.601 weights on the
// encoded levels), as QImage::Format_Grayscale8, so that a photo converted
// to another format gives the levels its JPEG gave.
QImage SimilarLuminance(const QImage& image);

// Where pixel (x, y) of a thumbnail turned as `variant` turns its photo
// (transposed first, then mirrored left-right, then upside down) comes from:
// its index in the unturned thumbnail.
constexpr int SimilarThumbnailSource(int variant, int x, int y) {
    constexpr int side = kSimilarThumbnailSide;
    const int sx = (variant & 2) ? side - 1 - x : x;
    const int sy = (variant & 4) ? side - 1 - y : y;
    return (variant & 1) ? sx * side + sy : sy * side + sx;
}

// Number of differing bits, 0-256.
int SimilarHashDistance(const SimilarHash& a, const SimilarHash& b);

// The figure the grid shows for a hash distance: 100 % for equal hashes, 0 %
// at the distance two unrelated photos have on average (half the bits).
int SimilarityPercent(int distance);

// One member of a group of similar photos: its index in the signature list,
// and how close it is to the group's first member (distance in hash bits and
// a percentage for the grid; the first member has distance 0 and 100 %).
struct SimilarMember {
    int index = 0;
    int distance = 0;
    int similarityPercent = 100;
};
using SimilarGroup = std::vector<SimilarMember>;

struct SimilarSearchOptions {
    // The search's own hash distance: loose enough for re-encoded, resized and
    // slightly cropped copies; the thumbnail check keeps look-alikes apart.
    static constexpr int kDefaultMaxDistance = 90;

    // The largest hash distance that still counts as similar; a looser match
    // when the user asks for it.
    int maxDistance = -1; // -1: the search's own default

    int effectiveMaxDistance() const { return maxDistance < 0 ? kDefaultMaxDistance : maxDistance; }
};

// How two photos match: the hash distance of the best-aligned variant of the
// first against the second as it stands, which variant that is, and the
// normalised difference of their aligned thumbnails.
struct SimilarPairMatch {
    int distance = 0;
    int variant = 0;
    double thumbnailDifference = 0;
};

// The match of two photos when they are the same picture under the options,
// else null. Symmetric up to which variant aligns them.
std::optional<SimilarPairMatch> MatchSimilarPhotos(const SimilarSignature& a,
                                                   const SimilarSignature& b,
                                                   const SimilarSearchOptions& options);

// Groups the photos that are the same picture. Every member of a group
// matches every other member (no chains). Groups and their members come in a
// fixed order for a given input. shouldStop is polled regularly.
std::vector<SimilarGroup> GroupSimilarPhotos(const std::vector<SimilarSignature>& signatures,
                                             const SimilarSearchOptions& options,
                                             const std::function<bool()>& shouldStop = {});
