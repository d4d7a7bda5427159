/*
 * Turns a photo's luminance into a perceptual signature and serializes it. The image becomes 8-bit
 * luma, is area-averaged, blurred and reduced to a 32 by 32 grid, and the grid's 16 by 16
 * low-frequency DCT block is thresholded at its median into a hash and an 8 by 8 key for each
 * orientation variant. The same is done for each window in kSimilarWindowPlaces, along with a 16
 * by 16 thumbnail, and the full grid itself becomes the main thumbnail. toBytes writes a
 * fixed-size big-endian record closed by a CRC-32, and fromBytes rejects a record with a wrong
 * size, magic, version, range or CRC.
 */
#include "similar/SimilarSignature.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace {

// The photo is squeezed to a square of this side before its transform, so a
// quarter turn is a transpose of the same grid.
constexpr int kGrid = 32;
// Low-frequency block of the full hash and of the index key.
constexpr int kHashBlock = 16;
// An 8 by 8 block gives 63 key bits, since bit 0 (DC) stays 0.
constexpr int kKeyBlock = 8;
// Exactly twice kGrid, so the 2 by 2 halving lands on the grid.
constexpr int kFirstSample = 64; // area-averaged size before the light blur

using Coefficients = std::array<float, kHashBlock * kHashBlock>;

// Resamples the span [begin, begin + length) of one line by area averaging:
// each output sample is the mean of the input it covers (fractional ends
// weighted), which also enlarges.
void resampleLine(const float* in, int inLength, int inStride, double begin, double length,
                  float* out, int outLength, int outStride) {
    // Example: length 100 into 64 outputs gives step 1.5625, so sample 0 takes all of pixel 0 plus
    // 0.5625 of pixel 1, divided by 1.5625. Enlarging length 16 to 64 gives step 0.25, and each
    // output repeats its pixel.
    const double step = length / outLength;
    for (int i = 0; i < outLength; ++i) {
        const double from = begin + i * step;
        const double to = from + step;
        double sum = 0;
        // Starts at the pixel containing from; the clamp keeps a negative from in range.
        for (int j = std::max(0, int(from)); j < inLength && j < to; ++j) {
            const double covered = std::min(to, j + 1.0) - std::max(from, double(j));
            if (covered > 0)
                sum += covered * in[j * inStride];
        }
        out[i * outStride] = float(sum / step);
    }
}

// The window of the luminance area-averaged to kFirstSample squared, blurred
// by a 1-2-1 filter and halved to kGrid squared: fine texture, noise and
// compression blocks are gone, shapes and gradients stay.
std::vector<float> squareLuminance(const QImage& luma, const SimilarWindow& window) {
    const int width = luma.width();
    const int height = luma.height();
    // Copies width bytes per row, leaving out scanline padding, so resampling works in floats.
    std::vector<float> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const uchar* line = luma.constScanLine(y);
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = line[x];
    }
    // The first pass resamples each row across the window's horizontal span, and the second
    // resamples each column with stride kFirstSample. Window values are fractions of width and
    // height.
    std::vector<float> rows(size_t(height) * kFirstSample);
    for (int y = 0; y < height; ++y)
        resampleLine(&pixels[size_t(y) * width], width, 1, window.left * width, window.size * width,
                     &rows[size_t(y) * kFirstSample], kFirstSample, 1);
    std::vector<float> square(size_t(kFirstSample) * kFirstSample);
    for (int x = 0; x < kFirstSample; ++x)
        resampleLine(&rows[x], height, kFirstSample, window.top * height, window.size * height,
                     &square[x], kFirstSample, kFirstSample);

    // Clamping repeats the border samples, so the blur does not darken the edges.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, kFirstSample - 1);
        y = std::clamp(y, 0, kFirstSample - 1);
        return square[size_t(y) * kFirstSample + x];
    };
    std::vector<float> blurred(square.size());
    // The weights sum to 16, so a flat area keeps its value.
    for (int y = 0; y < kFirstSample; ++y)
        for (int x = 0; x < kFirstSample; ++x)
            blurred[size_t(y) * kFirstSample + x] =
                (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) + 2 * at(x - 1, y) +
                 4 * at(x, y) + 2 * at(x + 1, y) + at(x - 1, y + 1) + 2 * at(x, y + 1) +
                 at(x + 1, y + 1)) /
                16;

    std::vector<float> grid(size_t(kGrid) * kGrid);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            // The top-left of the 2 by 2 blurred block that one grid cell averages.
            const size_t i = size_t(2 * y) * kFirstSample + 2 * x;
            grid[size_t(y) * kGrid + x] = (blurred[i] + blurred[i + 1] + blurred[i + kFirstSample] +
                                           blurred[i + kFirstSample + 1]) /
                                          4;
        }
    return grid;
}

