#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    for (int ty = 0; ty < targetHeight; ++ty) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int i = 0; i < factor; ++i) {
            const int sy = std::min(ty * factor + i, sourceHeight - 1);
            const auto* row = reinterpret_cast<const Sample*>(source + sy * sourceRowBytes);
            for (int x = 0; x < sourceWidth; ++x)
                sums[std::size_t(x)] += row[x];
        }
        auto* out = reinterpret_cast<Sample*>(target + ty * targetRowBytes);
        for (int tx = 0; tx < targetWidth; ++tx) {
            std::uint32_t sum = 0;
            for (int i = 0; i < factor; ++i)
                sum += sums[std::size_t(std::min(tx * factor + i, sourceWidth - 1))];
            out[tx] = Sample((sum + area / 2) / area);
        }
    }
}
