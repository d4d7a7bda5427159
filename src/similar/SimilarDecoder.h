#pragma once

#include "similar/SimilarSignature.h"

#include <QString>
#include <optional>

// Why a photo gave no signature, for the scan log.
struct SimilarDecodeError {
    int number = 0; // an errno value
    QString reason;
};

// Decodes a photo for the similarity search: its luminance, upright, with the
// longer side at 512 pixels at most. A JPEG is decoded by libjpeg-turbo at a
// reduced scale in the DCT (the longer side at 256 pixels or more) straight
// to grayscale and turned by its EXIF orientation; a baseline one that needs
// scale 1/8 from its DC coefficients alone (JpegDcDecoder, the same pixels,
// faster), unless that decoder turns it down; every other format goes
// through LoadPhoto (camera RAW through its embedded preview), within its
// pixel caps. Memory stays bounded whatever the photo's size. Safe to call
// from several threads at once.
std::optional<SimilarInput> DecodeForSimilarity(const QString& path,
                                                SimilarDecodeError* error = nullptr);

// The EXIF orientation (1 to 8) in a JPEG APP1 segment's payload (starting
// with "Exif\0\0"); 1 when there is none or the segment is damaged.
int ExifOrientation(const QByteArray& app1);

// The image turned upright by an EXIF orientation value.
QImage ApplyExifOrientation(const QImage& image, int orientation);
