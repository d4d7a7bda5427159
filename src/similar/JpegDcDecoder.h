#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QList>

#include <array>

// Decodes a baseline JPEG at 1/8 scale, to grayscale, from the DC coefficient
// of each luminance block alone: the pixels libjpeg-turbo gives at that scale
// (its 1x1 inverse DCT), at a fraction of its time, because the AC
// coefficients are only stepped over, a table look-up each, never decoded,
// and the chroma blocks likewise.
//
// It takes sequential Huffman JPEGs (SOF0 and SOF1) of 8 bits with one
// component, or three of YCbCr in one interleaved scan with the luminance at
// full resolution, with or without restart intervals. Everything else
// (progressive, arithmetic coding, 12 bits, RGB, CMYK, missing tables, a
// marker out of place, damaged or cut entropy data) is turned down, so that
// the caller can leave the photo to libjpeg-turbo and get what it always got.
// Every read is bounded by the bytes given; the work grows with their number.
class JpegDcDecoder {
public:
    // Reads the markers up to the first scan of a JPEG, which must outlive
    // this decoder. False when it is not a JPEG this decoder takes.
    bool readHeader(QByteArrayView jpeg);

    // The photo's size from its frame header.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The payloads of the APP1 segments before the first scan, in file order.
    const QList<QByteArrayView>& app1Segments() const { return m_app1; }

    // ceil(width / 8) x ceil(height / 8) pixels, one for each 8 x 8 block of
    // the luminance, as libjpeg-turbo gives them at scale 1/8 in grayscale.
    // A null image when the entropy data is not what it should be.
    QImage decodeLuma() const;

    // A Huffman table as a DHT segment defines it.
    struct HuffmanTable {
        bool defined = false;
        std::array<quint8, 17> counts{}; // counts[n]: codes of n bits
        std::array<quint8, 256> symbols{};
    };

    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
        int quantTable = 0;
    };

    struct ScanComponent {
        int component = 0; // index into the frame's components
        int dcTable = 0;
        int acTable = 0;
    };

private:
    QByteArrayView m_jpeg;
    int m_width = 0;
    int m_height = 0;
    int m_restartInterval = 0;
    QList<Component> m_components;
    QList<ScanComponent> m_scan;
    // The luminance's first quantisation value, as latched at the scan.
    int m_lumaQuant = 0;
    std::array<HuffmanTable, 4> m_dcTables;
    std::array<HuffmanTable, 4> m_acTables;
    qsizetype m_scanData = 0; // offset of the entropy-coded data
    QList<QByteArrayView> m_app1;
};
