#include "similar/SimilarSignature.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>

namespace {

constexpr int kSide = kSimilarThumbnailSide;
// Thumbnails are compared at half their side: a view of any part of the
// stored one, area-averaged, stands for the thumbnail of a copy cut to it.
constexpr int kViewSide = kSide / 2;
constexpr int kViewPixels = kViewSide * kViewSide;

// Below this low-pass contrast (levels of 0-255) a photo is plain, a sky or a
// wall: its hash bits are mostly noise, as far apart between two copies of it
// as the search allows, so its thumbnail, compared by levels, must match
// much more closely instead.
constexpr float kPlainQuality = 6.0f;
// Thumbnails are compared after removing brightness and contrast, but a
// contrast below this is not stretched: two plain photos then compare by
// their levels, and noise is not blown up into structure.
constexpr double kContrastFloor = 10.0;
// Root-mean-square difference of the normalised thumbnails at the default
// distance, for a copy compared with a window of the other photo: copies
// stay well below it, a burst frame lies above.
constexpr double kDefaultThumbnailDifference = 0.2;
// The share of it allowed when the whole photos are compared: like is then
// compared with like, without a window's resampling, so that two renders or
// shots of one scene from a step apart, whose low frequencies agree as well
// as a copy's, are told apart by their detail.
constexpr double kWholeThumbnailShare = 0.53;

double allowedThumbnailDifference(const SimilarSearchOptions& options) {
    const double scale =
        double(options.effectiveMaxDistance()) / SimilarSearchOptions::kDefaultMaxDistance;
    return kDefaultThumbnailDifference * std::clamp(scale, 0.25, 3.0);
}

bool isPlain(const SimilarSignature& signature) {
    return signature.quality < kPlainQuality;
}

using Thumbnail = std::array<float, size_t(kSide) * kSide>;
using View = std::array<float, kViewPixels>;

// Area-averaging weights of a window [begin, begin + length) of the
// thumbnail's side (in thumbnail pixels) cut into kViewSide samples: each
// sample covers at most three whole or partial source pixels here, since a
// window is never smaller than half the side.
struct Taps {
    std::array<int, kViewSide> first{};
    std::array<std::array<float, 4>, kViewSide> weights{};
};

Taps tapsOf(double begin, double length) {
    Taps taps;
    const double step = length / kViewSide;
    for (int i = 0; i < kViewSide; ++i) {
        const double from = begin + i * step;
        const double to = from + step;
        const int first = std::clamp(int(from), 0, kSide - 1);
        taps.first[size_t(i)] = first;
        for (int k = 0; k < 4; ++k) {
            const int j = first + k;
            const double covered =
                j < kSide ? std::min(to, j + 1.0) - std::max(from, double(j)) : 0;
            taps.weights[size_t(i)][size_t(k)] = float(std::max(covered, 0.0) / step);
        }
    }
    return taps;
}

// A window of the thumbnail, area-averaged to the view's side; `height` is
// the window's height when it differs from its width.
View viewOf(const Thumbnail& pixels, const SimilarWindow& window, double height = -1) {
    const Taps across = tapsOf(window.left * kSide, window.size * kSide);
    const Taps down = tapsOf(window.top * kSide, (height < 0 ? window.size : height) * kSide);
    std::array<float, size_t(kSide) * kViewSide> rows{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kViewSide; ++x) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                const int j = std::min(across.first[size_t(x)] + k, kSide - 1);
                sum += across.weights[size_t(x)][size_t(k)] * pixels[size_t(y) * kSide + j];
            }
            rows[size_t(y) * kViewSide + x] = sum;
        }
    View out{};
    for (int y = 0; y < kViewSide; ++y)
        for (int x = 0; x < kViewSide; ++x) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                const int j = std::min(down.first[size_t(y)] + k, kSide - 1);
                sum += down.weights[size_t(y)][size_t(k)] * rows[size_t(j) * kViewSide + x];
            }
            out[size_t(y) * kViewSide + x] = sum;
        }
    return out;
}

