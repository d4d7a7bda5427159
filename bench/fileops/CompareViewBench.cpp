// Compare view speed: from the double click's call to every member's photo and
// facts on screen, for a group of four 24-megapixel JPEGs on a 2560 x 1440
// screen. Each round opens a new view, as the user does.
#include "decode/PhotoFacts.h"
#include "decode/PhotoLoader.h"
#include "results/ResultsModel.h"
#include "ui/CompareView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A camera-like photo: colour fields with noise, so that it weighs megabytes.
QString write24MegapixelJpeg(const QString& folder, int seed) {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < image.height(); y += 250)
        for (int x = 0; x < image.width(); x += 250)
            p.fillRect(x, y, 250, 250,
                       QColor::fromHsv((x / 25 + y / 50 + seed * 40) % 360, 160, 200));
    p.end();
    quint32 r = quint32(seed) * 2654435761u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int i = 0; i < image.width(); ++i) {
            r = r * 1664525u + 1013904223u;
            const int n = int(r >> 27) - 16;
            const QRgb c = line[i];
            line[i] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    const QString path = folder + QStringLiteral("/photo%1.jpg").arg(seed);
    image.save(path, "JPEG", 92);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ResultsModel model;
    std::vector<ResultRow> rows;
    for (int i = 1; i <= 4; ++i) {
        ResultRow row;
        row.fullPath = write24MegapixelJpeg(dir.path(), i);
        row.size = QFileInfo(row.fullPath).size();
        row.group = 1;
        rows.push_back(row);
    }
    std::printf(
        "four 24-megapixel JPEGs of %lld to %lld bytes\n",
        std::min_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.size < b.size; })
            ->size,
        std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) {
            return a.size < b.size;
        })->size);
    model.setRows(rows);

    // The parts, one after the other, as a baseline in the same run: each
    // member's decode at its place's size, and its facts.
    QElapsedTimer parts;
    parts.start();
    for (const ResultRow& row : rows)
        LoadPhoto(row.fullPath, QSize(620, 1200));
    const double decodeMs = double(parts.nsecsElapsed()) / 1e6;
    parts.restart();
    for (const ResultRow& row : rows)
        ReadPhotoFacts(row.fullPath);
    const double factsMs = double(parts.nsecsElapsed()) / 1e6;
    std::printf("baseline, one after the other: four decodes at a quarter screen's size %.1f ms, "
                "four facts read %.1f ms\n",
                decodeMs, factsMs);

    std::vector<double> ms;
    const int rounds = 9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        CompareView view(model, round % 4);
        view.resize(2560, 1440);
        QSignalSpy loaded(&view, &CompareView::allLoaded);
        view.show();
        while (loaded.isEmpty())
            loaded.wait(5);
        QApplication::processEvents(); // the photos painted
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        for (int m = 0; m < view.memberCount(); ++m) {
            if (view.photo(m)->photo().isNull())
                std::fprintf(stderr, "member %d shows no photo\n", m);
        }
    }
    std::printf("first (cold) open: %.1f ms\n", ms.front());
    std::sort(ms.begin(), ms.end());
    std::printf("open to four photos shown: median %.1f ms, worst %.1f ms over %d rounds "
                "(target <= 1000 ms)\n",
                ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}
