#pragma once

// Signatures made up from random bits, for the grouping's tests and its
// benchmark: the index and the confirmation see them as unrelated photos,
// and a planted copy as a copy of its base.
#include "similar/SimilarSignature.h"

#include <QRandomGenerator>

#include <algorithm>

// quality < 0: a random one between 5 and 65.
inline SimilarSignature randomSignature(QRandomGenerator& random, float quality = -1) {
    SimilarSignature s;
    s.photoWidth = 1000 + random.bounded(3000);
    s.photoHeight = 1000 + random.bounded(3000);
    s.quality = quality >= 0 ? quality : float(5 + random.bounded(60));
    for (SimilarHash& hash : s.hashes)
        for (quint64& word : hash)
            word = random.generate64();
    for (quint64& key : s.keys)
        key = random.generate64();
    for (SimilarHash& hash : s.windowHashes)
        for (quint64& word : hash)
            word = random.generate64();
    for (quint64& key : s.windowKeys)
        key = random.generate64();
    for (quint8& pixel : s.thumbnail)
        pixel = quint8(random.bounded(256));
    for (auto& pixels : s.windowThumbnails)
        for (quint8& pixel : pixels)
            pixel = quint8(random.bounded(256));
    return s;
}

// A copy of `base` seen through `variant`: its own hash is the base's variant
// with `hashBits` bits changed, its key with `keyBits`, its thumbnail the
// base's turned alike with up to `noise` levels added or taken.
inline SimilarSignature plantedCopy(const SimilarSignature& base, int variant, int hashBits,
                                    int keyBits, int noise, QRandomGenerator& random) {
    SimilarSignature s = randomSignature(random, base.quality);
    s.photoWidth = base.photoWidth / 2;
    s.photoHeight = base.photoHeight / 2;
    s.hashes[0] = base.hashes[size_t(variant)];
    for (int bit = 0; bit < hashBits; ++bit)
        s.hashes[0][size_t(bit % 4)] ^= quint64(1) << (7 * bit % 64);
    s.keys[0] = base.keys[size_t(variant)];
    for (int bit = 0; bit < keyBits; ++bit)
        s.keys[0] ^= quint64(1) << (9 * bit + random.bounded(9));
    constexpr int side = kSimilarThumbnailSide;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int value = base.thumbnail[size_t(SimilarThumbnailSource(variant, x, y))] +
                              (noise > 0 ? random.bounded(2 * noise + 1) - noise : 0);
            s.thumbnail[size_t(y * side + x)] = quint8(std::clamp(value, 0, 255));
        }
    return s;
}
