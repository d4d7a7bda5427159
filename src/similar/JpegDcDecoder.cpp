#include "similar/JpegDcDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The bits a look-up table takes at once: 16 kB a table of AC codes, which
// leaves the two of a colour photo in the processor's first-level cache.
constexpr int kLookupBits = 12;
constexpr int kLookupSize = 1 << kLookupBits;

// The most bits one MCU can take: ten blocks, each a DC symbol and 63 AC
// symbols at most, each a code of up to 16 bits and up to 15 bits after it.
constexpr int kMaxBlocksInMcu = 10;
constexpr qsizetype kMaxMcuBytes = (kMaxBlocksInMcu * 64 * 31 + 7) / 8;
// The entropy-coded data is unstuffed a chunk at a time into a buffer with
// room after it for the reads of one MCU past the end of its data.
constexpr qsizetype kChunkBytes = 64 * 1024;
constexpr qsizetype kSlackBytes = 4096;
static_assert(kSlackBytes >= kMaxMcuBytes + 32);

constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerRst0 = 0xD0;
constexpr int kEndOfData = -1;

using HuffmanTable = JpegDcDecoder::HuffmanTable;

quint16 be16(const uchar* p) {
    return qFromBigEndian<quint16>(p);
}

// Codes in canonical order, decoded one length after another: for the codes
// longer than the look-up tables, which photos seldom use.
struct CanonicalCodes {
    std::array<qint32, 18> maxCode{}; // -1: no code of that length
    std::array<qint32, 18> firstCode{};
    std::array<qint32, 18> offset{}; // a code plus this: its symbol's index
    std::array<quint8, 17> counts{};
    std::array<quint8, 256> symbols{};

    bool decode(quint64 bits, int& length, int& symbol) const {
        for (int n = 1; n <= 16; ++n) {
            const auto code = qint32(bits >> (64 - n));
            if (code <= maxCode[n]) {
                length = n;
                symbol = symbols[(code + offset[n]) & 0xFF];
                return true;
            }
        }
        return false;
    }
};

// Lays out the codes and turns down the tables libjpeg refuses: more than 256
// symbols, a code of all ones (too many codes of one length) or, for DC, a
// magnitude over 15 bits.
bool canonicalCodes(const HuffmanTable& table, bool dc, CanonicalCodes& out) {
    if (!table.defined)
        return false;
    int total = 0;
    int longest = 0;
    for (int n = 1; n <= 16; ++n) {
        total += table.counts[n];
        if (table.counts[n] != 0)
            longest = n;
    }
    if (total > 256)
        return false;
    qint32 code = 0;
    int index = 0;
    for (int n = 1; n <= 16; ++n) {
        const int count = table.counts[n];
        out.firstCode[n] = code;
        out.offset[n] = index - code;
        out.maxCode[n] = count != 0 ? code + count - 1 : -1;
        code += count;
        index += count;
        if (n <= longest && code >= (qint32(1) << n))
            return false;
        code <<= 1;
    }
    out.counts = table.counts;
    out.symbols = table.symbols;
    if (dc) {
        for (int i = 0; i < total; ++i)
            if (table.symbols[i] > 15)
                return false;
    }
    return true;
}

// For every value of the next kLookupBits bits, the code they start with when
// it is that short: its length (0 when longer) and its symbol.
struct ShortCode {
    quint8 length = 0;
    quint8 symbol = 0;
};

void shortCodes(const CanonicalCodes& codes, ShortCode* out) {
    std::fill(out, out + kLookupSize, ShortCode{});
    int index = 0;
    for (int n = 1; n <= kLookupBits; ++n) {
        for (int i = 0; i < codes.counts[n]; ++i, ++index) {
            const qint32 code = codes.firstCode[n] + i;
            const int shift = kLookupBits - n;
            std::fill(out + (code << shift), out + ((code + 1) << shift),
                      ShortCode{quint8(n), codes.symbols[index]});
        }
    }
}

// A DC table: for the next kLookupBits bits, the code's length and the
// magnitude's bit count, or 0 for a longer code.
struct DcTable {
    std::array<quint16, kLookupSize> lookup{};
    CanonicalCodes codes;
};

