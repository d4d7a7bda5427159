// The preview of a big Photoshop document (15,000 x 8,000 pixels, RLE, 5.7 MB):
// how long LoadPhoto takes and the most bytes of temporary files it keeps.
#include "PhotoSamples.h"
#include "decode/PhotoLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work, temp;
    // Both temporary-folder variables point at the one folder the watcher measures, and the input
    // is written to a separate folder so its 5.7 MB never counts as temporary bytes.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("MAGICK_TEMPORARY_PATH", QFile::encodeName(temp.path()));
    Magick::InitializeMagick(nullptr);
    // Two cases on the same size: one whose thumbnail is a null QImage, and one with a 160 x 85
    // thumbnail.
    const struct {
        const char* name;
        QImage thumbnail;
    } cases[] = {{"psd 15000x8000", {}},
                 {"psd 15000x8000 with thumbnail", PhotoSamples::testPhoto(160, 85)}};
    for (const auto& c : cases) {
        const QString path = work.filePath(QStringLiteral("big.psd"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(PhotoSamples::photoshopDocument(15000, 8000, c.thumbnail));
        f.close();
        std::atomic<bool> done{false};
        std::atomic<qint64> peak{0};
        // The watcher sums the sizes of the files directly in the temporary folder every 5 ms and
        // keeps the largest sum, so the peak is a sampled maximum.
        std::thread watch([&] {
            while (!done) {
                qint64 bytes = 0;
                for (const QFileInfo& i : QDir(temp.path()).entryInfoList(QDir::Files))
                    bytes += i.size();
                peak = qMax(peak.load(), bytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QElapsedTimer clock;
        clock.start();
        const LoadedPhoto photo = LoadPhoto(path, QSize(800, 600));
        const qint64 ms = clock.elapsed();
        // The elapsed time is read before the watcher is stopped, and the thread is joined before
        // peak is read, so the printed peak holds every sample taken.
        done = true;
        watch.join();
        std::printf("%s (%lld bytes): %lld ms, preview %dx%d, peak temporary bytes %lld\n", c.name,
                    qlonglong(QFileInfo(path).size()), ms, photo.image.width(),
                    photo.image.height(), qlonglong(peak.load()));
    }
    return 0;
}
