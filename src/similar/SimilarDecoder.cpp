#include "similar/SimilarDecoder.h"

#include "decode/PhotoLoader.h"
#include "similar/JpegDcDecoder.h"

#include <QTransform>
#include <QtEndian>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// The longer side the DCT scaling must at least keep, and the most the
// signature is given.
constexpr int kMinDecodedSide = 256;
constexpr int kMaxInputSide = 512;
constexpr int kMinInputSide = 64;
// A JPEG larger than this is refused: libjpeg's buffers grow with its width.
constexpr qint64 kMaxJpegPixels = 1'600'000'000;
constexpr int kMaxJpegSide = 65500;
// libjpeg's own memory for one decode: a progressive JPEG keeps every DCT
// coefficient of the photo, 2 bytes a pixel and component, whatever the
// scale. A photo that needs more is refused rather than swapped to disk.
constexpr long kMaxJpegMemory = 256L << 20;

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorExit*>(cinfo->err)->jump, 1);
}

void jpegQuietMessage(j_common_ptr) {}

// The scale, in eighths, that brings the longer side down to kMinDecodedSide or a little above.
int scaleEighths(int longerSide) {
    for (int n = 1; n < 8; ++n)
        if ((qint64(longerSide) * n + 7) / 8 >= kMinDecodedSide)
            return n;
    return 8;
}

struct JpegLuma {
    QImage image;
    int width = 0;
    int height = 0;
    int orientation = 1;
};

enum class JpegOutcome { Decoded, Unsupported, Failed };

bool withinJpegCaps(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxJpegSide && height <= kMaxJpegSide &&
           qint64(width) * height <= kMaxJpegPixels;
}

// A JPEG that libjpeg would decode at 1/8 scale, from the DC coefficients
// alone when JpegDcDecoder takes it: the same pixels in a fraction of the
// time. False leaves the photo to libjpeg.
bool decodeJpegDc(const QByteArray& bytes, JpegLuma& out) {
    JpegDcDecoder decoder;
    if (!decoder.readHeader(bytes) || !withinJpegCaps(decoder.width(), decoder.height()) ||
        scaleEighths(qMax(decoder.width(), decoder.height())) != 1)
        return false;
    out.image = decoder.decodeLuma();
    if (out.image.isNull())
        return false;
    out.width = decoder.width();
    out.height = decoder.height();
    for (const QByteArrayView app1 : decoder.app1Segments()) {
        const int orientation = ExifOrientation(QByteArray::fromRawData(app1.data(), app1.size()));
        if (orientation != 1) {
            out.orientation = orientation;
            break;
        }
    }
    return true;
}

// Kept free of objects with destructors between setjmp and the decode's end:
// a longjmp out of libjpeg skips them. Unsupported: a colour space libjpeg
// cannot turn into grayscale (CMYK), for the other decoders to try. Failed: a
// broken JPEG, or one too big for the memory allowed.
JpegOutcome decodeJpegLuma(const QByteArray& bytes, JpegLuma& out) {
    jpeg_decompress_struct cinfo{};
    JpegErrorExit error{};
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegQuietMessage;
    // Written after setjmp; volatile so that its value survives the longjmp.
    volatile bool created = false;
    if (setjmp(error.jump)) {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        out.image = QImage();
        return JpegOutcome::Failed;
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    const int width = int(cinfo.image_width);
    const int height = int(cinfo.image_height);
    const bool supported = cinfo.jpeg_color_space == JCS_GRAYSCALE ||
                           cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
    if (!supported) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Unsupported;
    }
    if (!withinJpegCaps(width, height)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int orientation = ExifOrientation(QByteArray::fromRawData(
                reinterpret_cast<const char*>(m->data), int(m->data_length)));
            if (orientation != 1) {
                out.orientation = orientation;
                break;
            }
        }
    }
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = unsigned(scaleEighths(qMax(width, height)));
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    out.image =
        QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_Grayscale8);
    if (out.image.isNull() || cinfo.output_components != 1) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out.width = width;
    out.height = height;
    return JpegOutcome::Decoded;
}

bool isJpeg(const QByteArray& bytes) {
    return bytes.size() > 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 &&
           quint8(bytes[2]) == 0xFF;
}

QImage withinInputSides(QImage luma) {
    const int longer = qMax(luma.width(), luma.height());
    if (longer > kMaxInputSide)
        return luma.scaled(QSize(kMaxInputSide, kMaxInputSide), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    if (longer < kMinInputSide)
        return luma.scaled(QSize(kMinInputSide, kMinInputSide), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    return luma;
}

void setError(SimilarDecodeError* error, int number, const QString& reason) {
    if (error)
        *error = {number, reason};
}

} // namespace

int ExifOrientation(const QByteArray& app1) {
    // "Exif\0\0", then a TIFF header and its first directory.
    const auto* p = reinterpret_cast<const uchar*>(app1.constData());
    const qsizetype n = app1.size();
    if (n < 14 || !app1.startsWith(QByteArrayView("Exif\0\0", 6)))
        return 1;
    const uchar* tiff = p + 6;
    const qsizetype size = n - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [&](qsizetype at) -> quint32 {
        return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at);
    };
    auto u32 = [&](qsizetype at) -> quint32 {
        return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at);
    };
    if (u16(2) != 42)
        return 1;
    const qsizetype ifd = u32(4);
    if (ifd < 8 || ifd + 2 > size)
        return 1;
    const qsizetype entries = u16(ifd);
    for (qsizetype i = 0; i < entries; ++i) {
        const qsizetype at = ifd + 2 + i * 12;
        if (at + 12 > size)
            return 1;
        if (u16(at) == 0x0112) {
            const quint32 value = u16(at + 8);
            return u16(at + 2) == 3 && value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

QImage ApplyExifOrientation(const QImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5: // transpose
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transverse
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

std::optional<SimilarInput> DecodeForSimilarity(const QString& path, SimilarDecodeError* error) {
    errno = 0;
    const QByteArray bytes = ReadPhotoBytes(path);
    if (bytes.isEmpty()) {
        const int number = errno != 0 ? errno : EIO;
        setError(error, number, QString::fromLocal8Bit(std::strerror(number)));
        return std::nullopt;
    }
    if (isJpeg(bytes)) {
        JpegLuma jpeg;
        const JpegOutcome outcome =
            decodeJpegDc(bytes, jpeg) ? JpegOutcome::Decoded : decodeJpegLuma(bytes, jpeg);
        if (outcome == JpegOutcome::Failed) {
            setError(error, EILSEQ, QStringLiteral("The photo could not be decoded"));
            return std::nullopt;
        }
        if (outcome == JpegOutcome::Decoded) {
            const bool quarter = jpeg.orientation >= 5;
            SimilarInput input;
            input.luma = withinInputSides(ApplyExifOrientation(jpeg.image, jpeg.orientation));
            input.photoWidth = quarter ? jpeg.height : jpeg.width;
            input.photoHeight = quarter ? jpeg.width : jpeg.height;
            return input;
        }
    }
    const LoadedPhoto photo = LoadPhoto(path, QSize(kMaxInputSide, kMaxInputSide));
    if (!photo.ok()) {
        setError(error, EILSEQ, QStringLiteral("The photo could not be decoded"));
        return std::nullopt;
    }
    SimilarInput input;
    input.luma = withinInputSides(SimilarLuminance(photo.image));
    input.photoWidth = photo.fullSize.width();
    input.photoHeight = photo.fullSize.height();
    return input;
}