// An AC table: for the next kLookupBits bits, the whole symbols (code and
// magnitude bits) they hold, up to the block's end, as one step:
//   bits 0-7    the bits they take
//   bits 8-15   the coefficients they pass over; kNoRun when not even the
//               first symbol is whole
//   bit 16      the last of them ends the block (EOB)
//   bits 17-21  the first symbol's code length (0: longer than the look-up)
//   bits 24-31  the first symbol, for the steps taken one symbol at a time
struct AcTable {
    static constexpr quint32 kNoRun = 127;
    static constexpr quint32 kEndsBlock = 1u << 16;
    std::array<quint32, kLookupSize> lookup{};
    CanonicalCodes codes;
};

bool isEndOfBlock(int symbol) {
    // A zero magnitude ends the block unless it is the run of sixteen zeroes.
    return (symbol & 15) == 0 && (symbol >> 4) != 15;
}

bool buildDcTable(const HuffmanTable& table, DcTable& out) {
    if (!canonicalCodes(table, true, out.codes))
        return false;
    auto shortOnes = std::make_unique<ShortCode[]>(kLookupSize);
    shortCodes(out.codes, shortOnes.get());
    for (int i = 0; i < kLookupSize; ++i)
        out.lookup[i] = shortOnes[i].length == 0
                            ? quint16(0)
                            : quint16(shortOnes[i].length | shortOnes[i].symbol << 8);
    return true;
}

bool buildAcTable(const HuffmanTable& table, AcTable& out) {
    if (!canonicalCodes(table, false, out.codes))
        return false;
    auto shortOnes = std::make_unique<ShortCode[]>(kLookupSize);
    shortCodes(out.codes, shortOnes.get());
    for (int bits = 0; bits < kLookupSize; ++bits) {
        int used = 0;
        quint32 passed = 0;
        bool endsBlock = false;
        while (used < kLookupBits) {
            const ShortCode next = shortOnes[(bits << used) & (kLookupSize - 1)];
            const int magnitude = next.symbol & 15;
            if (next.length == 0 || used + next.length + magnitude > kLookupBits)
                break;
            if (isEndOfBlock(next.symbol)) {
                used += next.length;
                endsBlock = true;
                break;
            }
            const quint32 run = quint32(next.symbol >> 4) + 1;
            if (passed + run > 63)
                break;
            passed += run;
            used += next.length + magnitude;
        }
        const ShortCode first = shortOnes[bits];
        out.lookup[bits] = quint32(used) | (used == 0 ? AcTable::kNoRun : passed) << 8 |
                           (endsBlock ? AcTable::kEndsBlock : 0) | quint32(first.length) << 17 |
                           quint32(first.symbol) << 24;
    }
    return true;
}

// The bytes of one segment of entropy-coded data (up to the next marker),
// with the stuffed zero after each 0xFF taken out. Fill bytes (0xFF before
// 0xFF) are dropped as libjpeg drops them.
class SegmentSource {
public:
    SegmentSource(const uchar* data, const uchar* end) : m_at(data), m_end(end) {}

    void startSegment() {
        m_done = false;
        m_marker = kEndOfData;
    }

    bool done() const { return m_done; }
    // The marker that ended the segment, or kEndOfData.
    int marker() const { return m_marker; }

    // Writes up to room unstuffed bytes to out; returns how many.
    qsizetype read(uchar* out, qsizetype room) {
        qsizetype written = 0;
        while (written < room && !m_done) {
            const qsizetype span = std::min<qsizetype>(m_end - m_at, room - written);
            const auto* ff = static_cast<const uchar*>(std::memchr(m_at, 0xFF, size_t(span)));
            const qsizetype plain = ff ? ff - m_at : span;
            std::memcpy(out + written, m_at, size_t(plain));
            written += plain;
            m_at += plain;
            if (!ff) {
                if (m_at == m_end)
                    finish(kEndOfData);
                continue;
            }
            if (written == room)
                break;
            if (takeFF())
                out[written++] = 0xFF;
        }
        return written;
    }

