#include "similar/SimilarSignature.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace {

constexpr int kSide = kSimilarThumbnailSide;
constexpr int kPixels = kSide * kSide;

// Below this low-pass contrast (levels of 0-255) a photo is plain, a sky or a
// wall: its hash bits are mostly noise, so it must match much more closely.
constexpr float kPlainQuality = 6.0f;
// Thumbnails are compared after removing brightness and contrast, but a
// contrast below this is not stretched: two plain photos then compare by
// their levels, and noise is not blown up into structure.
constexpr double kContrastFloor = 10.0;
// Root-mean-square difference of the normalised thumbnails at the default
// distance: copies stay well below it, a burst frame lies above.
constexpr double kDefaultThumbnailDifference = 0.2;

double allowedThumbnailDifference(const SimilarSearchOptions& options) {
    const double scale =
        double(options.effectiveMaxDistance()) / SimilarSearchOptions::kDefaultMaxDistance;
    return kDefaultThumbnailDifference * std::clamp(scale, 0.25, 3.0);
}

bool isPlain(const SimilarSignature& signature) {
    return signature.quality < kPlainQuality;
}

using Thumbnail = std::array<float, kPixels>;

// The thumbnail turned as `variant` turns its photo.
Thumbnail turned(const SimilarSignature& signature, int variant) {
    Thumbnail out{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            out[size_t(y) * kSide + x] =
                signature.thumbnail[size_t(SimilarThumbnailSource(variant, x, y))];
    return out;
}

Thumbnail normalised(const Thumbnail& pixels) {
    const double mean = std::accumulate(pixels.begin(), pixels.end(), 0.0) / kPixels;
    double variance = 0;
    for (const float p : pixels)
        variance += (p - mean) * (p - mean);
    const double scale = std::max(std::sqrt(variance / kPixels), kContrastFloor);
    Thumbnail out{};
    for (int i = 0; i < kPixels; ++i)
        out[size_t(i)] = float((pixels[size_t(i)] - mean) / scale);
    return out;
}

// The difference of a thumbnail to one normalised already.
double differenceToNormalised(const Thumbnail& a, const Thumbnail& nb) {
    const Thumbnail na = normalised(a);
    double sum = 0;
    for (int i = 0; i < kPixels; ++i)
        sum += double(na[size_t(i)] - nb[size_t(i)]) * (na[size_t(i)] - nb[size_t(i)]);
    return std::sqrt(sum / kPixels);
}

double thumbnailDifference(const Thumbnail& a, const Thumbnail& b) {
    return differenceToNormalised(a, normalised(b));
}

// Where each pixel along one side of a window comes from: the first of the
// two source pixels it lies between and the second one's weight.
struct Taps {
    std::array<int, kSide> first{};
    std::array<double, kSide> weight{};
};

Taps tapsOf(double start, double span) {
    Taps taps;
    for (int i = 0; i < kSide; ++i) {
        const double s =
            std::clamp((start + span * (i + 0.5) / kSide) * kSide - 0.5, 0.0, double(kSide - 1));
        taps.first[size_t(i)] = std::min(int(s), kSide - 2);
        taps.weight[size_t(i)] = s - taps.first[size_t(i)];
    }
    return taps;
}

// A part of a thumbnail enlarged to a whole one: the window starts at
// (left, top) and spans (width, height), all as fractions of the side.
// Bilinear: each source row is resampled across once, then rows are blended.
Thumbnail window(const Thumbnail& pixels, double left, double top, double width, double height) {
    const Taps across = tapsOf(left, width);
    const Taps down = tapsOf(top, height);
    std::array<double, kPixels> rows;
    for (int y = 0; y < kSide; ++y) {
        const float* row = &pixels[size_t(y) * kSide];
        for (int x = 0; x < kSide; ++x) {
            const int x0 = across.first[size_t(x)];
            const double fx = across.weight[size_t(x)];
            rows[size_t(y) * kSide + size_t(x)] =
                double(row[x0]) * (1 - fx) + double(row[x0 + 1]) * fx;
        }
    }
    Thumbnail out{};
    for (int y = 0; y < kSide; ++y) {
        const double* upper = &rows[size_t(down.first[size_t(y)]) * kSide];
        const double* lower = upper + kSide;
        const double fy = down.weight[size_t(y)];
        for (int x = 0; x < kSide; ++x)
            out[size_t(y) * kSide + size_t(x)] = float(upper[x] * (1 - fy) + lower[x] * fy);
    }
    return out;
}

// A value and its neighbours a step below and above, within [low, high],
// without repeats.
struct Steps {
    std::array<double, 3> values{};
    int count = 0;
};

Steps stepsAround(double value, double step, double low, double high) {
    Steps steps;
    for (const double delta : {-step, 0.0, step}) {
        const double v = std::clamp(value + delta, low, high);
        if (std::find(steps.values.begin(), steps.values.begin() + steps.count, v) ==
            steps.values.begin() + steps.count)
            steps.values[size_t(steps.count++)] = v;
    }
    return steps;
}

// The smallest difference when one photo may be the other cut down by up to
// a tenth of its width and height: the larger one's window is searched over
// sizes and places (corners, edges, centre), then refined around the best.
double croppedDifference(const Thumbnail& a, const Thumbnail& b) {
    double best = thumbnailDifference(a, b);
    for (int way = 0; way < 2; ++way) {
        const Thumbnail& whole = way == 0 ? a : b;
        const Thumbnail& part = way == 0 ? b : a;
        const Thumbnail normalisedPart = normalised(part);
        auto differenceAt = [&](double width, double height, double placeX, double placeY) {
            return differenceToNormalised(
                window(whole, placeX * (1 - width), placeY * (1 - height), width, height),
                normalisedPart);
        };
        double bestSize[2] = {1, 1};
        double bestPlace[2] = {0.5, 0.5};
        double wayBest = std::numeric_limits<double>::max();
        for (const double size : {0.975, 0.95, 0.925, 0.9})
            for (const double placeY : {0.0, 0.5, 1.0})
                for (const double placeX : {0.0, 0.5, 1.0})
                    if (const double d = differenceAt(size, size, placeX, placeY); d < wayBest) {
                        wayBest = d;
                        bestSize[0] = bestSize[1] = size;
                        bestPlace[0] = placeX;
                        bestPlace[1] = placeY;
                    }
        // Steps that a clamp makes equal give the same window: each is tried
        // once, and the best of the first search is not tried again.
        const Steps widths = stepsAround(bestSize[0], 0.025, 0.9, 1.0);
        const Steps heights = stepsAround(bestSize[1], 0.025, 0.9, 1.0);
        const Steps lefts = stepsAround(bestPlace[0], 0.25, 0.0, 1.0);
        const Steps tops = stepsAround(bestPlace[1], 0.25, 0.0, 1.0);
        for (int iw = 0; iw < widths.count; ++iw)
            for (int ih = 0; ih < heights.count; ++ih)
                for (int ix = 0; ix < lefts.count; ++ix)
                    for (int iy = 0; iy < tops.count; ++iy) {
                        const double w = widths.values[size_t(iw)];
                        const double h = heights.values[size_t(ih)];
                        const double x = lefts.values[size_t(ix)];
                        const double y = tops.values[size_t(iy)];
                        if (w == bestSize[0] && h == bestSize[1] && x == bestPlace[0] &&
                            y == bestPlace[1])
                            continue;
                        wayBest = std::min(wayBest, differenceAt(w, h, x, y));
                    }
        best = std::min(best, wayBest);
    }
    return best;
}

// Runs work(begin, end) over [0, count) in slices on all cores. Only the
// calling thread polls shouldStop; the others follow its answer. False when
// stopped.
template <typename Work>
bool forEachSlice(int count, int sliceSize, const std::function<bool()>& shouldStop,
                  const Work& work) {
    const int slices = (count + sliceSize - 1) / sliceSize;
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    auto run = [&](bool polls) {
        for (;;) {
            if (polls && shouldStop && shouldStop())
                stopped = true;
            if (stopped)
                return;
            const int slice = next++;
            if (slice >= slices)
                return;
            work(slice * sliceSize, std::min(count, (slice + 1) * sliceSize));
        }
    };
    const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> helpers;
    for (int i = 1; i < std::min(cores, slices); ++i)
        helpers.emplace_back(run, false);
    run(true);
    for (std::thread& helper : helpers)
        helper.join();
    return !stopped;
}

// Bits set in a word without a library call (the baseline x86-64 has no
// popcount instruction, and the index counts tens of millions of words).
inline int bitCount(quint64 x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((x * 0x0101010101010101ull) >> 56);
}

inline int hashDistance(const SimilarHash& a, const SimilarHash& b) {
    return bitCount(a[0] ^ b[0]) + bitCount(a[1] ^ b[1]) + bitCount(a[2] ^ b[2]) +
           bitCount(a[3] ^ b[3]);
}

// Multi-index hashing of the as-is keys. Each 64-bit key is cut into four
// 16-bit parts twice: in runs of 16 bits (rows of low frequencies) and every
// fourth bit, one table per part. Two keys that differ in at most 3 bits
// agree on some whole part; the two cuts make farther pairs, such as crops,
// likely to agree on one too. The as-is variant also probes the 16 one-bit
// neighbours of each run, which finds every upright copy within 7 bits.
class KeyIndex {
public:
    static constexpr int kTables = 8;
    static constexpr int kBuckets = 1 << 16;

    explicit KeyIndex(const std::vector<SimilarSignature>& signatures) {
        const int count = int(signatures.size());
        for (int table = 0; table < kTables; ++table) {
            std::vector<int>& start = starts_[size_t(table)];
            std::vector<Entry>& entries = entries_[size_t(table)];
            start.assign(kBuckets + 1, 0);
            for (int i = 0; i < count; ++i)
                ++start[size_t(partOf(signatures[size_t(i)].keys[0], table)) + 1];
            std::partial_sum(start.begin(), start.end(), start.begin());
            entries.resize(size_t(count));
            std::vector<int> fill(start.begin(), start.end() - 1);
            for (int i = 0; i < count; ++i) {
                const SimilarSignature& s = signatures[size_t(i)];
                entries[size_t(fill[size_t(partOf(s.keys[0], table))]++)] = {s.hashes[0], i};
            }
        }
    }

    // Calls found(index) for every photo whose as-is hash is within
    // maxDistance of one of the photo's variants, among those its keys lead
    // to; a photo can be reported more than once. The buckets are looked up
    // all at once and fetched ahead, since each is a cache miss of its own.
    template <typename Found>
    void candidates(const SimilarSignature& photo, int maxDistance, const Found& found) const {
        struct Probe {
            int table;
            int variant;
            int begin;
            int end;
        };
        std::array<Probe, kSimilarVariants * kTables + 4 * 16> probes;
        int count = 0;
        for (int variant = 0; variant < kSimilarVariants; ++variant)
            for (int table = 0; table < kTables; ++table) {
                const int value = partOf(photo.keys[size_t(variant)], table);
                probes[size_t(count++)] = {table, variant, value, 0};
                if (variant == 0 && table < 4)
                    for (int bit = 0; bit < 16; ++bit)
                        probes[size_t(count++)] = {table, variant, value ^ (1 << bit), 0};
            }
        for (int i = 0; i < count; ++i)
            __builtin_prefetch(
                &starts_[size_t(probes[size_t(i)].table)][size_t(probes[size_t(i)].begin)]);
        for (int i = 0; i < count; ++i) {
            Probe& probe = probes[size_t(i)];
            const std::vector<int>& start = starts_[size_t(probe.table)];
            const int value = probe.begin;
            probe.begin = start[size_t(value)];
            probe.end = start[size_t(value) + 1];
            if (probe.begin < probe.end)
                __builtin_prefetch(&entries_[size_t(probe.table)][size_t(probe.begin)]);
        }
        for (int i = 0; i < count; ++i) {
            const Probe& probe = probes[size_t(i)];
            const SimilarHash& hash = photo.hashes[size_t(probe.variant)];
            const std::vector<Entry>& entries = entries_[size_t(probe.table)];
            for (int e = probe.begin; e < probe.end; ++e)
                if (hashDistance(hash, entries[size_t(e)].hash) <= maxDistance)
                    found(entries[size_t(e)].index);
        }
    }

private:
    struct Entry {
        SimilarHash hash;
        int index;
    };

    static int partOf(quint64 key, int table) {
        const int part = table % 4;
        if (table < 4)
            return int((key >> (16 * part)) & 0xffff);
        // Every fourth bit from `part` on, gathered into 16 bits.
        quint64 x = (key >> part) & 0x1111111111111111ull;
        x = (x | (x >> 3)) & 0x0303030303030303ull;
        x = (x | (x >> 6)) & 0x000f000f000f000full;
        x = (x | (x >> 12)) & 0x000000ff000000ffull;
        x = (x | (x >> 24)) & 0xffffull;
        return int(x);
    }

    std::array<std::vector<int>, kTables> starts_;
    std::array<std::vector<Entry>, kTables> entries_;
};

struct Pair {
    int first = 0;
    int second = 0;
    int distance = 0;
    auto operator<=>(const Pair&) const = default;
};

} // namespace

