// Preview speed: the time from a change of the focused row to the photo on
// screen, for a 24-megapixel JPEG (decoded at the viewer's size) and, when a
// camera RAW's embedded preview (the file given as the first argument, or a
// generated one).
#include "BenchPhotos.h"
#include "Cr3Sample.h"
#include "NefSample.h"
#include "PhotoSamples.h"
#include "decode/PhotoLoader.h"
#include "results/ResultsModel.h"
#include "ui/PhotoViewer.h"
#include "ui/PreviewPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

QString write24MegapixelJpeg(const QString& folder, int seed) {
    const QString path = folder + QStringLiteral("/photo%1.jpg").arg(seed);
    BenchPhotos::noisyPhoto(6000, 4000, seed).save(path, "JPEG", 92);
    return path;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Selection change to photo shown, through the real pane, alternating two rows.
Figures timeSelection(const QStringList& paths, int rounds) {
    QWidget page;
    page.resize(900, 600);
    ResultsModel model;
    std::vector<ResultRow> rows;
    for (const QString& path : paths) {
        ResultRow r;
        r.fullPath = path;
        rows.push_back(r);
    }
    model.setRows(rows);
    PreviewPane pane(&page, model);
    QObject::connect(&model, &ResultsModel::focusedRowChanged, &pane,
                     &PreviewPane::selectionChanged);
    page.show();
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QSignalSpy spy(&pane, &PreviewPane::photoUpdated);
        QElapsedTimer t;
        t.start();
        model.setFocusedRow(i % int(paths.size()));
        while (spy.isEmpty())
            spy.wait(5);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!pane.viewer()->hasPhoto())
            std::fprintf(stderr, "photo not shown: %s\n", qPrintable(paths.at(i % paths.size())));
    }
    std::printf("first (cold) selection: %.1f ms\n", ms.front());
    ms.erase(ms.begin());
    return summarise(ms);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList jpegs = {write24MegapixelJpeg(dir.path(), 1),
                               write24MegapixelJpeg(dir.path(), 2)};
    const Figures jpeg = timeSelection(jpegs, 20);
    std::printf("24-megapixel JPEG (%lld bytes), warm selections to photo shown: median %.1f ms, "
                "worst %.1f ms (target <= 200 ms)\n",
                QFileInfo(jpegs.first()).size(), jpeg.median, jpeg.worst);

    QElapsedTimer scaled;
    scaled.start();
    LoadPhoto(jpegs.first(), QSize(217, 177));
    std::printf("decode at the viewer's size alone: %.1f ms\n",
                double(scaled.nsecsElapsed()) / 1e6);
    QElapsedTimer full;
    full.start();
    const LoadedPhoto whole = LoadPhoto(jpegs.first());
    std::printf("for comparison, decoding it whole: %.1f ms (%dx%d)\n",
                double(full.nsecsElapsed()) / 1e6, whole.fullSize.width(), whole.fullSize.height());

    {
        // A camera RAW: the given file, or a generated 24-megapixel NEF whose
        // embedded preview is a full-size JPEG, as current cameras write them.
        QString raw = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
        if (raw.isEmpty()) {
            QFile jpeg(jpegs.first());
            jpeg.open(QIODevice::ReadOnly);
            raw = dir.filePath(QStringLiteral("DSC_0001.NEF"));
            NefSample::write(raw, 6032, 4032, jpeg.readAll());
        }
        const Figures r = timeSelection({raw, raw}, 10);
        std::printf("RAW %s, selection to embedded preview shown: median %.1f ms, worst %.1f ms "
                    "(target <= 300 ms)\n",
                    qPrintable(QFileInfo(raw).fileName()), r.median, r.worst);
    }

    // The newer formats at the sizes phones and cameras write them: 12-megapixel
    // HEIC, AVIF and JPEG XL, and a 24-megapixel DNG and CR3 with a full-size
    // JPEG preview (the CR3 also with its 1620 x 1080 preview and thumbnail).
    const QImage twelve = BenchPhotos::noisyPhoto(4000, 3000, 3);
    QFile previewJpeg(jpegs.first());
    previewJpeg.open(QIODevice::ReadOnly);
    const QByteArray fullSizeJpeg = previewJpeg.readAll();
    QImageReader smaller(jpegs.first());
    smaller.setScaledSize(QSize(1620, 1080));
    Cr3Sample::Pictures cr3Pictures = Cr3Sample::picturesOf(smaller.read());
    cr3Pictures.full = fullSizeJpeg;
    const struct {
        const char* name;
        QString path;
    } newer[] = {
        {"12-megapixel HEIC",
         writeBytes(dir.filePath(QStringLiteral("IMG_0001.HEIC")),
                    PhotoSamples::encodedWithHeif(twelve, heif_compression_HEVC))},
        {"12-megapixel HEIC with a 320-pixel thumbnail, as phones write it",
         writeBytes(dir.filePath(QStringLiteral("IMG_0002.HEIC")),
                    PhotoSamples::encodedWithHeif(twelve, heif_compression_HEVC, 1, twelve, 320))},
        {"12-megapixel AVIF", writeBytes(dir.filePath(QStringLiteral("IMG_0001.AVIF")),
                                         PhotoSamples::encodedWithAvif(twelve))},
        {"12-megapixel JPEG XL", writeBytes(dir.filePath(QStringLiteral("IMG_0001.JXL")),
                                            PhotoSamples::encodedWithJpegXl(twelve))},
        {"24-megapixel DNG", writeBytes(dir.filePath(QStringLiteral("IMG_0001.DNG")),
                                        NefSample::bytes(6032, 4032, fullSizeJpeg, 1, true))},
        {"24-megapixel CR3", writeBytes(dir.filePath(QStringLiteral("IMG_0001.CR3")),
                                        Cr3Sample::bytes(QSize(6000, 4000), cr3Pictures))},
    };
    const auto timeEach = [](const auto& samples) {
        for (const auto& n : samples) {
            if (n.path.isEmpty()) {
                std::printf("%s: no encoder, skipped\n", n.name);
                continue;
            }
            const Figures f = timeSelection({n.path, n.path}, 8);
            std::printf("%s (%lld bytes), selection to photo shown: median %.1f ms, worst %.1f "
                        "ms (target <= 300 ms)\n",
                        n.name, QFileInfo(n.path).size(), f.median, f.worst);
        }
    };
    timeEach(newer);

    // The noise above makes the worst case: a phone denoises its photos, and
    // its 12-megapixel HEIC takes 1.5 to 3 MB. The same formats made from a
    // photograph with light grain, each at its encoder's default quality
    // (AVIF: avifenc's quantizer range, 0 to 63; 4:2:0 as phones code it).
    const QImage photo = BenchPhotos::photograph(4000, 3000, 4);
    if (photo.isNull()) {
        std::printf("12-megapixel photograph: opencv-doc is not installed, skipped\n");
        return 0;
    }
    const struct {
        const char* name;
        QString path;
    } photographs[] = {
        {"12-megapixel HEIC of a photograph",
         writeBytes(
             dir.filePath(QStringLiteral("IMG_0101.HEIC")),
             PhotoSamples::encodedWithHeif(photo, heif_compression_HEVC, 1, {}, 0, false, -1))},
        {"12-megapixel AVIF of a photograph",
         writeBytes(dir.filePath(QStringLiteral("IMG_0101.AVIF")),
                    PhotoSamples::encodedWithAvif(photo, 1, AVIF_PIXEL_FORMAT_YUV420,
                                                  AVIF_QUANTIZER_WORST_QUALITY))},
        {"12-megapixel JPEG XL of a photograph",
         writeBytes(dir.filePath(QStringLiteral("IMG_0101.JXL")),
                    PhotoSamples::encodedWithJpegXl(photo))},
    };
    timeEach(photographs);
    return 0;
}