    // Steps over the rest of the segment to the marker that ends it.
    void skipRest() {
        while (!m_done) {
            const auto* ff =
                static_cast<const uchar*>(std::memchr(m_at, 0xFF, size_t(m_end - m_at)));
            if (!ff) {
                m_at = m_end;
                finish(kEndOfData);
                return;
            }
            m_at = ff;
            takeFF();
        }
    }

private:
    // At a 0xFF: true for a stuffed data byte, else the segment's end.
    bool takeFF() {
        const uchar* p = m_at + 1;
        while (p < m_end && *p == 0xFF)
            ++p;
        if (p == m_end) {
            m_at = m_end;
            finish(kEndOfData);
            return false;
        }
        m_at = p + 1;
        if (*p == 0)
            return true;
        finish(*p);
        return false;
    }

    void finish(int marker) {
        m_done = true;
        m_marker = marker;
    }

    const uchar* m_at;
    const uchar* m_end;
    bool m_done = false;
    int m_marker = kEndOfData;
};

// Reads the bits of the entropy-coded data, most significant first, from a
// 64-bit buffer refilled without a branch (whole bytes, never fewer than 56
// bits after a refill).
class BitReader {
public:
    BitReader(const uchar* data, const uchar* end)
        : m_source(data, end),
          m_buffer(std::make_unique<uchar[]>(size_t(kChunkBytes + kSlackBytes))) {}

    void startSegment() {
        m_source.startSegment();
        m_at = m_buffer.get();
        m_fill = m_source.read(m_buffer.get(), kChunkBytes);
        m_bits = 0;
        m_count = 0;
    }

    // Before each MCU: keeps the bytes one MCU can take unstuffed ahead of the
    // reader, and false once the reader has gone past its segment's end.
    bool readyForMcu() {
        if (m_at + kMaxMcuBytes + 8 <= m_buffer.get() + m_fill)
            return true;
        if (!m_source.done()) {
            const qsizetype kept = m_fill - (m_at - m_buffer.get());
            std::memmove(m_buffer.get(), m_at, size_t(kept));
            m_at = m_buffer.get();
            m_fill = kept + m_source.read(m_buffer.get() + kept, kChunkBytes - kept);
        }
        return withinSegment();
    }

    // After a restart interval: whether its bits lay within the segment, and
    // the marker that ends it.
    bool finishSegment(int& marker) {
        if (!withinSegment())
            return false;
        m_source.skipRest();
        marker = m_source.marker();
        return true;
    }

    void refill() {
        quint64 word;
        std::memcpy(&word, m_at, sizeof word);
        m_bits |= qFromBigEndian(word) >> m_count;
        m_at += (63 - m_count) >> 3;
        m_count |= 56;
    }

    quint64 bits() const { return m_bits; }
    quint32 peek(int n) const { return quint32(m_bits >> (64 - n)); }
    void skip(int n) {
        m_bits <<= n;
        m_count -= n;
    }
    // n from 1 to 16.
    int take(int n) {
        const int value = int(m_bits >> (64 - n));
        skip(n);
        return value;
    }

private:
    bool withinSegment() const { return (m_at - m_buffer.get()) * 8 - m_count <= m_fill * 8; }

    SegmentSource m_source;
    std::unique_ptr<uchar[]> m_buffer;
    const uchar* m_at = nullptr;
    qsizetype m_fill = 0;
    quint64 m_bits = 0;
    int m_count = 0;
};

// The code length and magnitude size of the next DC symbol; false for bits
// that are no code.
inline bool nextDcSymbol(BitReader& reader, const DcTable& table, int& length, int& magnitude) {
    reader.refill();
    const quint16 entry = table.lookup[reader.peek(kLookupBits)];
    length = entry & 0xFF;
    magnitude = entry >> 8;
    return entry != 0 || table.codes.decode(reader.bits(), length, magnitude);
}

// The DC difference of the next block; false for bits that are no code.
inline bool readDc(BitReader& reader, const DcTable& table, int& difference) {
    int length = 0;
    int magnitude = 0;
    if (!nextDcSymbol(reader, table, length, magnitude))
        return false;
    reader.skip(length);
    if (magnitude == 0) {
        difference = 0;
        return true;
    }
    const int value = reader.take(magnitude);
    difference = value < (1 << (magnitude - 1)) ? value - (1 << magnitude) + 1 : value;
    return true;
}