int SimilarHashDistance(const SimilarHash& a, const SimilarHash& b) {
    return hashDistance(a, b);
}

std::optional<SimilarPairMatch> MatchSimilarPhotos(const SimilarSignature& a,
                                                   const SimilarSignature& b,
                                                   const SimilarSearchOptions& options) {
    int allowed = options.effectiveMaxDistance();
    if (isPlain(a) || isPlain(b))
        allowed /= 2;
    const double allowedDifference = allowedThumbnailDifference(options);

    // Both ways round, so that the answer does not depend on the order of a
    // and b; the alignment whose thumbnails agree best wins.
    std::optional<SimilarPairMatch> best;
    for (int way = 0; way < 2; ++way) {
        const SimilarSignature& turning = way == 0 ? a : b;
        const SimilarSignature& standing = way == 0 ? b : a;
        Thumbnail standingPixels{};
        std::copy(standing.thumbnail.begin(), standing.thumbnail.end(), standingPixels.begin());
        for (int variant = 0; variant < kSimilarVariants; ++variant) {
            const int distance = hashDistance(turning.hashes[size_t(variant)], standing.hashes[0]);
            if (distance > allowed)
                continue;
            const Thumbnail turnedPixels = turned(turning, variant);
            double difference = thumbnailDifference(turnedPixels, standingPixels);
            if (difference > allowedDifference)
                difference = croppedDifference(turnedPixels, standingPixels);
            if (difference > allowedDifference)
                continue;
            if (!best || std::tie(difference, distance) <
                             std::tie(best->thumbnailDifference, best->distance))
                best = SimilarPairMatch{distance, variant, difference};
        }
    }
    return best;
}

