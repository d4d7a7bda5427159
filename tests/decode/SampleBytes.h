#pragma once

#include <QByteArray>
#include <QtEndian>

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

} // namespace SampleBytes