inline bool skipDc(BitReader& reader, const DcTable& table) {
    int length = 0;
    int magnitude = 0;
    if (!nextDcSymbol(reader, table, length, magnitude))
        return false;
    reader.skip(length + magnitude);
    return true;
}

// Steps over a block's AC coefficients; false for bits that are no code.
inline bool skipAc(BitReader& reader, const AcTable& table) {
    quint32 k = 1; // the next coefficient
    for (;;) {
        reader.refill();
        const quint32 entry = table.lookup[reader.peek(kLookupBits)];
        const quint32 passed = (entry >> 8) & 0xFF;
        if (k + passed <= 63) {
            reader.skip(int(entry & 0xFF));
            k += passed;
            if (entry & AcTable::kEndsBlock)
                return true;
            continue;
        }
        // Near the block's end, or a long code or magnitude: one symbol.
        int length = int((entry >> 17) & 31);
        int symbol = int(entry >> 24);
        if (length == 0 && !table.codes.decode(reader.bits(), length, symbol))
            return false;
        reader.skip(length + (symbol & 15));
        if (isEndOfBlock(symbol))
            return true;
        k += quint32(symbol >> 4) + 1;
        if (k > 63)
            return true;
    }
}

// What libjpeg-turbo's 1x1 inverse DCT makes of a DC coefficient: its
// coefficient and multiplier are 16 bits, and its range table wraps at 1024.
inline uchar dcPixel(qint32 dc, int quant) {
    const int product = int(qint16(dc)) * quant;
    int value = ((product + 4) >> 3) & 1023;
    if (value >= 512)
        value -= 1024;
    return uchar(std::clamp(value + 128, 0, 255));
}

// One block of an MCU, in the order the scan codes them.
struct McuBlock {
    const DcTable* dc = nullptr;
    const AcTable* ac = nullptr;
    int scanComponent = 0;
    bool luma = false;
    int column = 0; // the luminance block's place within the MCU
    int row = 0;
};

bool readFrame(const uchar* p, int size, int& width, int& height,
               QList<JpegDcDecoder::Component>& components) {
    if (size < 6)
        return false;
    const int precision = p[0];
    height = be16(p + 1);
    width = be16(p + 3);
    const int count = p[5];
    if (precision != 8 || width == 0 || height == 0 || (count != 1 && count != 3) ||
        size != 6 + 3 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        JpegDcDecoder::Component c;
        c.id = p[6 + 3 * i];
        c.h = p[7 + 3 * i] >> 4;
        c.v = p[7 + 3 * i] & 15;
        c.quantTable = p[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            return false;
        for (const JpegDcDecoder::Component& other : components)
            if (other.id == c.id)
                return false;
        components.push_back(c);
    }
    return true;
}

bool readHuffmanTables(const uchar* p, int size, std::array<HuffmanTable, 4>& dc,
                       std::array<HuffmanTable, 4>& ac) {
    while (size > 0) {
        if (size < 17)
            return false;
        const int index = p[0];
        HuffmanTable table;
        table.defined = true;
        int total = 0;
        for (int n = 1; n <= 16; ++n) {
            table.counts[n] = p[n];
            total += p[n];
        }
        if (total > 256 || 17 + total > size)
            return false;
        std::copy(p + 17, p + 17 + total, table.symbols.begin());
        const int number = index & 0x0F;
        if ((index & 0xE0) != 0 || number > 3)
            return false;
        (index & 0x10 ? ac : dc)[number] = table;
        p += 17 + total;
        size -= 17 + total;
    }
    return true;
}

// Keeps the first value of each quantisation table: all the DC needs.
bool readQuantTables(const uchar* p, int size, std::array<int, 4>& firstValues) {
    while (size > 0) {
        const int precision = p[0] >> 4;
        const int number = p[0] & 0x0F;
        const int length = 1 + 64 * (precision + 1);
        if (precision > 1 || number > 3 || size < length)
            return false;
        firstValues[number] = precision ? be16(p + 1) : p[1];
        p += length;
        size -= length;
    }
    return true;
}

} // namespace

