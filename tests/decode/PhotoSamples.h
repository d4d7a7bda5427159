#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include "SampleBytes.h"

#include <Magick++.h>
#include <avif/avif.h>
#include <jxl/encode.h>
#include <libheif/heif.h>

#include <memory>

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

// Qt's WebP of `image` with an EXIF chunk holding `orientation`, in the
// extended layout that EXIF needs (a VP8X header chunk flagging it).
inline QByteArray webpWithOrientation(const QImage& image, int orientation) {
    using SampleBytes::littleEndian;
    const QByteArray simple = encodedWithQt(image, "webp");
    if (simple.size() < 20 || simple.mid(12, 4) == "VP8X")
        return {};
    const QByteArray exif = QByteArray("II*\0", 4) + littleEndian<quint32>(8) +
                            littleEndian<quint16>(1) + littleEndian<quint16>(0x0112) +
                            littleEndian<quint16>(3) + littleEndian<quint32>(1) +
                            littleEndian<quint16>(quint16(orientation)) + littleEndian<quint16>(0) +
                            littleEndian<quint32>(0);
    const auto minusOne24 = [](int side) {
        return littleEndian<quint32>(quint32(side - 1)).left(3);
    };
    const QByteArray header = QByteArray(1, '\x08') /* EXIF present */ + QByteArray(3, '\0') +
                              minusOne24(image.width()) + minusOne24(image.height());
    const QByteArray chunks = QByteArray("VP8X") + littleEndian<quint32>(quint32(header.size())) +
                              header + simple.mid(12) + QByteArray("EXIF") +
                              littleEndian<quint32>(quint32(exif.size())) + exif;
    return QByteArray("RIFF") + littleEndian<quint32>(quint32(chunks.size() + 4)) +
           QByteArray("WEBP") + chunks;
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
    return SampleBytes::bigEndian(v);
}
inline QByteArray be32(quint32 v) {
    return SampleBytes::bigEndian(v);
}
inline QByteArray le16(quint16 v) {
    return SampleBytes::littleEndian(v);
}
inline QByteArray le32(quint32 v) {
    return SampleBytes::littleEndian(v);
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

// The picture as HEIF with libheif's encoder for `format` (HEVC gives a HEIC,
// AV1 an AVIF); `orientation` (EXIF numbering) is stored as the irot/imir
// transforms. Empty when libheif has no such encoder.
namespace detail {
inline heif_image* heifImageOf(const QImage& photo) {
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &image)
            .code != heif_error_Ok)
        return nullptr;
    if (heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code !=
        heif_error_Ok) {
        heif_image_release(image);
        return nullptr;
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return image;
}

// The picture as YCbCr 4:2:0 (BT.601, full range), as cameras and phones code it.
inline heif_image* heifYuv420Of(const QImage& photo) {
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width();
    const int h = rgb.height();
    heif_image* image = nullptr;
    if (heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &image).code !=
        heif_error_Ok)
        return nullptr;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (heif_image_add_plane(image, heif_channel_Y, w, h, 8).code != heif_error_Ok ||
        heif_image_add_plane(image, heif_channel_Cb, cw, ch, 8).code != heif_error_Ok ||
        heif_image_add_plane(image, heif_channel_Cr, cw, ch, 8).code != heif_error_Ok) {
        heif_image_release(image);
        return nullptr;
    }
    int yStride = 0, cbStride = 0, crStride = 0;
    uint8_t* y = heif_image_get_plane(image, heif_channel_Y, &yStride);
    uint8_t* cb = heif_image_get_plane(image, heif_channel_Cb, &cbStride);
    uint8_t* cr = heif_image_get_plane(image, heif_channel_Cr, &crStride);
    const auto byte = [](double v) { return uint8_t(qBound(0, qRound(v), 255)); };
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb.pixel(x, row);
            y[row * yStride + x] = byte(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c));
        }
    for (int row = 0; row < ch; ++row)
        for (int x = 0; x < cw; ++x) {
            // The top-left sample of each 2 x 2 block: the test photos are flat colours.
            const QRgb c = rgb.pixel(2 * x, 2 * row);
            cb[row * cbStride + x] =
                byte(128 - 0.168736 * qRed(c) - 0.331264 * qGreen(c) + 0.5 * qBlue(c));
            cr[row * crStride + x] =
                byte(128 + 0.5 * qRed(c) - 0.418688 * qGreen(c) - 0.081312 * qBlue(c));
        }
    return image;
}
} // namespace detail

