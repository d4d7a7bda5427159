#pragma once

// The photos the preview benchmarks decode, made in memory.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace BenchPhotos {

inline QImage noisyPhoto(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < height; y += 250)
        for (int x = 0; x < width; x += 250)
            p.fillRect(x, y, 250, 250,
                       QColor::fromHsv((x / 25 + y / 50 + seed * 40) % 360, 160, 200));
    p.end();
    // Noise makes the file as heavy as a camera's (several megabytes), which
    // is what the decoder has to get through.
    quint32 x = quint32(seed) * 2654435761u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int i = 0; i < image.width(); ++i) {
            x = x * 1664525u + 1013904223u;
            const int n = int(x >> 27) - 16;
            const QRgb c = line[i];
            line[i] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return image;
}

// A photograph as a phone keeps it (denoised, with a little grain left): the
// largest photograph among opencv-doc's samples (an aloe plant), cut to 4:3
// and scaled to width x height, with grain of +-2 on every channel. Null when
// opencv-doc is not installed.
inline QImage photograph(int width, int height, int seed) {
    const QImage source(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/aloeL.jpg"));
    if (source.isNull())
        return {};
    const int h = qMin(source.height(), source.width() * 3 / 4);
    const int w = h * 4 / 3;
    QImage image = source.copy((source.width() - w) / 2, (source.height() - h) / 2, w, h)
                       .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    quint32 x = quint32(seed) * 2654435761u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int i = 0; i < image.width(); ++i) {
            x = x * 1664525u + 1013904223u;
            const int n = int((x >> 24) % 5) - 2;
            const QRgb c = line[i];
            line[i] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return image;
}

} // namespace BenchPhotos
