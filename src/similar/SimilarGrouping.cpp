#include "similar/SimilarSignature.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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
constexpr double kDefaultThumbnailDifference = 0.32;

double allowedThumbnailDifference(const SimilarSearchOptions& options) {
    const double scale =
        double(options.effectiveMaxDistance()) / SimilarSearchOptions::kDefaultMaxDistance;
    return kDefaultThumbnailDifference * std::clamp(scale, 0.25, 3.0);
}

bool isPlain(const SimilarSignature& signature) {
    return signature.quality < kPlainQuality;
}

using Thumbnail = std::array<float, kPixels>;

// The thumbnail turned as `variant` turns its photo: transposed first, then
// mirrored left-right, then upside down.
Thumbnail turned(const SimilarSignature& signature, int variant) {
    Thumbnail out{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int sx = (variant & 2) ? kSide - 1 - x : x;
            const int sy = (variant & 4) ? kSide - 1 - y : y;
            const int row = (variant & 1) ? sx : sy;
            const int column = (variant & 1) ? sy : sx;
            out[size_t(y) * kSide + x] = signature.thumbnail[size_t(row) * kSide + column];
        }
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

double thumbnailDifference(const Thumbnail& a, const Thumbnail& b) {
    const Thumbnail na = normalised(a);
    const Thumbnail nb = normalised(b);
    double sum = 0;
    for (int i = 0; i < kPixels; ++i)
        sum += double(na[size_t(i)] - nb[size_t(i)]) * (na[size_t(i)] - nb[size_t(i)]);
    return std::sqrt(sum / kPixels);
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

// Multi-index hashing of the as-is keys: each 64-bit key split into four
// 16-bit parts, one table per part. A key within 7 bits of another agrees
// with it on some part in at most one bit (pigeonhole), so probing each part
// and its 16 one-bit neighbours finds it; farther keys are found when some
// part happens to be that close.
class KeyIndex {
public:
    static constexpr int kParts = 4;
    static constexpr int kBuckets = 1 << 16;

    explicit KeyIndex(const std::vector<SimilarSignature>& signatures) {
        const int count = int(signatures.size());
        for (int part = 0; part < kParts; ++part) {
            std::vector<int>& start = starts_[size_t(part)];
            std::vector<int>& members = members_[size_t(part)];
            start.assign(kBuckets + 1, 0);
            for (int i = 0; i < count; ++i)
                ++start[size_t(partOf(signatures[size_t(i)].keys[0], part)) + 1];
            std::partial_sum(start.begin(), start.end(), start.begin());
            members.resize(size_t(count));
            std::vector<int> fill(start.begin(), start.end() - 1);
            for (int i = 0; i < count; ++i)
                members[size_t(fill[partOf(signatures[size_t(i)].keys[0], part)]++)] = i;
        }
    }

    // Calls found(index) for every photo whose key may be near `key`; a
    // photo can be reported more than once.
    template <typename Found> void candidates(quint64 key, const Found& found) const {
        for (int part = 0; part < kParts; ++part) {
            const int value = partOf(key, part);
            bucket(part, value, found);
            for (int bit = 0; bit < 16; ++bit)
                bucket(part, value ^ (1 << bit), found);
        }
    }

private:
    static int partOf(quint64 key, int part) { return int((key >> (16 * part)) & 0xffff); }

    template <typename Found> void bucket(int part, int value, const Found& found) const {
        const std::vector<int>& start = starts_[size_t(part)];
        const std::vector<int>& members = members_[size_t(part)];
        for (int i = start[size_t(value)]; i < start[size_t(value) + 1]; ++i)
            found(members[size_t(i)]);
    }

    std::array<std::vector<int>, kParts> starts_;
    std::array<std::vector<int>, kParts> members_;
};

struct Pair {
    int first = 0;
    int second = 0;
    int distance = 0;
    auto operator<=>(const Pair&) const = default;
};

} // namespace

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
            const int distance =
                SimilarHashDistance(turning.hashes[size_t(variant)], standing.hashes[0]);
            if (distance > allowed)
                continue;
            const double difference = thumbnailDifference(turned(turning, variant), standingPixels);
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
            for (int variant = 0; variant < kSimilarVariants; ++variant) {
                const SimilarHash& hash = photo.hashes[size_t(variant)];
                index.candidates(photo.keys[size_t(variant)], [&](int q) {
                    if (q == p ||
                        SimilarHashDistance(hash, signatures[size_t(q)].hashes[0]) > maxDistance)
                        return;
                    pairs.push_back({std::min(p, q), std::max(p, q), 0});
                });
            }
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