std::vector<SimilarGroup> GroupSimilarPhotos(const std::vector<SimilarSignature>& signatures,
                                             const SimilarSearchOptions& options,
                                             const std::function<bool()>& shouldStop) {
    const int count = int(signatures.size());
    if (count < 2)
        return {};
    const int maxDistance = options.effectiveMaxDistance();
    const KeyIndex index(signatures);

    // Candidates: every variant of every photo against the index of the
    // as-is keys, kept when their full hashes are close enough.
    constexpr int kSlice = 512;
    std::vector<std::vector<Pair>> found(size_t((count + kSlice - 1) / kSlice));
    const bool searched = forEachSlice(count, kSlice, shouldStop, [&](int begin, int end) {
        std::vector<Pair>& pairs = found[size_t(begin / kSlice)];
        for (int p = begin; p < end; ++p) {
            const SimilarSignature& photo = signatures[size_t(p)];
            const size_t firstOfPhoto = pairs.size();
            index.candidates(photo, maxDistance, [&](int q) {
                if (q != p)
                    pairs.push_back({std::min(p, q), std::max(p, q), 0});
            });
            std::sort(pairs.begin() + qsizetype(firstOfPhoto), pairs.end());
            pairs.erase(std::unique(pairs.begin() + qsizetype(firstOfPhoto), pairs.end()),
                        pairs.end());
        }
    });
    if (!searched)
        return {};
    std::vector<Pair> candidates;
    for (const std::vector<Pair>& pairs : found)
        candidates.insert(candidates.end(), pairs.begin(), pairs.end());
    found.clear();
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // Confirmation of each candidate pair by its thumbnails.
    std::vector<char> confirmed(candidates.size(), 0);
    const bool checked =
        forEachSlice(int(candidates.size()), 256, shouldStop, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                Pair& pair = candidates[size_t(i)];
                const auto match = MatchSimilarPhotos(signatures[size_t(pair.first)],
                                                      signatures[size_t(pair.second)], options);
                if (match) {
                    pair.distance = match->distance;
                    confirmed[size_t(i)] = 1;
                }
            }
        });
    if (!checked)
        return {};

    // Each photo's confirmed matches, by index.
    std::vector<int> neighbourStart(size_t(count) + 1, 0);
    for (size_t i = 0; i < candidates.size(); ++i)
        if (confirmed[i]) {
            ++neighbourStart[size_t(candidates[i].first) + 1];
            ++neighbourStart[size_t(candidates[i].second) + 1];
        }
    std::partial_sum(neighbourStart.begin(), neighbourStart.end(), neighbourStart.begin());
    std::vector<std::pair<int, int>> neighbours(size_t(neighbourStart.back()));
    {
        std::vector<int> fill(neighbourStart.begin(), neighbourStart.end() - 1);
        for (size_t i = 0; i < candidates.size(); ++i)
            if (confirmed[i]) {
                const Pair& pair = candidates[i];
                neighbours[size_t(fill[size_t(pair.first)]++)] = {pair.second, pair.distance};
                neighbours[size_t(fill[size_t(pair.second)]++)] = {pair.first, pair.distance};
            }
        for (int p = 0; p < count; ++p)
            std::sort(neighbours.begin() + neighbourStart[size_t(p)],
                      neighbours.begin() + neighbourStart[size_t(p) + 1]);
    }
    auto distanceBetween = [&](int p, int q) -> std::optional<int> {
        const auto begin = neighbours.begin() + neighbourStart[size_t(p)];
        const auto end = neighbours.begin() + neighbourStart[size_t(p) + 1];
        const auto it = std::lower_bound(begin, end, std::pair<int, int>{q, -1});
        if (it == end || it->first != q)
            return std::nullopt;
        return it->second;
    };

    // Greedy cliques, largest photo first: a photo joins the first group
    // every member of which it matches, else it starts one. The first member
    // is then the photo with the most pixels.
    std::vector<int> order(signatures.size());
    std::iota(order.begin(), order.end(), 0);
    auto pixels = [&](int i) {
        return qint64(signatures[size_t(i)].photoWidth) * signatures[size_t(i)].photoHeight;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return pixels(a) > pixels(b); });

    std::vector<int> groupOf(size_t(count), -1);
    std::vector<SimilarGroup> groups;
    std::vector<int> nearGroups;
    for (const int p : order) {
        if (neighbourStart[size_t(p)] == neighbourStart[size_t(p) + 1])
            continue;
        nearGroups.clear();
        for (int i = neighbourStart[size_t(p)]; i < neighbourStart[size_t(p) + 1]; ++i)
            if (const int g = groupOf[size_t(neighbours[size_t(i)].first)]; g >= 0)
                nearGroups.push_back(g);
        std::sort(nearGroups.begin(), nearGroups.end());
        nearGroups.erase(std::unique(nearGroups.begin(), nearGroups.end()), nearGroups.end());
        int joined = -1;
        for (const int g : nearGroups) {
            const SimilarGroup& group = groups[size_t(g)];
            if (std::all_of(group.begin(), group.end(), [&](const SimilarMember& member) {
                    return distanceBetween(p, member.index).has_value();
                })) {
                joined = g;
                break;
            }
        }
        if (joined < 0) {
            joined = int(groups.size());
            groups.push_back({SimilarMember{p, 0, 100}});
        } else {
            const int distance = *distanceBetween(p, groups[size_t(joined)].front().index);
            groups[size_t(joined)].push_back(
                SimilarMember{p, distance, SimilarityPercent(distance)});
        }
        groupOf[size_t(p)] = joined;
    }
    std::erase_if(groups, [](const SimilarGroup& group) { return group.size() < 2; });
    return groups;
}