View normalised(const View& pixels) {
    const double mean = std::accumulate(pixels.begin(), pixels.end(), 0.0) / kViewPixels;
    double variance = 0;
    for (const float p : pixels)
        variance += (p - mean) * (p - mean);
    const double scale = std::max(std::sqrt(variance / kViewPixels), kContrastFloor);
    View out{};
    for (int i = 0; i < kViewPixels; ++i)
        out[size_t(i)] = float((pixels[size_t(i)] - mean) / scale);
    return out;
}

// Root-mean-square difference of two views normalised already.
double viewDifference(const View& a, const View& b) {
    double sum = 0;
    for (int i = 0; i < kViewPixels; ++i)
        sum += double(a[size_t(i)] - b[size_t(i)]) * (a[size_t(i)] - b[size_t(i)]);
    return std::sqrt(sum / kViewPixels);
}

// The turned whole view of a photo from its upright one: the whole view
// averages 2x2 blocks of the thumbnail exactly, and its normalisation sums
// exactly, so this is bit for bit the view of the turned thumbnail.
View turnedView(const View& upright, int variant) {
    View out{};
    for (int y = 0; y < kViewSide; ++y)
        for (int x = 0; x < kViewSide; ++x) {
            const int sx = (variant & 2) ? kViewSide - 1 - x : x;
            const int sy = (variant & 4) ? kViewSide - 1 - y : y;
            out[size_t(y) * kViewSide + x] =
                upright[size_t((variant & 1) ? sx * kViewSide + sy : sy * kViewSide + sx)];
        }
    return out;
}

// Room left for rounding between a bound and the difference it bounds: the
// bound is exact arithmetic in double, the difference is float views.
constexpr double kBoundSlack = 1e-3;

// Where the corners of a window's 4x4 blocks fall on the thumbnail's
// pixels: worked out once for each window a search tries.
struct WindowGrid {
    static constexpr int kBlocks = 4;
    SimilarWindow window;
    double height = 1;
    std::array<int, kBlocks + 1> column{};
    std::array<double, kBlocks + 1> across{}; // fraction of the pixel right of column
    std::array<int, kBlocks + 1> row{};
    std::array<double, kBlocks + 1> down{};
    double blockArea = 1;

    // `height` is the window's height when it differs from its width.
    explicit WindowGrid(const SimilarWindow& w, double h = -1)
        : window(w), height(h < 0 ? w.size : h) {
        const double left = window.left * kSide;
        const double top = window.top * kSide;
        const double width = window.size * kSide;
        const double tall = height * kSide;
        for (int i = 0; i <= kBlocks; ++i) {
            const double x = std::clamp(left + i * width / kBlocks, 0.0, double(kSide));
            const double y = std::clamp(top + i * tall / kBlocks, 0.0, double(kSide));
            column[size_t(i)] = std::min(int(x), kSide - 1);
            across[size_t(i)] = x - column[size_t(i)];
            row[size_t(i)] = std::min(int(y), kSide - 1);
            down[size_t(i)] = y - row[size_t(i)];
        }
        blockArea = width * tall / (kBlocks * kBlocks);
    }
};