bool JpegDcDecoder::readHeader(QByteArrayView jpeg) {
    *this = JpegDcDecoder();
    m_jpeg = jpeg;
    const auto* d = reinterpret_cast<const uchar*>(jpeg.data());
    const qsizetype n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    std::array<int, 4> quant{-1, -1, -1, -1};
    bool frame = false;
    bool jfif = false;
    bool adobe = false;
    int adobeTransform = 0;
    qsizetype pos = 2;
    for (;;) {
        if (pos >= n || d[pos] != 0xFF)
            return false;
        while (pos < n && d[pos] == 0xFF)
            ++pos;
        if (pos + 3 > n)
            return false;
        const int marker = d[pos];
        const int length = be16(d + pos + 1);
        if (length < 2 || pos + 1 + length > n)
            return false;
        const uchar* segment = d + pos + 3;
        const int size = length - 2;
        pos += 1 + length;
        switch (marker) {
        case 0xC0: // baseline
        case 0xC1: // extended sequential, Huffman
            if (frame || !readFrame(segment, size, m_width, m_height, m_components))
                return false;
            frame = true;
            break;
        case 0xC4:
            if (!readHuffmanTables(segment, size, m_dcTables, m_acTables))
                return false;
            break;
        case 0xDB:
            if (!readQuantTables(segment, size, quant))
                return false;
            break;
        case 0xDD:
            if (size != 2)
                return false;
            m_restartInterval = be16(segment);
            break;
        case 0xFE: // comment
            break;
        case 0xE0:
            if (size >= 14 && std::memcmp(segment, "JFIF", 5) == 0)
                jfif = true;
            break;
        case 0xE1:
            m_app1.push_back(QByteArrayView(segment, size));
            break;
        case 0xEE:
            if (size >= 12 && std::memcmp(segment, "Adobe", 5) == 0) {
                adobe = true;
                adobeTransform = segment[11];
            }
            break;
        case 0xDA: {
            if (!frame || size < 1)
                return false;
            const int count = segment[0];
            // One scan with every component, in the frame's order.
            if (count != m_components.size() || size != 4 + 2 * count)
                return false;
            for (int i = 0; i < count; ++i) {
                if (segment[1 + 2 * i] != m_components[i].id)
                    return false;
                ScanComponent s;
                s.component = i;
                s.dcTable = segment[2 + 2 * i] >> 4;
                s.acTable = segment[2 + 2 * i] & 15;
                if (s.dcTable > 3 || s.acTable > 3)
                    return false;
                m_scan.push_back(s);
            }
            const uchar* tail = segment + 1 + 2 * count;
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
                return false;
            // libjpeg makes three components RGB by an Adobe marker or their
            // letters: its grayscale is then a mix of all three.
            if (count == 3) {
                const bool rgb =
                    !jfif && (adobe ? adobeTransform == 0
                                    : m_components[0].id == 'R' && m_components[1].id == 'G' &&
                                          m_components[2].id == 'B');
                if (rgb)
                    return false;
                // The luminance at full resolution: one block for each pixel
                // at 1/8 scale.
                for (const Component& c : std::as_const(m_components))
                    if (c.h > m_components[0].h || c.v > m_components[0].v)
                        return false;
            }
            int blocks = 0;
            for (const Component& c : std::as_const(m_components))
                blocks += count == 1 ? 1 : c.h * c.v;
            if (blocks > kMaxBlocksInMcu)
                return false;
            // libjpeg wants every component's table, though only the
            // luminance's is used.
            for (const Component& c : std::as_const(m_components))
                if (quant[c.quantTable] < 0)
                    return false;
            m_lumaQuant = quant[m_components[0].quantTable];
            m_scanData = pos;
            return true;
        }
        default:
            if (marker >= 0xE0 && marker <= 0xEF)
                break; // other application data
            return false;
        }
    }
}