// With `thumbnail`, the file also carries that picture as its thumbnail,
// scaled to fit thumbnailSide (a different picture shows which one was shown).
// A negative `quality` leaves the encoder's default.
inline QByteArray encodedWithHeif(const QImage& photo, heif_compression_format format,
                                  int orientation = 1, const QImage& thumbnail = {},
                                  int thumbnailSide = 0, bool yuv420 = false, int quality = 90) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                   heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), format, &encoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder,
                                                                        heif_encoder_release);
    if (quality >= 0)
        heif_encoder_set_lossy_quality(encoder, quality);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(
        yuv420 ? detail::heifYuv420Of(photo) : detail::heifImageOf(photo), heif_image_release);
    if (!image)
        return {};
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder, options.get(), &handle)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleOwner(
        handle, heif_image_handle_release);
    if (!thumbnail.isNull()) {
        std::unique_ptr<heif_image, void (*)(const heif_image*)> small(
            detail::heifImageOf(thumbnail), heif_image_release);
        if (!small || heif_context_encode_thumbnail(context.get(), small.get(), handle, encoder,
                                                    options.get(), thumbnailSide, nullptr)
                              .code != heif_error_Ok)
            return {};
    }
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

// The picture as AVIF with libavif's encoder; `orientation` (EXIF numbering:
// 1, 2, 3, 4, 6 or 8) is written as the irot or imir box, the coded picture
// left as it is. libavif 0.11 codes at its finest quantizer unless told a
// coarser one may be used (`maxQuantizer`, up to 63, as avifenc allows);
// `depth` is the coded picture's (8, 10 or 12 bits).
inline QByteArray encodedWithAvif(const QImage& photo, int orientation = 1,
                                  avifPixelFormat layout = AVIF_PIXEL_FORMAT_YUV444,
                                  int maxQuantizer = AVIF_QUANTIZER_LOSSLESS, int depth = 8) {
    const QImage rgba = photo.convertToFormat(QImage::Format_RGBA8888);
    std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(uint32_t(rgba.width()), uint32_t(rgba.height()), uint32_t(depth), layout),
        avifImageDestroy);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = const_cast<uint8_t*>(rgba.constBits());
    rgb.rowBytes = uint32_t(rgba.bytesPerLine());
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK)
        return {};
    // irot turns anti-clockwise; imir mode 1 swaps left and right, 0 top and bottom.
    const int angle = orientation == 6 ? 3 : orientation == 3 ? 2 : orientation == 8 ? 1 : 0;
    if (angle) {
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = uint8_t(angle);
    }
    if (orientation == 2 || orientation == 4) {
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = orientation == 2 ? 1 : 0;
    }
    std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(),
                                                                 avifEncoderDestroy);
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = 2;
    encoder->maxQuantizer = maxQuantizer;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder.get(), image.get(), &out) != AVIF_RESULT_OK) {
        avifRWDataFree(&out);
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
    avifRWDataFree(&out);
    return bytes;
}

// A HEIF whose image size box (ispe) claims width x height; its coded picture
// stays the small one it was made from.
inline QByteArray heifClaiming(QByteArray heif, quint32 width, quint32 height) {
    const qsizetype at = heif.indexOf("ispe");
    if (at < 0 || at + 16 > heif.size())
        return {};
    qToBigEndian(width, heif.data() + at + 8);
    qToBigEndian(height, heif.data() + at + 12);
    return heif;
}

// The picture as JPEG XL with libjxl's encoder; `orientation` (EXIF numbering)
// goes into the codestream's header.
inline QByteArray encodedWithJpegXl(const QImage& photo, int orientation = 1) {
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr),
                                                               JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(rgb.width());
    info.ysize = uint32_t(rgb.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_FALSE;
    info.orientation = JxlOrientation(orientation);
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(encoder.get(), &colour) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    QByteArray pixels;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.constData(), size_t(pixels.size())) !=
        JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(encoder.get());
    QByteArray out(4096, '\0');
    qsizetype used = 0;
    for (;;) {
        auto* next = reinterpret_cast<uint8_t*>(out.data() + used);
        size_t avail = size_t(out.size() - used);
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &avail);
        used = reinterpret_cast<char*>(next) - out.data();
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        out.resize(out.size() * 2);
    }
    out.truncate(used);
    return out;
}

// A JPEG XL codestream whose size header claims width x height (each at most
// 2^18), followed by nothing: the header is all a decoder has to go on.
inline QByteArray jpegXlClaiming(quint32 width, quint32 height) {
    QByteArray bytes("\xFF\x0A", 2);
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint64 value, int n) {
        bits |= value << count;
        count += n;
    };
    put(0, 1); // not a multiple of eight
    put(2, 2); // height in 18 bits
    put(height - 1, 18);
    put(0, 3); // width given, not a ratio
    put(2, 2); // width in 18 bits
    put(width - 1, 18);
    put(1, 1); // all metadata default
    for (int i = 0; i < (count + 7) / 8; ++i)
        bytes.append(char((bits >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace PhotoSamples
