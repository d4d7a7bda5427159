#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTransform>

#include "similar/SimilarSignature.h"

// Photos made in code for the similarity tests: seeded scenes of gradients,
// shapes and texture, plain skies, and the ways a copy of a photo changes.
namespace SimilarScenes {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A scene: a gradient background, a dozen shapes and a fine texture, all
// drawn from `seed`. A burst frame of it (`burst` > 0) has its shapes moved
// a little and its texture redrawn, as the same scene a moment later.
inline QImage scene(quint32 seed, int burst = 0) {
    QRandomGenerator random(seed);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    auto color = [&] {
        return QColor(random.bounded(256), random.bounded(256), random.bounded(256));
    };
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient background(random.bounded(kWidth), 0, random.bounded(kWidth), kHeight);
        background.setColorAt(0, color());
        background.setColorAt(1, color());
        painter.fillRect(image.rect(), background);
        QRandomGenerator motion(seed ^ 0x9e3779b9u);
        for (int shape = 0; shape < 12; ++shape) {
            const int w = 60 + random.bounded(260);
            const int h = 60 + random.bounded(220);
            int x = random.bounded(kWidth - w / 2) - w / 4;
            int y = random.bounded(kHeight - h / 2) - h / 4;
            if (burst > 0) {
                x += burst * (motion.bounded(61) - 30);
                y += burst * (motion.bounded(41) - 20);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(color());
            switch (random.bounded(3)) {
            case 0:
                painter.drawEllipse(x, y, w, h);
                break;
            case 1:
                painter.drawRect(x, y, w, h);
                break;
            default: {
                QPainterPath path;
                path.moveTo(x, y + h);
                path.lineTo(x + w / 2, y);
                path.lineTo(x + w, y + h);
                path.closeSubpath();
                painter.drawPath(path);
            }
            }
        }
    }
    QRandomGenerator texture(seed * 7919u + quint32(burst));
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int noise = texture.bounded(25) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + noise, 255), qBound(0, qGreen(p) + noise, 255),
                           qBound(0, qBlue(p) + noise, 255));
        }
    }
    return image;
}

// A near-plain sky: a gentle gradient from `top` to `bottom` at `angle`
// degrees from vertical, a faint cloud and sensor noise.
inline QImage sky(quint32 seed, QColor top, QColor bottom, double angle, QPointF cloud) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLineF axis(kWidth / 2.0, kHeight / 2.0, kWidth / 2.0, 0);
    axis.setAngle(90 + angle);
    const QPointF end = axis.p2();
    const QPointF start = 2 * axis.p1() - end;
    QLinearGradient gradient(end, start);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    QRadialGradient puff(cloud, 160);
    puff.setColorAt(0, QColor(255, 255, 255, 40));
    puff.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(image.rect(), puff);
    painter.end();
    QRandomGenerator noise(seed);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int n = noise.bounded(7) - 3;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255),
                           qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

// A plain sky with film grain: a gradient from `top` to `bottom` down the
// photo, with Gaussian noise of about eight levels on every pixel.
inline QImage grainySky(quint32 seed, QColor top, QColor bottom) {
    QImage image(1024, 768, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, image.height());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(image.rect(), gradient);
    }
    QRandomGenerator noise(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = noise.bounded(9) + noise.bounded(9) + noise.bounded(9) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255),
                           qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

// A plain wall or sky in grey: levels from `top` to `bottom` down the photo,
// with sensor noise of two levels.
inline QImage plainRamp(int top, int bottom, quint32 seed) {
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    QRandomGenerator noise(seed);
    for (int y = 0; y < kHeight; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int level = top + (bottom - top) * y / (kHeight - 1) + noise.bounded(5) - 2;
            line[x] = uchar(qBound(0, level, 255));
        }
    }
    return image;
}

inline QImage reencoded(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return QImage::fromData(bytes, "JPG");
}

inline QImage resized(const QImage& image, double factor) {
    return image.scaled(qRound(image.width() * factor), qRound(image.height() * factor),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

inline QImage rotated(const QImage& image, int degrees) {
    return image.transformed(QTransform().rotate(degrees));
}

// Cut `fraction` of the width and of the height away, split evenly over the
// edges when `centred`, else all from the right and bottom.
inline QImage cropped(const QImage& image, double fraction, bool centred) {
    const int dx = qRound(image.width() * fraction);
    const int dy = qRound(image.height() * fraction);
    return image.copy(centred ? dx / 2 : 0, centred ? dy / 2 : 0, image.width() - dx,
                      image.height() - dy);
}

// The part of the photo kept by `kept` (fractions of its width and height).
inline QImage keptPart(const QImage& image, const QRectF& kept) {
    const QRect pixels(qRound(kept.left() * image.width()), qRound(kept.top() * image.height()),
                       qRound(kept.width() * image.width()),
                       qRound(kept.height() * image.height()));
    return image.copy(pixels);
}

// A busy photo: hundreds of small shapes over a gradient, so that its
// thumbnail has detail in every cell, as a street or a crowd has. Seen from
// `step` pixels to the side, each shape moves by up to that much, the
// nearer (later drawn) ones more.
inline QImage busyScene(quint32 seed, double step = 0) {
    QRandomGenerator random(seed);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, kWidth, kHeight);
    background.setColorAt(0, QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
    background.setColorAt(1, QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::NoPen);
    constexpr int kShapes = 400;
    for (int shape = 0; shape < kShapes; ++shape) {
        painter.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
        const int w = 10 + random.bounded(50);
        const int h = 10 + random.bounded(50);
        const double x = random.bounded(kWidth) + step * shape / kShapes;
        painter.drawEllipse(QRectF(x, random.bounded(kHeight), w, h));
    }
    return image;
}

inline QImage brightened(const QImage& image, int levels) {
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgb(qBound(0, qRed(line[x]) + levels, 255),
                           qBound(0, qGreen(line[x]) + levels, 255),
                           qBound(0, qBlue(line[x]) + levels, 255));
    }
    return out;
}

// What the decoding step hands over: the luminance reduced so that its longer
// side is at most 512 pixels, with the photo's own dimensions.
inline SimilarInput inputOf(const QImage& photo) {
    QImage luma = SimilarLuminance(photo);
    if (std::max(luma.width(), luma.height()) > 512)
        luma = luma.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return {luma, photo.width(), photo.height()};
}

inline SimilarSignature signatureOf(const QImage& photo) {
    return ComputeSimilarSignature(inputOf(photo));
}

} // namespace SimilarScenes
