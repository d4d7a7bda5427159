#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// JPEGs made by libjpeg-turbo's encoder in every layout the DC decoder takes
// and several it leaves to libjpeg, and libjpeg-turbo's own 1/8-scale
// grayscale decode to hold them against: for the decoder's tests and its
// fuzzing harness.
namespace JpegSamples {

// A busy made-up photograph: gradients, shapes, hard edges and grain, so that
// the blocks hold many AC coefficients, large ones among them.
inline QImage photo(int width, int height, quint32 seed, int grain = 40) {
    QRandomGenerator random{seed};
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 150, 240));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 90, 60));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 24; ++i) {
        p.setBrush(
            QColor::fromHsv(random.bounded(360), 40 + random.bounded(215), random.bounded(256)));
        const QRect r(random.bounded(width + 1) - width / 6,
                      random.bounded(height + 1) - height / 6, 1 + random.bounded(width / 2 + 1),
                      1 + random.bounded(height / 2 + 1));
        if (i % 3 == 0)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int d = random.bounded(2 * grain + 1) - grain;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d / 2, 255),
                           qBound(0, qBlue(c) - d, 255));
        }
    }
    return image;
}

struct Options {
    int components = 3; // 1: grayscale; 3: YCbCr, or RGB with rgb; 4: CMYK
    int lumaH = 2;      // the first component's sampling factors; the
    int lumaV = 2;      // others' are chromaH x chromaV
    int chromaH = 1;
    int chromaV = 1;
    int quality = 75;
    bool baseline = true;    // false: quantisation values up to 32767 (16-bit tables, SOF1)
    int restartInterval = 0; // in MCUs
    int restartRows = 0;     // in MCU rows
    bool optimize = false;   // Huffman tables made for the photo
    bool progressive = false;
    bool arithmetic = false;
    bool rgb = false; // three components stored as RGB (an Adobe marker)
    bool jfif = true;
};

// The picture as Qt's JPEG writer stores it.
inline QByteArray withQt(const QImage& picture, int quality = 92) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

inline QByteArray encoded(const QImage& picture, const Options& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = JDIMENSION(picture.width());
    c.image_height = JDIMENSION(picture.height());
    c.input_components = o.components;
    c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    if (o.rgb)
        jpeg_set_colorspace(&c, JCS_RGB);
    jpeg_set_quality(&c, o.quality, o.baseline ? TRUE : FALSE);
    c.write_JFIF_header = o.jfif && !o.rgb && o.components != 4 ? TRUE : FALSE;
    c.comp_info[0].h_samp_factor = o.lumaH;
    c.comp_info[0].v_samp_factor = o.lumaV;
    for (int i = 1; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = o.chromaH;
        c.comp_info[i].v_samp_factor = o.chromaV;
    }
    c.restart_interval = unsigned(o.restartInterval);
    c.restart_in_rows = o.restartRows;
    c.optimize_coding = o.optimize ? TRUE : FALSE;
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    if (o.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<JSAMPLE> row(size_t(picture.width()) * size_t(o.components));
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const uchar r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            JSAMPLE* out = row.data() + size_t(x) * size_t(o.components);
            if (o.components == 1) {
                out[0] = JSAMPLE(qGray(r, g, b));
            } else {
                out[0] = r;
                out[1] = g;
                out[2] = b;
                if (o.components == 4)
                    out[3] = JSAMPLE(255 - qGray(r, g, b));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

namespace detail {
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
[[noreturn]] inline void errorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
inline void quiet(j_common_ptr) {}
} // namespace detail

// libjpeg-turbo's decode at scale 1/8 to grayscale, with the similar-photo
// search's settings; a null image when libjpeg gives up on the file.
// `warnings`, when given, counts libjpeg's warnings (damaged data it decoded
// around).
inline QImage libjpegEighth(const QByteArray& bytes, int* warnings = nullptr) {
    jpeg_decompress_struct cinfo{};
    detail::ErrorJump error{};
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = detail::errorExit;
    error.manager.output_message = detail::quiet;
    // Only plain values live across the jump.
    unsigned char* volatile pixels = nullptr;
    volatile bool created = false;
    if (setjmp(error.jump)) {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    cinfo.mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    const size_t width = cinfo.output_width;
    const size_t height = cinfo.output_height;
    pixels = static_cast<unsigned char*>(std::malloc(width * height + 1));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * width;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (warnings)
        *warnings = int(cinfo.err->num_warnings);
    jpeg_destroy_decompress(&cinfo);
    QImage image(int(width), int(height), QImage::Format_Grayscale8);
    for (size_t y = 0; y < height; ++y)
        std::copy(pixels + y * width, pixels + (y + 1) * width, image.scanLine(int(y)));
    std::free(pixels);
    return image;
}

} // namespace JpegSamples
