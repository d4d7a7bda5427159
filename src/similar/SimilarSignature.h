#pragma once

#include <QByteArray>
#include <QImage>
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

// What the search keeps of one photo: a perceptual hash of it and of its eight
// rotations and mirrors, how much structure it has, and a small thumbnail for
// confirming a candidate pair. Stored in the signature cache as bytes.
struct SimilarSignature {
    // Bumped whenever the computation or the byte layout changes, so that a
    // cache written by another version is rebuilt.
    static constexpr int kVersion = 1;

    int photoWidth = 0;
    int photoHeight = 0;

    QByteArray toBytes() const;
    // Null for bytes of another version or damaged bytes.
    static std::optional<SimilarSignature> fromBytes(const QByteArray& bytes);
};

SimilarSignature ComputeSimilarSignature(const SimilarInput& input);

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
    // The largest hash distance that still counts as similar; a looser match
    // when the user asks for it.
    int maxDistance = -1; // -1: the search's own default
};

// Groups the photos that are the same picture. Every member of a group
// matches every other member (no chains). Groups and their members come in a
// fixed order for a given input. shouldStop is polled regularly.
std::vector<SimilarGroup> GroupSimilarPhotos(const std::vector<SimilarSignature>& signatures,
                                             const SimilarSearchOptions& options,
                                             const std::function<bool()>& shouldStop = {});
