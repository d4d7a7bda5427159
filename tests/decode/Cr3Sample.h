#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "SampleBytes.h"

#include <array>
#include <vector>

// Writes a Canon RAW version 3 file (CR3) laid out as Canon's cameras write
// it: an ISO base media file of brand 'crx ' whose movie box starts with
// Canon's metadata box (the EXIF of IFD0, the Exif IFD, the maker note and the
// GPS IFD as little TIFFs, and a 160 x 120 thumbnail), then one track per
// picture in the media data: the full-size JPEG, a small raw and the full raw.
// A box of its own after the movie holds the 1620 x 1080 JPEG preview.
//
// The raw pictures are coded with Canon's CRX codec (lossless, no wavelet
// levels, in one tile or in tiles of a given size): every sample sits at the
// middle of the sensor's 14-bit range, which the codec writes as one run per
// row, a few bytes a picture. LibRaw opens the file, hands out the full-size
// JPEG as its preview and, when asked, develops the raw data.
namespace Cr3Sample {

// The JPEGs a CR3 carries. `full` is the picture at the sensor's size, the one
// LibRaw hands out; without it the file has no JPEG track.
struct Pictures {
    QByteArray full;
    QByteArray preview;   // the PRVW box's picture
    QByteArray thumbnail; // the THMB box's picture
};

namespace detail {

using SampleBytes::bigEndian;
using SampleBytes::littleEndian;
using SampleBytes::TiffEntry;

inline QByteArray be16(quint16 v) {
    return bigEndian(v);
}
inline QByteArray be32(quint32 v) {
    return bigEndian(v);
}
inline QByteArray be64(quint64 v) {
    return bigEndian(v);
}
inline QByteArray le16(quint16 v) {
    return littleEndian(v);
}
inline QByteArray le32(quint32 v) {
    return littleEndian(v);
}

inline QByteArray box(const char* type, const QByteArray& content) {
    return be32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}
inline QByteArray uuidBox(const char* uuidHex, const QByteArray& content) {
    return box("uuid", QByteArray::fromHex(uuidHex) + content);
}
inline QByteArray fullBox(const char* type, quint32 versionAndFlags, const QByteArray& content) {
    return box(type, be32(versionAndFlags) + content);
}

constexpr const char* kCanonMetadataUuid = "85c0b687820f11e08111f4ce462b6a48";
constexpr const char* kXmpUuid = "be7acfcb97a942e89c71999491e3afac";
constexpr const char* kPreviewUuid = "eaf42b5e1c984b88b9fbb7dc406e4d16";

inline QSize jpegSize(const QByteArray& jpeg) {
    QByteArray copy = jpeg;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "JPEG").size();
}

inline QByteArray jpegOf(const QImage& image, int quality) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return jpeg;
}

inline QByteArray ascii(const char* text) {
    return QByteArray(text, qsizetype(qstrlen(text)) + 1);
}
inline QByteArray rational(quint32 numerator, quint32 denominator) {
    return le32(numerator) + le32(denominator);
}

// A little-endian TIFF holding one directory, as the CMT boxes store theirs.
inline QByteArray tiff(std::vector<TiffEntry> entries) {
    return QByteArray("II*\0", 4) + le32(8) + SampleBytes::tiffDirectory(std::move(entries), 8);
}

inline QByteArray ifd0(QSize sensor, int orientation) {
    const QByteArray make = ascii("Canon");
    const QByteArray model = ascii("Canon EOS R");
    const QByteArray date = ascii("2026:12:13 08:00:00");
    return tiff({{0x0100, 4, 1, le32(quint32(sensor.width()))},
                 {0x0101, 4, 1, le32(quint32(sensor.height()))},
                 {0x010F, 2, quint32(make.size()), make},
                 {0x0110, 2, quint32(model.size()), model},
                 {0x0112, 3, 1, le16(quint16(orientation))},
                 {0x011A, 5, 1, rational(72, 1)},
                 {0x011B, 5, 1, rational(72, 1)},
                 {0x0128, 3, 1, le16(2)},
                 {0x0132, 2, quint32(date.size()), date}});
}