// A lower bound on the difference between a part and a window of a whole,
// from 4x4 block means alone, for turning a pair down without resampling.
// Averaging both views over the same blocks brings them no closer; a block
// of the window's view is the mean of the thumbnail over its rectangle
// (area averaging), read from sums over the thumbnail; the window's contrast
// (unknown without resampling) lies between that of its block means and
// that of its pixels, and the bound takes the kindest within those.
class WindowBound {
public:
    explicit WindowBound(const SimilarSignature& whole) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double level = whole.thumbnail[size_t(y) * kSide + x];
                sums_[at(x + 1, y + 1)] =
                    sums_[at(x, y + 1)] + sums_[at(x + 1, y)] - sums_[at(x, y)] + level;
                squares_[at(x + 1, y + 1)] = squares_[at(x, y + 1)] + squares_[at(x + 1, y)] -
                                             squares_[at(x, y)] + level * level;
            }
    }

    void setPart(const View& part) {
        constexpr int per = kViewSide / kBlocks;
        partBlocks_.fill(0);
        for (int y = 0; y < kViewSide; ++y)
            for (int x = 0; x < kViewSide; ++x)
                partBlocks_[size_t(y / per * kBlocks + x / per)] += part[size_t(y) * kViewSide + x];
        partEnergy_ = 0;
        for (double& block : partBlocks_) {
            block /= per * per;
            partEnergy_ += block * block;
        }
    }

    // At most viewDifference(part, normalised(viewOf(whole, window, height))).
    double operator()(const WindowGrid& grid) const {
        std::array<double, (kBlocks + 1) * (kBlocks + 1)> corner;
        for (int j = 0; j <= kBlocks; ++j)
            for (int i = 0; i <= kBlocks; ++i)
                corner[size_t(j * (kBlocks + 1) + i)] = sumTo(sums_, grid, i, j);
        std::array<double, kBlocks * kBlocks> means;
        double mean = 0;
        for (int j = 0; j < kBlocks; ++j)
            for (int i = 0; i < kBlocks; ++i) {
                const size_t c = size_t(j * (kBlocks + 1) + i);
                const double m = (corner[c + kBlocks + 2] - corner[c + 1] -
                                  corner[c + kBlocks + 1] + corner[c]) /
                                 grid.blockArea;
                means[size_t(j * kBlocks + i)] = m;
                mean += m;
            }
        mean /= kBlocks * kBlocks;
        double crossed = 0;
        double spread = 0;
        for (size_t k = 0; k < means.size(); ++k) {
            const double centred = means[k] - mean;
            crossed += partBlocks_[k] * centred;
            spread += centred * centred;
        }
        const double squares = sumTo(squares_, grid, kBlocks, kBlocks) -
                               sumTo(squares_, grid, 0, kBlocks) -
                               sumTo(squares_, grid, kBlocks, 0) + sumTo(squares_, grid, 0, 0);
        const double pixelVariance = squares / (grid.blockArea * kBlocks * kBlocks) - mean * mean;
        const double leastScale = std::max(std::sqrt(spread / (kBlocks * kBlocks)), kContrastFloor);
        const double mostScale = std::max(std::sqrt(std::max(pixelVariance, 0.0)), leastScale);
        // The window's view is (pixels - mean) * gain, for a gain in this range.
        const double gain = spread > 0 ? std::clamp(crossed / spread, 1 / mostScale, 1 / leastScale)
                                       : 1 / mostScale;
        const double squared = partEnergy_ - 2 * gain * crossed + gain * gain * spread;
        return std::sqrt(std::max(squared, 0.0) / (kBlocks * kBlocks));
    }
    double operator()(const SimilarWindow& window) const { return (*this)(WindowGrid(window)); }

private:
    static constexpr int kBlocks = WindowGrid::kBlocks;
    static constexpr int kStride = kSide + 1;
    using Table = std::array<double, size_t(kStride) * kStride>;
    static constexpr size_t at(int x, int y) { return size_t(y) * kStride + x; }

    // The sum of the thumbnail above and left of the grid's corner (i, j):
    // bilinear between whole pixels, as it is for pixels of constant level.
    static double sumTo(const Table& table, const WindowGrid& grid, int i, int j) {
        const int x = grid.column[size_t(i)];
        const int y = grid.row[size_t(j)];
        const double fx = grid.across[size_t(i)];
        const double upper = table[at(x, y)] + fx * (table[at(x + 1, y)] - table[at(x, y)]);
        const double lower =
            table[at(x, y + 1)] + fx * (table[at(x + 1, y + 1)] - table[at(x, y + 1)]);
        return upper + grid.down[size_t(j)] * (lower - upper);
    }

    Table sums_{};
    Table squares_{};
    std::array<double, kBlocks * kBlocks> partBlocks_{};
    double partEnergy_ = 0;
};