// Orthonormal DCT-II basis: cosines[u][n] for the low frequencies only.
const std::array<std::array<float, kGrid>, kHashBlock>& dctBasis() {
    // A function-local static, built once even when worker threads reach it together.
    static const auto basis = [] {
        std::array<std::array<float, kGrid>, kHashBlock> b{};
        for (int u = 0; u < kHashBlock; ++u) {
            // The DC row uses sqrt(1/32) and the others sqrt(2/32), which makes the transform
            // orthonormal.
            const double scale = u == 0 ? std::sqrt(1.0 / kGrid) : std::sqrt(2.0 / kGrid);
            for (int n = 0; n < kGrid; ++n)
                b[u][n] = float(scale * std::cos(std::numbers::pi * (2 * n + 1) * u / (2 * kGrid)));
        }
        return b;
    }();
    return basis;
}

// The low-frequency block: coefficient (u, v) at u * kHashBlock + v, u
// vertical and v horizontal frequency.
Coefficients lowFrequencies(const std::vector<float>& grid) {
    // Separable: each row is first transformed along x for 16 frequencies, then each column along
    // y, instead of a full 2D sum per coefficient.
    const auto& basis = dctBasis();
    std::array<std::array<float, kHashBlock>, kGrid> rows{};
    for (int y = 0; y < kGrid; ++y)
        for (int v = 0; v < kHashBlock; ++v) {
            float sum = 0;
            for (int x = 0; x < kGrid; ++x)
                sum += basis[v][x] * grid[size_t(y) * kGrid + x];
            rows[y][v] = sum;
        }
    Coefficients c{};
    for (int u = 0; u < kHashBlock; ++u)
        for (int v = 0; v < kHashBlock; ++v) {
            float sum = 0;
            for (int y = 0; y < kGrid; ++y)
                sum += basis[u][y] * rows[y][v];
            c[size_t(u) * kHashBlock + v] = sum;
        }
    return c;
}

// A variant's coefficients from the photo's own: a transpose swaps u and v, a
// left-right mirror negates the odd horizontal frequencies, an upside-down one
// the odd vertical frequencies.
Coefficients variantOf(const Coefficients& c, int variant) {
    // Bit 1 of variant transposes, bit 2 mirrors and bit 4 flips; negation uses the output's u and
    // v. For example, variant 3 takes c[v][u] and negates it where v is odd.
    Coefficients out{};
    for (int u = 0; u < kHashBlock; ++u)
        for (int v = 0; v < kHashBlock; ++v) {
            float value =
                (variant & 1) ? c[size_t(v) * kHashBlock + u] : c[size_t(u) * kHashBlock + v];
            if ((variant & 2) && (v & 1))
                value = -value;
            if ((variant & 4) && (u & 1))
                value = -value;
            out[size_t(u) * kHashBlock + v] = value;
        }
    return out;
}

// Bits of the coefficients of the block of side `block` above their median;
// the DC term (the mean brightness) is left out and its bit stays 0.
void thresholdAtMedian(const Coefficients& c, int block, std::span<quint64> bits) {
    // Holds block squared minus 1 values: 255 for 16 and 63 for 8.
    std::vector<float> ac;
    ac.reserve(size_t(block) * block);
    for (int u = 0; u < block; ++u)
        for (int v = 0; v < block; ++v)
            if (u != 0 || v != 0)
                ac.push_back(c[size_t(u) * kHashBlock + v]);
    std::vector<float> sorted = ac;
    // The element at size/2 is index 127 of 255 or 31 of 63. Using a strict greater-than sets 127
    // or 31 bits for distinct values.
    const auto middle = sorted.begin() + sorted.size() / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float median = *middle;
    // Bit n goes to word n/64 at position n%64, so block 16 reaches bit 255 in word 3 and block 8
    // stays in word 0. Bits are only ORed in, so the words must start at zero.
    int bit = 1;
    for (const float value : ac) {
        if (value > median)
            bits[size_t(bit / 64)] |= quint64(1) << (bit % 64);
        ++bit;
    }
}

constexpr quint32 kMagic = 0x51534947; // "QSIG"