inline QByteArray exifIfd(QSize sensor) {
    const QByteArray date = ascii("2026:12:13 08:00:00");
    return tiff({{0x829A, 5, 1, rational(1, 125)},
                 {0x829D, 5, 1, rational(56, 10)},
                 {0x8827, 3, 1, le16(100)},
                 {0x9000, 7, 4, QByteArray("0231")},
                 {0x9003, 2, quint32(date.size()), date},
                 {0x9004, 2, quint32(date.size()), date},
                 {0xA002, 4, 1, le32(quint32(sensor.width()))},
                 {0xA003, 4, 1, le32(quint32(sensor.height()))}});
}

inline QByteArray makerNote() {
    const QByteArray imageType = ascii("Canon EOS R");
    const QByteArray firmware = ascii("Firmware Version 1.0.0");
    return tiff({{0x0006, 2, quint32(imageType.size()), imageType},
                 {0x0007, 2, quint32(firmware.size()), firmware}});
}

inline QByteArray gpsIfd() {
    return tiff({{0x0000, 1, 4, QByteArray("\x02\x03\x00\x00", 4)}});
}

inline QByteArray paddedTo4(QByteArray bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

// The thumbnail box: width, height and length ahead of the JPEG.
inline QByteArray thumbnailBox(const QByteArray& jpeg) {
    const QSize size = jpegSize(jpeg);
    return box("THMB",
               paddedTo4(be32(0) + be16(quint16(size.width())) + be16(quint16(size.height())) +
                         be32(quint32(jpeg.size())) + be16(1) + be16(0) + jpeg));
}

inline QByteArray previewBox(const QByteArray& jpeg) {
    const QSize size = jpegSize(jpeg);
    const QByteArray prvw = box("PRVW", paddedTo4(be32(0) + be16(1) + be16(quint16(size.width())) +
                                                  be16(quint16(size.height())) + be16(1) +
                                                  be32(quint32(jpeg.size())) + jpeg));
    return uuidBox(kPreviewUuid, be64(1) + prvw);
}

inline QByteArray xmpBox(int orientation) {
    const QByteArray packet =
        QByteArray("<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                   "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                   "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmp:Rating='0' "
                   "tiff:Orientation='") +
        QByteArray::number(orientation) +
        QByteArray("'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
    return uuidBox(kXmpUuid, packet);
}

// Writes bits from the most significant end, as the CRX decoder reads them.
class BitWriter {
public:
    void put(bool bit) {
        m_byte = quint8(m_byte << 1 | (bit ? 1 : 0));
        if (++m_used == 8) {
            m_bytes += char(m_byte);
            m_byte = 0;
            m_used = 0;
        }
    }
    QByteArray bytes() const {
        QByteArray out = m_bytes;
        if (m_used)
            out += char(quint8(m_byte << (8 - m_used)));
        return out;
    }

private:
    QByteArray m_bytes;
    quint8 m_byte = 0;
    int m_used = 0;
};

// One plane of samples all equal to the prediction (the middle of the range):
// each row is a single run of repeats. A run is a 1 and then one more 1 for
// each step of the run's adaptive length, whose steps grow as the run goes on.
inline QByteArray flatPlane(int width, int height) {
    static constexpr std::array<int, 32> kRunStep = {
        1,  1,  1,  1,  2,  2,  2,   2,   4,   4,   4,    4,    8,    8,    8,     8,
        16, 16, 32, 32, 64, 64, 128, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    BitWriter bits;
    int step = 0; // carried from row to row, as the decoder keeps it
    for (int row = 0; row < height; ++row) {
        bits.put(true);
        for (int run = 1;;) {
            bits.put(true);
            run += kRunStep[size_t(step)];
            if (run > width)
                break;
            if (step < 31)
                ++step;
            if (run == width)
                break;
        }
    }
    return bits.bytes();
}

// A raw picture in the CRX layout: the tile, plane and subband headers, then
// each tile's four colour planes (red, green, green, blue), each half the
// tile's width and height. Tiles run left to right, then top to bottom; the
// last in a row or column takes what is left.
struct CrxPicture {
    QByteArray headers;
    QByteArray data;
    QByteArray all() const { return headers + data; }
};

inline int tilesAcross(int side, int tileSide) {
    return (side + tileSide - 1) / tileSide;
}

inline CrxPicture crxPicture(QSize sensor, QSize tile) {
    const int columns = tilesAcross(sensor.width(), tile.width());
    const int rows = tilesAcross(sensor.height(), tile.height());
    CrxPicture picture;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int width =
                column + 1 < columns ? tile.width() : sensor.width() - tile.width() * (columns - 1);
            const int height =
                row + 1 < rows ? tile.height() : sensor.height() - tile.height() * (rows - 1);
            const QByteArray plane = flatPlane(width / 2, height / 2);
            const quint32 planeBytes = quint32(plane.size());
            picture.headers += be16(0xFF01) + be16(8) + be32(planeBytes * 4) +
                               be16(quint16(row * columns + column)) + be16(0);
            for (quint8 c = 0; c < 4; ++c) {
                // Plane number in the high nibble; 8 marks a plane coded row by row.
                picture.headers += be16(0xFF02) + be16(8) + be32(planeBytes) +
                                   QByteArray(1, char(c << 4 | 8)) + QByteArray(3, '\0');
                // The one subband: number 0, quantisation step 4, no unused bytes.
                picture.headers += be16(0xFF03) + be16(8) + be32(planeBytes) + be32(4u << 19);
                picture.data += plane;
            }
        }
    }
    picture.headers += QByteArray(4, '\0');
    return picture;
}

// CMP1, the raw picture's coding parameters that LibRaw checks before it
// takes the track for the raw data.
inline QByteArray crxParameters(QSize sensor, QSize tile, quint32 headerBytes) {
    const bool moreColumns = tilesAcross(sensor.width(), tile.width()) > 1;
    const bool moreRows = tilesAcross(sensor.height(), tile.height()) > 1;
    return box("CMP1", be16(0) + be16(0x30) + be16(0x100) + be16(0) +
                           be32(quint32(sensor.width())) + be32(quint32(sensor.height())) +
                           be32(quint32(tile.width())) + be32(quint32(tile.height())) +
                           QByteArray(1, char(14)) /* bits per sample */ +
                           QByteArray(1, char(0x40)) /* four planes, red first */ +
                           QByteArray(1, char(0)) /* lossless, no wavelet levels */ +
                           QByteArray(1, char((moreColumns ? 0x80 : 0) | (moreRows ? 0x40 : 0))) +
                           be32(headerBytes) + QByteArray(20, '\0'));
}

// The CRAW sample entry: a visual sample entry with four more bytes, then
// either a JPEG marker box or the CRX parameters.
inline QByteArray sampleEntry(QSize size, const QByteArray& inner) {
    QByteArray visual = QByteArray(6, '\0') + be16(1) + QByteArray(16, '\0') +
                        be16(quint16(size.width())) + be16(quint16(size.height())) +
                        be32(0x00480000) + be32(0x00480000) + be32(0) + be16(1) +
                        QByteArray(32, '\0') + be16(24) + be16(0xFFFF) + be32(0);
    return box("CRAW", visual + inner + box("free", be16(0)));
}

inline QByteArray identityMatrix() {
    return be32(0x00010000) + be32(0) + be32(0) + be32(0) + be32(0x00010000) + be32(0) + be32(0) +
           be32(0) + be32(0x40000000);
}

struct Track {
    QSize size;
    QByteArray entry; // the CRAW sample entry
    quint32 bytes;    // the picture's length in the media data
};

inline QByteArray trackBox(int id, const Track& track, quint64 offset) {
    const QByteArray header = fullBox(
        "tkhd", 3,
        be32(0) + be32(0) + be32(quint32(id)) + be32(0) + be32(1) + QByteArray(8, '\0') + be16(0) +
            be16(0) + be16(0) + be16(0) + identityMatrix() +
            be32(quint32(track.size.width()) << 16) + be32(quint32(track.size.height()) << 16));
    const QByteArray mediaHeader =
        fullBox("mdhd", 0, be32(0) + be32(0) + be32(1) + be32(1) + be16(0x55C4) + be16(0));
    const QByteArray handler = fullBox(
        "hdlr", 0, be32(0) + QByteArray("vide") + QByteArray(12, '\0') + QByteArray(1, '\0'));
    const QByteArray dataInformation =
        box("dinf", fullBox("dref", 0, be32(1) + fullBox("url ", 1, {})));
    const QByteArray sampleTable = box(
        "stbl", fullBox("stsd", 0, be32(1) + track.entry) +
                    fullBox("stts", 0, be32(1) + be32(1) + be32(1)) +
                    fullBox("stsc", 0, be32(1) + be32(1) + be32(1) + be32(1)) +
                    fullBox("stsz", 0, be32(track.bytes) + be32(1)) +
                    box("free", QByteArray(7, '\0')) + fullBox("co64", 0, be32(1) + be64(offset)));
    const QByteArray mediaInformation =
        box("minf", fullBox("vmhd", 1, QByteArray(8, '\0')) + dataInformation + sampleTable);
    return box("trak", header + box("mdia", mediaHeader + handler + mediaInformation));
}

inline QByteArray movieHeader(int tracks) {
    return fullBox("mvhd", 0,
                   be32(0) + be32(0) + be32(1) + be32(1) + be32(0x00010000) + be16(0x0100) +
                       QByteArray(10, '\0') + identityMatrix() + QByteArray(24, '\0') +
                       be32(quint32(tracks + 1)));
}

// The table of where the XMP box, the preview box and the media data lie.
inline QByteArray offsetsTable(const std::array<quint64, 6>& spans) {
    QByteArray table = be32(4);
    for (quint32 i = 0; i < 4; ++i)
        table += be32(i + 1) + be64(i < 3 ? spans[i * 2] : 0) + be64(i < 3 ? spans[i * 2 + 1] : 0);
    return box("CTBO", table);
}

} // namespace detail