// The search for a crop: window sizes down to 87.5 % at the corners, edges
// and centre, then a refinement around the best by these steps.
constexpr std::array kCropSizes{0.975, 0.95, 0.925, 0.9, 0.875};
constexpr std::array kCropPlaces{0.0, 0.5, 1.0};
constexpr std::array kRefineSizeSteps{-0.0125, 0.0, 0.0125};
constexpr std::array kRefinePlaceSteps{-0.25, 0.0, 0.25};

SimilarWindow placedWindow(double size, double placeX, double placeY) {
    return SimilarWindow{placeX * (1 - size), placeY * (1 - size), size};
}

SimilarWindow refinedWindow(double size, double placeX, double placeY, double sizeStep,
                            double stepX, double stepY) {
    return placedWindow(std::clamp(size + sizeStep, kCropSizes.back(), 1.0),
                        std::clamp(placeX + stepX, 0.0, 1.0), std::clamp(placeY + stepY, 0.0, 1.0));
}

// Every window of the whole that croppedDifference can resample, whichever
// way its search goes: the kept windows, the search's grid, and the
// refinement around each place the search can start it from.
const std::vector<WindowGrid>& croppedSearchReach() {
    static const std::vector<WindowGrid> reach = [] {
        std::vector<SimilarWindow> windows(kSimilarWindowPlaces.begin(),
                                           kSimilarWindowPlaces.end());
        struct Start {
            double size, placeX, placeY;
        };
        std::vector<Start> starts{{1.0, 0.5, 0.5}};
        for (const SimilarWindow& kept : kSimilarWindowPlaces)
            starts.push_back({kept.size, 0.5, 0.5});
        for (const double size : kCropSizes)
            for (const double placeY : kCropPlaces)
                for (const double placeX : kCropPlaces) {
                    windows.push_back(placedWindow(size, placeX, placeY));
                    starts.push_back({size, placeX, placeY});
                }
        for (const Start& start : starts)
            for (const double sizeStep : kRefineSizeSteps)
                for (const double stepX : kRefinePlaceSteps)
                    for (const double stepY : kRefinePlaceSteps)
                        windows.push_back(refinedWindow(start.size, start.placeX, start.placeY,
                                                        sizeStep, stepX, stepY));
        auto key = [](const SimilarWindow& w) { return std::tie(w.size, w.top, w.left); };
        std::sort(windows.begin(), windows.end(),
                  [&](const SimilarWindow& a, const SimilarWindow& b) { return key(a) < key(b); });
        windows.erase(std::unique(windows.begin(), windows.end(),
                                  [&](const SimilarWindow& a, const SimilarWindow& b) {
                                      return key(a) == key(b);
                                  }),
                      windows.end());
        return std::vector<WindowGrid>(windows.begin(), windows.end());
    }();
    return reach;
}

