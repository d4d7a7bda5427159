// Times the similar search's decoding of JPEGs, one file after another on
// one thread, in processor time: libjpeg-turbo at 1/8 scale to grayscale with
// the search's settings (the way every JPEG went before the DC decoder),
// JpegDcDecoder alone on the same bytes, and DecodeForSimilarity end to end
// (reading the file, decoding, turning it upright). The three take turns
// within each run; prints the median of the runs in photos per processor
// second, and checks that the DC decoder's pixels are libjpeg's.
//   bench_similar_decode [--runs N] FILE...
#include "JpegSamples.h"
#include "similar/JpegDcDecoder.h"
#include "similar/SimilarDecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = qMax(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_similar_decode [--runs N] FILE...\n");
        return 2;
    }
    QList<QByteArray> files;
    for (const QString& path : std::as_const(args)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        files.push_back(f.readAll());
    }

    int declined = 0;
    int differing = 0;
    for (const QByteArray& bytes : std::as_const(files)) {
        JpegDcDecoder decoder;
        const QImage image = decoder.readHeader(bytes) ? decoder.decodeLuma() : QImage();
        if (image.isNull())
            ++declined;
        else if (image != JpegSamples::libjpegEighth(bytes))
            ++differing;
    }

    std::vector<double> libjpeg, dc, search;
    const double n = double(files.size());
    for (int run = 0; run < runs; ++run) {
        double t = threadSeconds();
        for (const QByteArray& bytes : std::as_const(files))
            JpegSamples::libjpegEighth(bytes);
        libjpeg.push_back(n / (threadSeconds() - t));
        t = threadSeconds();
        for (const QByteArray& bytes : std::as_const(files)) {
            JpegDcDecoder decoder;
            if (decoder.readHeader(bytes))
                decoder.decodeLuma();
        }
        dc.push_back(n / (threadSeconds() - t));
        t = threadSeconds();
        for (const QString& path : std::as_const(args))
            DecodeForSimilarity(path);
        search.push_back(n / (threadSeconds() - t));
    }
    std::printf("%lld files, %d runs, photos per processor second (median): libjpeg-turbo 1/8 "
                "%.1f, DC decoder %.1f (x%.2f), DecodeForSimilarity %.1f; DC decoder turned "
                "down %d, differed from libjpeg on %d\n",
                qlonglong(files.size()), runs, median(libjpeg), median(dc),
                median(dc) / median(libjpeg), median(search), declined, differing);
    return differing == 0 ? 0 : 1;
}
