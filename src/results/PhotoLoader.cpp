/*
 * Loads a photo no larger than the size it is to be shown at, and reports the full, upright size
 * beside it. LoadPhoto tries its decoders in turn until one returns a LoadedPhoto that reports
 * ok(): LibRaw first for camera raw suffixes, then Qt's image plugins, then ImageMagick when built
 * with it, and LibRaw last for every other suffix. Each decoder asks decodeSize for the size to
 * decode at. The Qt and LibRaw results then pass through fitted, so a decoder that ignores the
 * requested size still returns a picture no larger than fitInto.
 */
#include "results/PhotoLoader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <mutex>

#include <libraw/libraw.h>
#ifdef QUORVANE_HAVE_MAGICK
#include <Magick++.h>
#endif

namespace {

// The size to decode at: the photo scaled down to cover fitInto, never up.
QSize decodeSize(const QSize& photo, const QSize& fitInto) {
    // An invalid or empty fitInto sets no limit, so the photo decodes at its full size.
    if (!fitInto.isValid() || fitInto.isEmpty() || !photo.isValid())
        return photo;
    if (photo.width() <= fitInto.width() && photo.height() <= fitInto.height())
        return photo;
    // 4000x3000 into 800x800 gives 800x600. A very thin photo can scale to a zero side, e.g.
    // 10000x1 into 100x100 gives 100x0; expandedTo turns that into 100x1.
    return photo.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fitted(const QImage& image, const QSize& fitInto) {
    const QSize want = decodeSize(image.size(), fitInto);
    // Only when a plugin ignored the scaled size, or the stored size was unknown, is the image
    // scaled here.
    if (want == image.size())
        return image;
    return image.scaled(want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool rotatesQuarter(QImageIOHandler::Transformations t) {
    // The Rotate90 bit is set in every orientation that swaps width and height, mirrored ones
    // included.
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// Qt's plugins, decoding at the viewer's size where the format allows it (JPEG does).
LoadedPhoto loadWithQt(QIODevice* device, const QString& path, const QSize& fitInto) {
    QImageReader reader;
    if (device)
        reader.setDevice(device);
    else
        reader.setFileName(path);
    // With auto-transform the reader applies the file's orientation itself, so the returned image
    // is already upright.
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize stored = reader.size();
    const bool quarter = rotatesQuarter(reader.transformation());
    if (stored.isValid()) {
        // The scaled size applies before the orientation is.
        const QSize fitStored = quarter ? fitInto.transposed() : fitInto;
        // Example: stored 4000x3000 with a quarter turn and fitInto 600x800: the limit becomes
        // 800x600, the reader decodes 800x600, and the turn yields 600x800.
        const QSize want = decodeSize(stored, fitStored);
        if (want != stored) {
            reader.setScaledSize(want);
            // A small picture: the fast inverse DCT is indistinguishable and quicker.
            reader.setQuality(49);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    LoadedPhoto photo;
    // fullSize is given upright: the stored size transposed for a quarter turn, 3000x4000 in the
    // example; without a stored size the decoded image's size is used.
    photo.fullSize = stored.isValid() ? (quarter ? stored.transposed() : stored) : image.size();
    photo.image = fitted(image, fitInto);
    return photo;
}

// Turns a LibRaw picture by the file's flip value: 3 turns it 180 degrees, 5 turns it 270 and 6
// turns it 90; any other value leaves it unchanged.
QImage orientedByFlip(const QImage& image, int flip) {
    QTransform t;
    switch (flip) {
    case 3:
        t.rotate(180);
        break;
    case 5:
        t.rotate(270);
        break;
    case 6:
        t.rotate(90);
        break;
    default:
        return image;
    }
    return image.transformed(t);
}

// Accepts only 8-bit bitmaps with three channels or one; anything else gives a null image, which
// callers treat as no picture.
QImage fromLibRawBitmap(const libraw_processed_image_t* p) {
    if (p->type != LIBRAW_IMAGE_BITMAP || p->bits != 8 || (p->colors != 3 && p->colors != 1))
        return {};
    const QImage::Format format =
        p->colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    // Rows are taken as packed, width times channels bytes each.
    const int stride = int(p->width) * int(p->colors);
    // copy() detaches the picture from LibRaw's buffer, which the callers free with
    // dcraw_clear_mem right after.
    return QImage(p->data, p->width, p->height, stride, format).copy();
}

// Gets a picture from a camera raw file: its embedded preview when that decodes, otherwise the raw
// data developed at half size. fullSize comes from the file's size fields, transposed when the
// flip value turns a quarter.
LoadedPhoto loadRaw(const QString& path, const QSize& fitInto) {
    LibRaw raw;
    // The path reaches LibRaw in the local 8-bit file name encoding.
    if (raw.open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return {};
    const int flip = raw.imgdata.sizes.flip;
    const bool quarter = flip == 5 || flip == 6;
    QSize full(raw.imgdata.sizes.width, raw.imgdata.sizes.height);
    if (quarter)
        full.transpose();

    QImage image;
    // The embedded preview first: far quicker than developing the raw data.
    if (raw.unpack_thumb() == LIBRAW_SUCCESS) {
        int err = 0;
        libraw_processed_image_t* thumb = raw.dcraw_make_mem_thumb(&err);
        if (thumb) {
            if (thumb->type == LIBRAW_IMAGE_JPEG) {
                // fromRawData wraps LibRaw's buffer without copying, so the JPEG is read before
                // dcraw_clear_mem frees that buffer below.
                QByteArray bytes = QByteArray::fromRawData(
                    reinterpret_cast<const char*>(thumb->data), int(thumb->data_size));
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                const QSize stored = reader.size();
                // The limit is turned for a quarter-turned photo because this preview is decoded
                // as stored and turned by orientedByFlip afterwards.
                const QSize fitStored = quarter ? fitInto.transposed() : fitInto;
                const QSize want = decodeSize(stored, fitStored);
                // decodeSize measures against the preview's own size, not the sensor size.
                if (stored.isValid() && want != stored)
                    reader.setScaledSize(want);
                image = reader.read();
            } else {
                image = fromLibRawBitmap(thumb);
            }
            LibRaw::dcraw_clear_mem(thumb);
            // Both preview kinds get the file's orientation here; a null preview stays null and
            // leads to the fallback below.
            image = orientedByFlip(image, flip);
        }
    }
    if (image.isNull()) {
        // No usable preview: develop the raw data at half size (already oriented).
        raw.imgdata.params.half_size = 1;
        // Both parameters are set before unpack and dcraw_process, which use them.
        raw.imgdata.params.use_camera_wb = 1;
        if (raw.unpack() == LIBRAW_SUCCESS && raw.dcraw_process() == LIBRAW_SUCCESS) {
            int err = 0;
            libraw_processed_image_t* out = raw.dcraw_make_mem_image(&err);
            if (out) {
                image = fromLibRawBitmap(out);
                LibRaw::dcraw_clear_mem(out);
            }
        }
    }
    if (image.isNull() || !full.isValid())
        return {};
    LoadedPhoto photo;
    photo.fullSize = full;
    photo.image = fitted(image, fitInto);
    return photo;
}

#ifdef QUORVANE_HAVE_MAGICK
// ImageMagick's coder for each catalogue extension it can read. The coder is
// always named: a file is never handed to ImageMagick to guess its format from
// its contents (a ".jpg" holding a drawing script must not be run as one).
QString magickPrefix(const QString& suffix) {
    // Keys are upper-case suffixes; several suffixes share one coder.
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("BMP"), QStringLiteral("BMP")},
        {QStringLiteral("CUT"), QStringLiteral("CUT")},
        {QStringLiteral("DDS"), QStringLiteral("DDS")},
        {QStringLiteral("EXR"), QStringLiteral("EXR")},
        {QStringLiteral("GIF"), QStringLiteral("GIF")},
        {QStringLiteral("HDR"), QStringLiteral("HDR")},
        {QStringLiteral("ICO"), QStringLiteral("ICO")},
        {QStringLiteral("ICON"), QStringLiteral("ICO")},
        {QStringLiteral("J2C"), QStringLiteral("J2C")},
        {QStringLiteral("J2K"), QStringLiteral("J2K")},
        {QStringLiteral("JIF"), QStringLiteral("JPEG")},
        {QStringLiteral("JNG"), QStringLiteral("JNG")},
        {QStringLiteral("JP2"), QStringLiteral("JP2")},
        {QStringLiteral("JPE"), QStringLiteral("JPEG")},
        {QStringLiteral("JPEG"), QStringLiteral("JPEG")},
        {QStringLiteral("JPG"), QStringLiteral("JPEG")},
        {QStringLiteral("MNG"), QStringLiteral("MNG")},
        {QStringLiteral("PBM"), QStringLiteral("PBM")},
        {QStringLiteral("PCD"), QStringLiteral("PCD")},
        {QStringLiteral("PCT"), QStringLiteral("PICT")},
        {QStringLiteral("PCX"), QStringLiteral("PCX")},
        {QStringLiteral("PDD"), QStringLiteral("PSD")},
        {QStringLiteral("PIC"), QStringLiteral("PICT")},
        {QStringLiteral("PICT"), QStringLiteral("PICT")},
        {QStringLiteral("PNG"), QStringLiteral("PNG")},
        {QStringLiteral("PPM"), QStringLiteral("PPM")},
        {QStringLiteral("PSD"), QStringLiteral("PSD")},
        {QStringLiteral("RAS"), QStringLiteral("SUN")},
        {QStringLiteral("SGI"), QStringLiteral("SGI")},
        {QStringLiteral("TGA"), QStringLiteral("TGA")},
        {QStringLiteral("TIF"), QStringLiteral("TIFF")},
        {QStringLiteral("TIFF"), QStringLiteral("TIFF")},
        {QStringLiteral("WBMP"), QStringLiteral("WBMP")},
    };
    // An unknown suffix gives an empty string, which loadWithMagick takes as a refusal.
    return prefixes.value(suffix);
}

LoadedPhoto loadWithMagick(const QString& path, const QSize& fitInto) {
    static std::once_flag init;
    // ImageMagick is initialised once per process, even when several threads load at the same
    // time.
    std::call_once(init, [] { Magick::InitializeMagick(nullptr); });
    try {
        const QString prefix = magickPrefix(QFileInfo(path).suffix().toUpper());
        if (prefix.isEmpty())
            return {};
        // The prefix, as in "JPEG:" before the path, makes ImageMagick read the file with that
        // coder.
        const QString source = prefix + QLatin1Char(':') + path;
        Magick::Image image;
        // quiet(true) keeps warnings from being thrown; errors still throw and end in the catch
        // below.
        image.quiet(true);
        // Only the first frame: a layered or animated file shows its first picture.
        image.subRange(1);
        image.read(std::string(QFile::encodeName(source).constData()));
        // After autoOrient the columns and rows are upright, so fullSize needs no transposing.
        image.autoOrient();
        const QSize full(int(image.columns()), int(image.rows()));
        if (full.isEmpty())
            return {};
        const QSize want = decodeSize(full, fitInto);
        if (want != full)
            image.resize(Magick::Geometry(size_t(want.width()), size_t(want.height())));
        // The size is read back from the image, so out matches exactly what the resize produced.
        const int w = int(image.columns());
        const int h = int(image.rows());
        QImage out(w, h, QImage::Format_RGBA8888);
        // Each row is exported straight into its own scan line, so the QImage's bytes per line
        // need not equal w times 4.
        for (int y = 0; y < h; ++y)
            image.write(0, y, size_t(w), 1, "RGBA", Magick::CharPixel, out.scanLine(y));
        LoadedPhoto photo;
        photo.fullSize = full;
        photo.image = out;
        return photo;
    } catch (const std::exception&) {
        // Any ImageMagick failure gives an empty result, so LoadPhoto can try the next decoder.
        return {};
    }
}
#endif

} // namespace

bool IsCameraRawExtension(const QString& suffix) {
    static const QStringList raw = {
        QStringLiteral("CR2"), QStringLiteral("CRW"), QStringLiteral("DC2"), QStringLiteral("DCR"),
        QStringLiteral("DCS"), QStringLiteral("DSC"), QStringLiteral("NEF"), QStringLiteral("NRW")};
    // Case-insensitive: the suffix is upper-cased first.
    return raw.contains(suffix.toUpper());
}

LoadedPhoto LoadPhoto(const QString& path, const QSize& fitInto) {
    const QFileInfo info(path);
    // Directories and missing paths are refused before any decoder runs.
    if (!info.isFile())
        return {};
    const bool raw = IsCameraRawExtension(info.suffix());
    LoadedPhoto photo;
    if (raw)
        photo = loadRaw(path, fitInto);
    if (!photo.ok())
        photo = loadWithQt(nullptr, path, fitInto);
#ifdef QUORVANE_HAVE_MAGICK
    if (!photo.ok())
        photo = loadWithMagick(path, fitInto);
#endif
    // A file with another suffix gets a last try through LibRaw; a raw suffix is never opened by
    // LibRaw twice.
    if (!photo.ok() && !raw)
        photo = loadRaw(path, fitInto);
    return photo;
}