// The smallest difference between the part (a whole photo, turned) and a
// window of the whole: first each kept window `hinted` by the hashes (its
// own thumbnail, then the same part of the whole's), then,
// when none is close enough, a search over sizes down to 87.5 % and places
// (corners, edges, centre), refined around the best. When the bound puts
// every window the search can reach above `enough`, the search is not made
// and the kept windows' best (above `enough` too) is the answer. A window
// that the bound puts above the best so far is not resampled either, so the
// search goes the same way.
double croppedDifference(const View& part, const SimilarSignature& standing, const Thumbnail& whole,
                         const WindowBound& bound, const std::array<bool, kSimilarWindows>& hinted,
                         double enough) {
    SimilarWindow best{};
    double bestDifference = std::numeric_limits<double>::max();
    for (int w = 0; w < kSimilarWindows; ++w)
        if (hinted[size_t(w)]) {
            // The window's own thumbnail, made from the photo itself.
            View own{};
            std::copy(standing.windowThumbnails[size_t(w)].begin(),
                      standing.windowThumbnails[size_t(w)].end(), own.begin());
            if (const double d = viewDifference(part, normalised(own)); d < bestDifference) {
                bestDifference = d;
                best = kSimilarWindowPlaces[size_t(w)];
            }
        }
    if (bestDifference <= enough)
        return bestDifference;
    const std::vector<WindowGrid>& reach = croppedSearchReach();
    if (std::all_of(reach.begin(), reach.end(),
                    [&](const WindowGrid& grid) { return bound(grid) > enough + kBoundSlack; }))
        return bestDifference;
    // The difference at a window, or the best so far when the window cannot beat it.
    auto differenceAt = [&](const SimilarWindow& window) {
        if (bound(window) > bestDifference + kBoundSlack)
            return bestDifference;
        return viewDifference(part, normalised(viewOf(whole, window)));
    };
    for (int w = 0; w < kSimilarWindows; ++w)
        if (hinted[size_t(w)])
            if (const double d = differenceAt(kSimilarWindowPlaces[size_t(w)]);
                d < bestDifference) {
                bestDifference = d;
                best = kSimilarWindowPlaces[size_t(w)];
            }
    if (bestDifference <= enough)
        return bestDifference;
    double bestSize = best.size;
    double bestPlace[2] = {0.5, 0.5};
    for (const double size : kCropSizes)
        for (const double placeY : kCropPlaces)
            for (const double placeX : kCropPlaces)
                if (const double d = differenceAt(placedWindow(size, placeX, placeY));
                    d < bestDifference) {
                    bestDifference = d;
                    bestSize = size;
                    bestPlace[0] = placeX;
                    bestPlace[1] = placeY;
                }
    const double size0 = bestSize;
    const double place0[2] = {bestPlace[0], bestPlace[1]};
    for (const double sizeStep : kRefineSizeSteps)
        for (const double stepX : kRefinePlaceSteps)
            for (const double stepY : kRefinePlaceSteps)
                bestDifference =
                    std::min(bestDifference, differenceAt(refinedWindow(size0, place0[0], place0[1],
                                                                        sizeStep, stepX, stepY)));
    return bestDifference;
}

