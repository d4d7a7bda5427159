#pragma once

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <vector>

// Fixed-width fields of the hand-written sample files, in either byte order.
namespace SampleBytes {

template <typename T> QByteArray bigEndian(T value) {
    QByteArray b(int(sizeof(T)), '\0');
    qToBigEndian(value, b.data());
    return b;
}

template <typename T> QByteArray littleEndian(T value) {
    QByteArray b(int(sizeof(T)), '\0');
    qToLittleEndian(value, b.data());
    return b;
}

// One entry of a little-endian TIFF directory; `value` holds its bytes.
struct TiffEntry {
    quint16 tag;
    quint16 type; // 1 byte, 2 ascii, 3 short, 4 long, 5 rational, 7 undefined
    quint32 count;
    QByteArray value;
};

// A little-endian TIFF directory written at offset `at` of its TIFF; values
// longer than four bytes follow it.
inline QByteArray tiffDirectory(std::vector<TiffEntry> entries, quint32 at) {
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    const quint32 size = 2 + quint32(entries.size()) * 12 + 4;
    QByteArray body = littleEndian(quint16(entries.size()));
    QByteArray blobs;
    for (const TiffEntry& e : entries) {
        body += littleEndian(e.tag) + littleEndian(e.type) + littleEndian(e.count);
        if (e.value.size() <= 4) {
            QByteArray v = e.value;
            v.resize(4, '\0');
            body += v;
        } else {
            body += littleEndian(at + size + quint32(blobs.size()));
            blobs += e.value;
            if (blobs.size() % 2)
                blobs += '\0';
        }
    }
    return body + littleEndian(quint32(0)) + blobs;
}

} // namespace SampleBytes