// The three JPEGs a camera writes of `photo`: full size, the preview at
// 1620 pixels wide at most and the 160 x 120 thumbnail.
inline Pictures picturesOf(const QImage& photo, int quality = 90) {
    using detail::jpegOf;
    Pictures p;
    p.full = jpegOf(photo, quality);
    p.preview = jpegOf(
        photo.scaled(QSize(1620, 1080), Qt::KeepAspectRatio, Qt::SmoothTransformation), quality);
    p.thumbnail = jpegOf(photo.scaled(QSize(160, 120), Qt::KeepAspectRatio), quality);
    return p;
}

// `sensor` is the raw picture's size (even sides, at least 44 x 44);
// `orientation` the TIFF orientation of IFD0 (1 upright, 6 turned clockwise
// to show); `tile` the size of the full raw's tiles (even sides, every tile at
// least 44 x 44), one tile when not given.
inline QByteArray bytes(QSize sensor, const Pictures& pictures, int orientation = 1,
                        QSize tile = {}) {
    using namespace detail;
    if (!tile.isValid())
        tile = sensor;
    const auto lastTile = [](int side, int tileSide) {
        return side - tileSide * (tilesAcross(side, tileSide) - 1);
    };
    if (sensor.width() < 44 || sensor.height() < 44 || sensor.width() % 2 || sensor.height() % 2 ||
        sensor.width() > 0xFFFE || sensor.height() > 0xFFFE || tile.width() % 2 ||
        tile.height() % 2 || tile.width() < 44 || tile.height() < 44 ||
        lastTile(sensor.width(), tile.width()) < 44 ||
        lastTile(sensor.height(), tile.height()) < 44)
        return {};
    // The small raw is a quarter of the sensor's sides, as cameras make it.
    const QSize small((sensor.width() / 4) & ~1, (sensor.height() / 4) & ~1);
    const bool hasSmall = small.width() >= 44 && small.height() >= 44;
    const CrxPicture smallRaw = hasSmall ? crxPicture(small, small) : CrxPicture{};
    const CrxPicture raw = crxPicture(sensor, tile);

    std::vector<Track> tracks;
    std::vector<QByteArray> media;
    if (!pictures.full.isEmpty()) {
        const QSize size = jpegSize(pictures.full);
        tracks.push_back(
            {size, sampleEntry(size, box("JPEG", be32(0))), quint32(pictures.full.size())});
        media.push_back(pictures.full);
    }
    if (hasSmall) {
        tracks.push_back(
            {small,
             sampleEntry(small, crxParameters(small, small, quint32(smallRaw.headers.size()))),
             quint32(smallRaw.all().size())});
        media.push_back(smallRaw.all());
    }
    tracks.push_back({sensor,
                      sampleEntry(sensor, crxParameters(sensor, tile, quint32(raw.headers.size()))),
                      quint32(raw.all().size())});
    media.push_back(raw.all());

    const QByteArray fileType = box("ftyp", QByteArray("crx ") + be32(1) + QByteArray("crx isom"));
    const QByteArray xmp = xmpBox(orientation);
    const QByteArray preview =
        pictures.preview.isEmpty() ? QByteArray() : previewBox(pictures.preview);
    quint64 mediaBytes = 0;
    for (const QByteArray& m : media)
        mediaBytes += quint64(m.size());

    // The movie box's size does not depend on the offsets it holds: lay it
    // out once to learn it, then again with the offsets.
    const auto movie = [&](quint64 movieAt, quint64 movieBytes) -> QByteArray {
        const quint64 xmpAt = movieAt + movieBytes;
        const quint64 previewAt = xmpAt + quint64(xmp.size());
        const quint64 mediaAt = previewAt + quint64(preview.size());
        QByteArray trackKinds = be32(0) + be32(1) + be32(quint32(tracks.size()));
        for (size_t i = 0; i < tracks.size(); ++i)
            trackKinds += box("CCDT", QByteArray(8, '\0') + be32(0) + be32(quint32(i + 1)));
        QByteArray metadata =
            box("CNCV", QByteArray("CanonCR3_001/00.09.00/00.00.00")) + box("CCTP", trackKinds) +
            offsetsTable({xmpAt, quint64(xmp.size()), previewAt, quint64(preview.size()), mediaAt,
                          16 + mediaBytes}) +
            box("free", QByteArray(4, '\0')) + box("CMT1", ifd0(sensor, orientation)) +
            box("CMT2", exifIfd(sensor)) + box("CMT3", makerNote()) + box("CMT4", gpsIfd());
        if (!pictures.thumbnail.isEmpty())
            metadata += thumbnailBox(pictures.thumbnail);
        QByteArray content =
            uuidBox(kCanonMetadataUuid, metadata) + movieHeader(int(tracks.size()));
        quint64 offset = mediaAt + 16; // past the media data box's 64-bit header
        for (size_t i = 0; i < tracks.size(); ++i) {
            content += trackBox(int(i + 1), tracks[i], offset);
            offset += quint64(media[i].size());
        }
        return box("moov", content);
    };
    const quint64 movieAt = quint64(fileType.size());
    const QByteArray moov = movie(movieAt, quint64(movie(movieAt, 0).size()));

    QByteArray file = fileType + moov + xmp + preview;
    file.reserve(file.size() + qsizetype(16 + mediaBytes));
    file += be32(1) + QByteArray("mdat") + be64(16 + mediaBytes);
    for (const QByteArray& m : media)
        file += m;
    return file;
}

inline bool write(const QString& path, QSize sensor, const Pictures& pictures,
                  int orientation = 1) {
    const QByteArray cr3 = bytes(sensor, pictures, orientation);
    QFile f(path);
    return !cr3.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(cr3) == cr3.size();
}

} // namespace Cr3Sample