// The smallest difference between the part (a whole photo, turned) and the
// whole with up to 3 % of its width and of its height cut away at one
// corner: what a lossless turn leaves when it drops a JPEG's partial edge
// blocks, which shifts every thumbnail pixel by a fraction of itself.
// Exact when it is at most `enough`; otherwise only known to be above it,
// since the windows the bound puts above `enough` are not resampled.
double trimmedDifference(const View& part, const Thumbnail& whole, const WindowBound& bound,
                         double enough) {
    static const std::vector<WindowGrid> trims = [] {
        std::vector<WindowGrid> windows;
        for (const double width : {1.0, 0.99, 0.98, 0.97})
            for (const double height : {1.0, 0.99, 0.98, 0.97}) {
                if (width == 1.0 && height == 1.0)
                    continue;
                for (const int corner : {0, 1, 2, 3})
                    windows.emplace_back(SimilarWindow{(corner & 1) ? 1 - width : 0,
                                                       (corner & 2) ? 1 - height : 0, width},
                                         height);
            }
        return windows;
    }();
    double best = std::numeric_limits<double>::max();
    for (const WindowGrid& trim : trims) {
        if (bound(trim) > std::min(best, enough) + kBoundSlack)
            continue;
        best = std::min(best,
                        viewDifference(part, normalised(viewOf(whole, trim.window, trim.height))));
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

struct Entry {
    SimilarHash hash;
    int index;
};

// The photos of the entries [begin, end) whose hash lies within maxDistance
// of `hash`, added to `near`. The index scans tens of millions of entries:
// where the processor counts bits in one instruction (not part of the
// baseline x86-64 the program is built for), a copy built for it is used.
template <typename Count>
inline void scanEntries(const Entry* begin, const Entry* end, const SimilarHash& hash,
                        int maxDistance, std::vector<int>& near, Count count) {
    for (const Entry* e = begin; e != end; ++e)
        if (count(hash[0] ^ e->hash[0]) + count(hash[1] ^ e->hash[1]) +
                count(hash[2] ^ e->hash[2]) + count(hash[3] ^ e->hash[3]) <=
            maxDistance)
            near.push_back(e->index);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void scanEntriesPopcnt(const Entry* begin, const Entry* end,
                                                         const SimilarHash& hash, int maxDistance,
                                                         std::vector<int>& near) {
    scanEntries(begin, end, hash, maxDistance, near,
                [](quint64 x) { return __builtin_popcountll(x); });
}
#endif

void nearEntries(const Entry* begin, const Entry* end, const SimilarHash& hash, int maxDistance,
                 std::vector<int>& near) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt) {
        scanEntriesPopcnt(begin, end, hash, maxDistance, near);
        return;
    }
#endif
    scanEntries(begin, end, hash, maxDistance, near, [](quint64 x) { return bitCount(x); });
}

// Multi-index hashing of the as-is keys and of the kept windows' keys (so
// that a cropped copy finds its original's window). Each 64-bit key is cut into four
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
            for (int i = 0; i < count; ++i) {
                const SimilarSignature& s = signatures[size_t(i)];
                ++start[size_t(partOf(s.keys[0], table)) + 1];
                for (const quint64 key : s.windowKeys)
                    ++start[size_t(partOf(key, table)) + 1];
            }
            std::partial_sum(start.begin(), start.end(), start.begin());
            entries.resize(size_t(count) * (1 + kSimilarWindows));
            std::vector<int> fill(start.begin(), start.end() - 1);
            for (int i = 0; i < count; ++i) {
                const SimilarSignature& s = signatures[size_t(i)];
                entries[size_t(fill[size_t(partOf(s.keys[0], table))]++)] = {s.hashes[0], i};
                for (int w = 0; w < kSimilarWindows; ++w)
                    entries[size_t(fill[size_t(partOf(s.windowKeys[size_t(w)], table))]++)] = {
                        s.windowHashes[size_t(w)], i};
            }
        }
    }

    // Calls found(index) for every photo whose as-is or window hash is within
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
        thread_local std::vector<int> near;
        for (int i = 0; i < count; ++i) {
            const Probe& probe = probes[size_t(i)];
            const Entry* entries = entries_[size_t(probe.table)].data();
            near.clear();
            nearEntries(entries + probe.begin, entries + probe.end,
                        photo.hashes[size_t(probe.variant)], maxDistance, near);
            for (const int index : near)
                found(index);
        }
    }

private:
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

// Plain photos as candidates of each other: their keys are mostly noise, so
// the index misses many of their copies, but a copy keeps its mean level.
// Each plain photo (or nearly plain one) is paired with the next few in order
// of mean level, within a few levels of its own.
void addPlainCandidates(const std::vector<SimilarSignature>& signatures, int maxDistance,
                        std::vector<Pair>& candidates) {
    constexpr float kLevelSpread = 3.0f;
    // Photos a little above the plain limit too: a copy's contrast may lie
    // on the other side of it.
    constexpr float kPlainCandidateMargin = 1.5f;
    constexpr int kMostPartners = 32;
    std::vector<std::pair<float, int>> plain;
    for (int i = 0; i < int(signatures.size()); ++i)
        if (signatures[size_t(i)].quality < kPlainQuality * kPlainCandidateMargin) {
            const auto& pixels = signatures[size_t(i)].thumbnail;
            const float mean =
                float(std::accumulate(pixels.begin(), pixels.end(), 0.0) / double(pixels.size()));
            plain.emplace_back(mean, i);
        }
    std::sort(plain.begin(), plain.end());
    for (size_t a = 0; a < plain.size(); ++a)
        for (size_t b = a + 1; b < plain.size() && b <= a + kMostPartners &&
                               plain[b].first - plain[a].first <= kLevelSpread;
             ++b) {
            const SimilarSignature& first = signatures[size_t(plain[a].second)];
            const SimilarSignature& second = signatures[size_t(plain[b].second)];
            int distance = hashDistance(first.hashes[0], second.hashes[0]);
            for (int variant = 1; variant < kSimilarVariants && distance > maxDistance; ++variant)
                distance = std::min(distance,
                                    hashDistance(first.hashes[size_t(variant)], second.hashes[0]));
            if (distance <= maxDistance)
                candidates.push_back({std::min(plain[a].second, plain[b].second),
                                      std::max(plain[a].second, plain[b].second), 0});
        }
}

} // namespace

