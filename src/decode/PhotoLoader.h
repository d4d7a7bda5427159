#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// One photo decoded for the preview: the image scaled to fit the viewer and
// the photo's full pixel size, both in the orientation it is shown in.
struct LoadedPhoto {
    QImage image;
    QSize fullSize;
    bool ok() const { return !image.isNull() && fullSize.isValid(); }
};

// Loads a photo of any catalogue format this platform can read: HEIC, HEIF and
// AVIF with libheif, on libde265 and dav1d (the photo's thumbnail when it
// covers the viewer), JPEG XL with libjxl, camera RAW with LibRaw (its embedded preview
// when there is one), then Qt's image plugins (WebP among them, turned here by
// its EXIF chunk), the rest with ImageMagick. `fitInto` (when valid) lets the decoder
// work at the viewer's size; the result is never larger than needed to fill
// it. Only a regular file is read (never through a link), and a photo too big
// to decode within the preview's memory shows no preview (or, for a Photoshop
// document, its thumbnail). Safe to call from a worker thread.
LoadedPhoto LoadPhoto(const QString& path, const QSize& fitInto = {});

// A photo file's bytes as LoadPhoto reads them: a regular file only (never
// through a link), within the same size cap. Empty when it cannot be read.
QByteArray ReadPhotoBytes(const QString& path);

// The camera RAW extensions of the catalogue, upper case without the dot.
bool IsCameraRawExtension(const QString& suffix);
