// Writes COUNT small JPEGs under FOLDER (500 to a subfolder), each its own
// made-up picture: a gradient sky and a dozen shapes whose places, sizes and
// colours come from the photo's number, so that no two are alike. For the
// rescan run of run_similar_bench.py, which needs 100,000 photos quickly.
//   make_small_photos FOLDER COUNT [WIDTH=160] [HEIGHT=120]
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

QImage madeUpPhoto(int number, int width, int height) {
    QRandomGenerator random{quint32(number) * 2654435761u + 17};
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, random.bounded(width), height);
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 40 + random.bounded(160),
                                      100 + random.bounded(155)));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 40 + random.bounded(160),
                                      20 + random.bounded(200)));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(
            QColor::fromHsv(random.bounded(360), 40 + random.bounded(215), random.bounded(256)));
        const QRect r(random.bounded(width) - width / 6, random.bounded(height) - height / 6,
                      width / 10 + random.bounded(width / 2),
                      height / 10 + random.bounded(height / 2));
        if (i % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_small_photos FOLDER COUNT [WIDTH] [HEIGHT]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int width = argc > 3 ? std::atoi(argv[3]) : 160;
    const int height = argc > 4 ? std::atoi(argv[4]) : 120;
    for (int k = 0; k < count; ++k) {
        const QString sub =
            QDir(folder).filePath(QStringLiteral("d%1").arg(k / 500, 3, 10, QLatin1Char('0')));
        if (k % 500 == 0 && !QDir().mkpath(sub)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(sub));
            return 1;
        }
        QImageWriter writer(
            QDir(sub).filePath(QStringLiteral("p%1.jpg").arg(k, 6, 10, QLatin1Char('0'))), "jpeg");
        writer.setQuality(85);
        if (!writer.write(madeUpPhoto(k, width, height))) {
            std::fprintf(stderr, "%s\n", qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