// CRC-32 (the polynomial of zip and PNG): any damage of up to 32 bits in a
// row is caught, so a damaged cache entry reads as no entry. Eight bytes a
// step through eight tables, since a rescan checks every cached signature.
using CrcTables = std::array<std::array<quint32, 256>, 8>;
// tables[0] is the bytewise table, and tables[k][i] carries entry i on through k more zero bytes,
// so eight bytes can be folded in one step.
constexpr CrcTables kCrcTables = [] {
    CrcTables tables{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        tables[0][i] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xff];
    return tables;
}();

quint32 crc32(QByteArrayView bytes) {
    const auto& t = kCrcTables;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype left = bytes.size();
    quint32 crc = 0xffffffffu;
    for (; left >= 8; left -= 8, p += 8) {
        // The running CRC is folded into the first four bytes; each byte then uses the table for
        // its distance from the end of the eight.
        const quint32 low = crc ^ qFromLittleEndian<quint32>(p);
        const quint32 high = qFromLittleEndian<quint32>(p + 4);
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
              t[4][low >> 24] ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^
              t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    // The last 0 to 7 bytes go one at a time.
    for (; left > 0; --left, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xff];
    return ~crc;
}

// The stored layout: big-endian numbers (the float as its IEEE bits), then
// the thumbnails' bytes as they stand, then the CRC of all before it.
constexpr qsizetype kBodySize =
    4 + 4 + 4 + 4 + 4 + kSimilarVariants * 4 * 8 + kSimilarVariants * 8 + kSimilarWindows * 4 * 8 +
    kSimilarWindows * 8 + kSimilarWindows * kSimilarWindowThumbnailPixels +
    kSimilarThumbnailSide * kSimilarThumbnailSide;

// An unchecked cursor; toBytes sizes the buffer to kBodySize + 4 before writing.
class ByteWriter {
public:
    explicit ByteWriter(char* at) : m_at(reinterpret_cast<uchar*>(at)) {}
    template <typename Number> void number(Number value) {
        qToBigEndian(value, m_at);
        m_at += sizeof(Number);
    }
    template <size_t n> void raw(const std::array<quint8, n>& bytes) {
        std::memcpy(m_at, bytes.data(), n);
        m_at += n;
    }

private:
    uchar* m_at;
};

// The mirror of ByteWriter; fromBytes checks the size before any read.
class ByteReader {
public:
    explicit ByteReader(const char* at) : m_at(reinterpret_cast<const uchar*>(at)) {}
    template <typename Number> Number number() {
        const Number value = qFromBigEndian<Number>(m_at);
        m_at += sizeof(Number);
        return value;
    }
    template <size_t n> void raw(std::array<quint8, n>& bytes) {
        std::memcpy(bytes.data(), m_at, n);
        m_at += n;
    }

private:
    const uchar* m_at;
};

} // namespace

SimilarSignature ComputeSimilarSignature(const SimilarInput& input) {
    SimilarSignature signature;
    signature.photoWidth = input.photoWidth;
    signature.photoHeight = input.photoHeight;
    // An empty image yields a signature with only the dimensions set.
    if (input.luma.isNull() || input.luma.width() <= 0 || input.luma.height() <= 0)
        return signature;

    // Guarantees Grayscale8, so each scanline byte is one luma sample.
    const QImage luma = SimilarLuminance(input.luma);
    const std::vector<float> grid = squareLuminance(luma, SimilarWindow{});
    const Coefficients coefficients = lowFrequencies(grid);

    // Index 0 (DC) is skipped, so quality is the RMS of the low-frequency AC energy over the 1024
    // grid cells; a flat photo gives 0.
    double acEnergy = 0;
    for (size_t i = 1; i < coefficients.size(); ++i)
        acEnergy += double(coefficients[i]) * coefficients[i];
    signature.quality = float(std::sqrt(acEnergy / (kGrid * kGrid)));

    // Every variant is derived from the same coefficients, so the photo is transformed only once.
    for (int k = 0; k < kSimilarVariants; ++k) {
        const Coefficients variant = variantOf(coefficients, k);
        thresholdAtMedian(variant, kHashBlock, signature.hashes[size_t(k)]);
        std::array<quint64, 1> key{};
        thresholdAtMedian(variant, kKeyBlock, key);
        signature.keys[size_t(k)] = key[0];
    }

    for (int w = 0; w < kSimilarWindows; ++w) {
        const std::vector<float> partGrid = squareLuminance(luma, kSimilarWindowPlaces[size_t(w)]);
        const Coefficients part = lowFrequencies(partGrid);
        constexpr int half = kGrid / 2;
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x) {
                // The thumbnail averages each 2 by 2 block of the window grid, rounded and clamped
                // to 0 to 255.
                const size_t i = size_t(2 * y) * kGrid + size_t(2 * x);
                const float mean = (partGrid[i] + partGrid[i + 1] + partGrid[i + kGrid] +
                                    partGrid[i + kGrid + 1]) /
                                   4;
                signature.windowThumbnails[size_t(w)][size_t(y) * half + size_t(x)] =
                    quint8(std::clamp(std::lround(mean), 0L, 255L));
            }
        thresholdAtMedian(part, kHashBlock, signature.windowHashes[size_t(w)]);
        std::array<quint64, 1> key{};
        thresholdAtMedian(part, kKeyBlock, key);
        signature.windowKeys[size_t(w)] = key[0];
    }

    static_assert(kSimilarThumbnailSide == kGrid);
    // The static_assert lets the grid be copied index for index.
    for (size_t i = 0; i < signature.thumbnail.size(); ++i)
        signature.thumbnail[i] = quint8(std::clamp(std::lround(grid[i]), 0L, 255L));
    return signature;
}