QImage JpegDcDecoder::decodeLuma() const {
    if (m_scan.isEmpty())
        return {};
    std::array<std::unique_ptr<DcTable>, 4> dcTables;
    std::array<std::unique_ptr<AcTable>, 4> acTables;
    for (const ScanComponent& s : m_scan) {
        if (!dcTables[s.dcTable]) {
            dcTables[s.dcTable] = std::make_unique<DcTable>();
            if (!buildDcTable(m_dcTables[s.dcTable], *dcTables[s.dcTable]))
                return {};
        }
        if (!acTables[s.acTable]) {
            acTables[s.acTable] = std::make_unique<AcTable>();
            if (!buildAcTable(m_acTables[s.acTable], *acTables[s.acTable]))
                return {};
        }
    }

    // An interleaved scan codes MCUs of h x v blocks of each component; a
    // scan of one component codes its blocks one by one.
    const Component& luma = m_components[0];
    const bool interleaved = m_scan.size() > 1;
    const int mcuWidth = interleaved ? 8 * luma.h : 8;
    const int mcuHeight = interleaved ? 8 * luma.v : 8;
    const qint64 mcusPerRow = (m_width + mcuWidth - 1) / mcuWidth;
    const qint64 mcuRows = (m_height + mcuHeight - 1) / mcuHeight;
    QList<McuBlock> blocks;
    for (int i = 0; i < m_scan.size(); ++i) {
        const Component& c = m_components[m_scan[i].component];
        const int h = interleaved ? c.h : 1;
        const int v = interleaved ? c.v : 1;
        for (int row = 0; row < v; ++row) {
            for (int column = 0; column < h; ++column) {
                McuBlock b;
                b.dc = dcTables[m_scan[i].dcTable].get();
                b.ac = acTables[m_scan[i].acTable].get();
                b.scanComponent = i;
                b.luma = m_scan[i].component == 0;
                b.column = column;
                b.row = row;
                blocks.push_back(b);
            }
        }
    }

    const int outWidth = (m_width + 7) / 8;
    const int outHeight = (m_height + 7) / 8;
    QImage image(outWidth, outHeight, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    uchar* pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int quant = int(qint16(quint16(m_lumaQuant)));
    const int lumaColumns = interleaved ? luma.h : 1;
    const int lumaRows = interleaved ? luma.v : 1;

    const auto* data = reinterpret_cast<const uchar*>(m_jpeg.data());
    BitReader reader(data + m_scanData, data + m_jpeg.size());
    const qint64 totalMcus = mcusPerRow * mcuRows;
    const qint64 interval = m_restartInterval > 0 ? m_restartInterval : totalMcus;
    qint64 mcu = 0;
    int intervalNumber = 0;
    qint64 mcuColumn = 0;
    qint64 mcuRow = 0;
    while (mcu < totalMcus) {
        reader.startSegment();
        std::array<quint32, 4> predictor{};
        const qint64 intervalEnd = std::min(totalMcus, mcu + interval);
        for (; mcu < intervalEnd; ++mcu) {
            if (!reader.readyForMcu())
                return {};
            for (const McuBlock& b : std::as_const(blocks)) {
                if (b.luma) {
                    int difference = 0;
                    if (!readDc(reader, *b.dc, difference))
                        return {};
                    const quint32 dc = predictor[b.scanComponent] + quint32(difference);
                    predictor[b.scanComponent] = dc;
                    const qint64 x = mcuColumn * lumaColumns + b.column;
                    const qint64 y = mcuRow * lumaRows + b.row;
                    if (x < outWidth && y < outHeight)
                        pixels[y * stride + x] = dcPixel(qint32(dc), quant);
                } else if (!skipDc(reader, *b.dc)) {
                    return {};
                }
                if (!skipAc(reader, *b.ac))
                    return {};
            }
            if (++mcuColumn == mcusPerRow) {
                mcuColumn = 0;
                ++mcuRow;
            }
        }
        int marker = kEndOfData;
        if (!reader.finishSegment(marker))
            return {};
        const bool last = mcu == totalMcus;
        if (last ? marker != kMarkerEoi && marker != kEndOfData
                 : marker != kMarkerRst0 + (intervalNumber & 7))
            return {};
        ++intervalNumber;
    }
    return image;
}
