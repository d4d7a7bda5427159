#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <Magick++.h>

#include <string>

// Photos of the catalogue's formats made in memory, for the preview's tests
// and its fuzzing harness.
namespace PhotoSamples {

// White with a red top-left quarter, which shows the orientation.
inline QImage testPhoto(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    return image;
}

inline QByteArray encodedWithQt(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The same picture written by ImageMagick's coder `coder` (PSD, PCX, SGI, ...).
inline QByteArray encodedWithMagick(const QImage& photo, const char* coder) {
    const QImage rgba = photo.convertToFormat(QImage::Format_RGBA8888);
    Magick::Image image(size_t(rgba.width()), size_t(rgba.height()), "RGBA", Magick::CharPixel,
                        rgba.constBits());
    image.matte(false);
    image.magick(coder);
    Magick::Blob blob;
    image.write(&blob);
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

namespace detail {
inline QByteArray be16(quint16 v) {
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}
inline QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
inline QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// One row of a single value, PackBits-compressed.
inline QByteArray packedRow(quint32 width, char value) {
    QByteArray row;
    for (quint32 left = width; left > 0;) {
        const quint32 run = qMin<quint32>(left, 128);
        row.append(run == 1 ? char(0) : char(257 - run)).append(value);
        left -= run;
    }
    return row;
}
} // namespace detail

// A Photoshop document of one flat grey colour, RLE-compressed as Photoshop
// stores it: small on disk however large it claims to be. With `thumbnail`,
// it carries the JPEG thumbnail resource Photoshop writes. `maxBytes` cuts the
// document short (a header claiming more than the file holds).
inline QByteArray photoshopDocument(quint32 width, quint32 height, const QImage& thumbnail = {},
                                    qsizetype maxBytes = -1) {
    using namespace detail;
    QByteArray psd("8BPS");
    psd += be16(1) + QByteArray(6, '\0') + be16(3) + be32(height) + be32(width) + be16(8) + be16(3);
    psd += be32(0); // colour mode data
    QByteArray resources;
    if (!thumbnail.isNull()) {
        const QByteArray jpeg = encodedWithQt(thumbnail, "JPEG");
        const quint32 rowBytes = (quint32(thumbnail.width()) * 24 + 31) / 32 * 4;
        QByteArray data = be32(1) + be32(quint32(thumbnail.width())) +
                          be32(quint32(thumbnail.height())) + be32(rowBytes) +
                          be32(rowBytes * quint32(thumbnail.height())) +
                          be32(quint32(jpeg.size())) + be16(24) + be16(1) + jpeg;
        resources += QByteArray("8BIM") + be16(1036) + QByteArray(2, '\0') +
                     be32(quint32(data.size())) + data;
        if (data.size() % 2)
            resources += '\0';
    }
    psd += be32(quint32(resources.size())) + resources;
    psd += be32(0); // layers and masks
    psd += be16(1); // RLE
    const QByteArray row = packedRow(width, char(0xC0));
    const QByteArray count = be16(quint16(row.size()));
    const auto full = [&] { return maxBytes >= 0 && psd.size() >= maxBytes; };
    for (quint32 i = 0; i < height * 3 && !full(); ++i)
        psd += count;
    if (!full())
        psd.reserve(psd.size() + qsizetype(row.size()) * height * 3);
    for (quint32 i = 0; i < height * 3 && !full(); ++i)
        psd += row;
    return maxBytes >= 0 ? psd.left(maxBytes) : psd;
}

// An OpenEXR picture whose data window (the rows OpenEXR decodes) is
// `columns` wide while it still shows at its own size.
inline QByteArray openExrWithDataWindowWidth(qint32 columns) {
    QByteArray exr = encodedWithMagick(testPhoto(96, 64), "EXR");
    const QByteArray attribute("dataWindow\0box2i\0", 17);
    const qsizetype at = exr.indexOf(attribute);
    if (at < 0)
        return {};
    const qsizetype value = at + attribute.size() + 4;
    const qint32 xMin = qFromLittleEndian<qint32>(exr.constData() + value);
    qToLittleEndian<qint32>(xMin + columns - 1, exr.data() + value + 8);
    return exr;
}

// A PNG whose header claims width x height, followed by a few pixels only.
inline QByteArray pngClaiming(quint32 width, quint32 height) {
    using namespace detail;
    const auto chunk = [](const char* type, const QByteArray& data) -> QByteArray {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body + be32(crc32(body));
    };
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", {});
}

// A Windows bitmap whose header claims width x height, with a few bytes of pixels.
inline QByteArray bmpClaiming(quint32 width, quint32 height) {
    using namespace detail;
    const QByteArray info = le32(40) + le32(width) + le32(height) + le16(1) + le16(24) + le32(0) +
                            le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    const QByteArray pixels(64, '\x7f');
    return QByteArray("BM") + le32(quint32(14 + info.size() + pixels.size())) + le32(0) +
           le32(quint32(14 + info.size())) + info + pixels;
}

} // namespace PhotoSamples
