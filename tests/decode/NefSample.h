#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include "SampleBytes.h"

#include <algorithm>
#include <vector>

// Writes a minimal camera RAW file in the Nikon NEF layout: a TIFF whose first
// directory holds uncompressed 16-bit sensor data and whose sub-directory holds
// a JPEG preview, the way cameras embed theirs. Enough for LibRaw to identify
// the camera and hand out the preview; the sensor data is noise.
namespace NefSample {

namespace detail {

using Entry = SampleBytes::TiffEntry;

inline QByteArray u16(quint16 v) {
    return SampleBytes::littleEndian(v);
}
inline QByteArray u32(quint32 v) {
    return SampleBytes::littleEndian(v);
}
inline QByteArray directory(std::vector<Entry> entries, quint32 at) {
    return SampleBytes::tiffDirectory(std::move(entries), at);
}

} // namespace detail

// orientation: the TIFF orientation value (1 upright, 6 turned clockwise to show).
// With `dng`, the same layout carries the tags that make it an Adobe Digital
// Negative (DNGVersion, UniqueCameraModel) as converters write it.
inline QByteArray bytes(int width, int height, const QByteArray& previewJpeg, int orientation = 1,
                        bool dng = false) {
    using namespace detail;
    const QByteArray make("NIKON CORPORATION\0", 18);
    const QByteArray model("NIKON D200\0", 11);
    const quint32 ifd0At = 8, subAt = 520, jpegAt = 776;
    quint32 rawAt = jpegAt + quint32(previewJpeg.size());
    rawAt += rawAt % 2;
    const quint32 rawBytes = quint32(width) * quint32(height) * 2;
    std::vector<Entry> entries = {{0x00FE, 4, 1, u32(0)},
                                  {0x0100, 4, 1, u32(quint32(width))},
                                  {0x0101, 4, 1, u32(quint32(height))},
                                  {0x0102, 3, 1, u16(16)},
                                  {0x0103, 3, 1, u16(1)},
                                  {0x0106, 3, 1, u16(32803)},
                                  {0x010F, 2, quint32(make.size()), make},
                                  {0x0110, 2, quint32(model.size()), model},
                                  {0x0111, 4, 1, u32(rawAt)},
                                  {0x0112, 3, 1, u16(quint16(orientation))},
                                  {0x0115, 3, 1, u16(1)},
                                  {0x0116, 4, 1, u32(quint32(height))},
                                  {0x0117, 4, 1, u32(rawBytes)},
                                  {0x014A, 4, 1, u32(subAt)},
                                  {0x828D, 3, 2, u16(2) + u16(2)},
                                  {0x828E, 1, 4, QByteArray("\x00\x01\x01\x02", 4)}};
    if (dng) {
        const QByteArray unique("Quorvane Test Camera\0", 21);
        entries.push_back({0xC612, 1, 4, QByteArray("\x01\x04\x00\x00", 4)});
        entries.push_back({0xC614, 2, quint32(unique.size()), unique});
    }
    const QByteArray ifd0 = directory(entries, ifd0At);
    const QByteArray sub = directory({{0x00FE, 4, 1, u32(1)},
                                      {0x0103, 3, 1, u16(6)},
                                      {0x0201, 4, 1, u32(jpegAt)},
                                      {0x0202, 4, 1, u32(quint32(previewJpeg.size()))}},
                                     subAt);
    if (ifd0.size() > 512 || sub.size() > 256)
        return {};
    QByteArray head("II*\0", 4);
    head += u32(ifd0At) + ifd0;
    head.resize(subAt, '\0');
    head += sub;
    head.resize(jpegAt, '\0');
    head += previewJpeg;
    head.resize(rawAt, '\0');
    QByteArray row(width * 2, '\0');
    quint32 x = 12345;
    for (int i = 0; i < row.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        row[i] = char(i % 2 ? (x >> 24) & 0x0F : x >> 24); // 12 bits of noise in 16
    }
    head.reserve(head.size() + qsizetype(rawBytes));
    for (int y = 0; y < height; ++y)
        head += row;
    return head;
}

inline bool write(const QString& path, int width, int height, const QByteArray& previewJpeg,
                  int orientation = 1, bool dng = false) {
    const QByteArray raw = bytes(width, height, previewJpeg, orientation, dng);
    QFile f(path);
    return !raw.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(raw) == raw.size();
}

} // namespace NefSample