int SimilarHashDistance(const SimilarHash& a, const SimilarHash& b) {
    return hashDistance(a, b);
}

std::optional<SimilarPairMatch> MatchSimilarPhotos(const SimilarSignature& a,
                                                   const SimilarSignature& b,
                                                   const SimilarSearchOptions& options) {
    const int allowed = options.effectiveMaxDistance();
    double croppedLimit = allowedThumbnailDifference(options);
    const double wholeLimit = std::min(croppedLimit * kWholeThumbnailShare,
                                       isPlain(a) || isPlain(b) ? croppedLimit / 2 : croppedLimit);
    if (isPlain(a) || isPlain(b))
        croppedLimit /= 2;

    // Both ways round, so that the answer does not depend on the order of a
    // and b, and so that either may be the cropped one; the alignment whose
    // thumbnails agree best wins.
    const SimilarSignature* const photos[2] = {&a, &b};
    std::array<std::optional<View>, 2> uprightViews;
    auto uprightView = [&](int photo) -> const View& {
        std::optional<View>& view = uprightViews[size_t(photo)];
        if (!view) {
            Thumbnail pixels{};
            std::copy(photos[photo]->thumbnail.begin(), photos[photo]->thumbnail.end(),
                      pixels.begin());
            view = normalised(viewOf(pixels, SimilarWindow{}));
        }
        return *view;
    };
    std::optional<SimilarPairMatch> best;
    for (int way = 0; way < 2; ++way) {
        const SimilarSignature& turning = *photos[way];
        const SimilarSignature& standing = *photos[1 - way];
        Thumbnail standingPixels{};
        std::copy(standing.thumbnail.begin(), standing.thumbnail.end(), standingPixels.begin());
        std::optional<WindowBound> bound;
        for (int variant = 0; variant < kSimilarVariants; ++variant) {
            const SimilarHash& hash = turning.hashes[size_t(variant)];
            const int wholeDistance = hashDistance(hash, standing.hashes[0]);
            int distance = wholeDistance;
            // A crop only when the hashes say so: a kept window of the
            // standing photo closer to the turning one than the whole is.
            std::array<bool, kSimilarWindows> hinted{};
            bool cropped = false;
            for (int w = 0; w < kSimilarWindows; ++w) {
                const int d = hashDistance(hash, standing.windowHashes[size_t(w)]);
                hinted[size_t(w)] = d <= allowed && d <= wholeDistance;
                cropped = cropped || hinted[size_t(w)];
                distance = std::min(distance, d);
            }
            if (distance > allowed)
                continue;
            const View part = turnedView(uprightView(way), variant);
            double difference = viewDifference(part, uprightView(1 - way));
            if (difference > wholeLimit) {
                // Turned down by the bound mostly: close-but-different photos
                // rarely come near either limit.
                if (!bound)
                    bound.emplace(standing);
                bound->setPart(part);
                difference = std::min(difference,
                                      trimmedDifference(part, standingPixels, *bound, wholeLimit));
            }
            if (difference > wholeLimit) {
                if (!cropped)
                    continue;
                difference =
                    croppedDifference(part, standing, standingPixels, *bound, hinted, croppedLimit);
                if (difference > croppedLimit)
                    continue;
            }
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
    addPlainCandidates(signatures, maxDistance, candidates);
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
