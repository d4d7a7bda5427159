#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlaneShrinkDetail {

// Adds one row of samples to the column totals. The totals and the samples
// never overlap: said so, the compiler adds many columns at once. Kept out of
// line: merged into the loop over rows, GCC (-O3) adds two rows at a time one
// column at a time instead.
template <typename Sample>
[[gnu::noinline]] void addRow(std::uint32_t* __restrict totals, const Sample* __restrict samples,
                              int n) {
    for (int x = 0; x < n; ++x)
        totals[x] += samples[x];
}

} // namespace PlaneShrinkDetail

// Averages blocks of factor x factor samples of one picture plane (8-bit
// samples in uint8_t, deeper ones in uint16_t) into a plane of
// targetWidth x targetHeight; the far edge repeats its last samples where the
// plane does not divide evenly. At most 64: the block sums of 16-bit samples
// stay within 32 bits.
template <typename Sample>
void shrinkPlane(const std::uint8_t* source, std::ptrdiff_t sourceRowBytes, int sourceWidth,
                 int sourceHeight, std::uint8_t* target, std::ptrdiff_t targetRowBytes,
                 int targetWidth, int targetHeight, int factor) {
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(sourceWidth));
    const std::uint32_t area = std::uint32_t(factor * factor);
    // The target columns whose whole block lies inside the plane.
    const int inside = std::min(targetWidth, sourceWidth / factor);
    for (int ty = 0; ty < targetHeight; ++ty) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int i = 0; i < factor; ++i) {
            const int sy = std::min(ty * factor + i, sourceHeight - 1);
            PlaneShrinkDetail::addRow(sums.data(),
                                      reinterpret_cast<const Sample*>(source + sy * sourceRowBytes),
                                      sourceWidth);
        }
        auto* out = reinterpret_cast<Sample*>(target + ty * targetRowBytes);
        for (int tx = 0; tx < inside; ++tx) {
            const std::uint32_t* block = sums.data() + std::ptrdiff_t(tx) * factor;
            std::uint32_t sum = 0;
            for (int i = 0; i < factor; ++i)
                sum += block[i];
            out[tx] = Sample((sum + area / 2) / area);
        }
        for (int tx = inside; tx < targetWidth; ++tx) {
            std::uint32_t sum = 0;
            for (int i = 0; i < factor; ++i)
                sum += sums[std::size_t(std::min(tx * factor + i, sourceWidth - 1))];
            out[tx] = Sample((sum + area / 2) / area);
        }
    }
}