QImage SimilarLuminance(const QImage& image) {
    // Grayscale8 and null images are returned unchanged; all-gray images only change format.
    if (image.format() == QImage::Format_Grayscale8 || image.isNull())
        return image;
    if (image.allGray())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage luma(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = luma.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(
                (19595 * qRed(in[x]) + 38470 * qGreen(in[x]) + 7471 * qBlue(in[x]) + 32768) >> 16);
    }
    return luma;
}

int SimilarityPercent(int distance) {
    // Bits different out of 128, rounded. For example, 0 gives 100, 32 gives 100 - 3264/128 = 75,
    // and 128 or more gives 0.
    return std::clamp(100 - (distance * 100 + 64) / 128, 0, 100);
}

QByteArray SimilarSignature::toBytes() const {
    // Left uninitialized because every one of the kBodySize + 4 bytes is written below.
    QByteArray bytes(kBodySize + 4, Qt::Uninitialized);
    ByteWriter out(bytes.data());
    out.number(kMagic);
    out.number(qint32(kVersion));
    out.number(qint32(photoWidth));
    out.number(qint32(photoHeight));
    out.number(std::bit_cast<quint32>(quality));
    for (const SimilarHash& hash : hashes)
        for (const quint64 word : hash)
            out.number(word);
    for (const quint64 key : keys)
        out.number(key);
    for (const SimilarHash& hash : windowHashes)
        for (const quint64 word : hash)
            out.number(word);
    for (const quint64 key : windowKeys)
        out.number(key);
    for (const auto& pixels : windowThumbnails)
        out.raw(pixels);
    out.raw(thumbnail);
    // The CRC covers the body and fills the last four bytes.
    out.number(crc32(QByteArrayView(bytes).first(kBodySize)));
    return bytes;
}

std::optional<SimilarSignature> SimilarSignature::fromBytes(QByteArrayView bytes) {
    // Checking the size first keeps every fixed-length read inside the buffer.
    if (bytes.size() != kBodySize + 4)
        return std::nullopt;
    ByteReader in(bytes.data());
    const quint32 magic = in.number<quint32>();
    const qint32 version = in.number<qint32>();
    const qint32 width = in.number<qint32>();
    const qint32 height = in.number<qint32>();
    SimilarSignature signature;
    // NaN, infinite or negative quality makes the record rejected.
    signature.quality = std::bit_cast<float>(in.number<quint32>());
    if (magic != kMagic || version != kVersion || width < 0 || height < 0 ||
        !std::isfinite(signature.quality) || signature.quality < 0)
        return std::nullopt;
    signature.photoWidth = width;
    signature.photoHeight = height;
    for (SimilarHash& hash : signature.hashes)
        for (quint64& word : hash)
            word = in.number<quint64>();
    for (quint64& key : signature.keys)
        key = in.number<quint64>();
    for (SimilarHash& hash : signature.windowHashes)
        for (quint64& word : hash)
            word = in.number<quint64>();
    for (quint64& key : signature.windowKeys)
        key = in.number<quint64>();
    for (auto& pixels : signature.windowThumbnails)
        in.raw(pixels);
    in.raw(signature.thumbnail);
    // A CRC mismatch rejects the whole record even after every field has been read.
    if (in.number<quint32>() != crc32(bytes.first(kBodySize)))
        return std::nullopt;
    return signature;
}
