// "Delete Selected Files" to the trash over checked files that each have an
// identical copy: the command's time with the confirmation of copies off and
// on, against the time to read the removed files once. Every phase starts
// with the files out of the page cache. Usage: bench_safe_delete [pairs] [repeats]
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "fileops/FileCommands.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "settings/CleanupRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The display, command gate and prompts below discard everything, so the command runs without any
// interface.
class NoDisplay final : public Step3Display {
public:
    void setStatusLine(const QString&) override {}
    void setProgressMaximum(qint64) override {}
    void setProgressValue(double) override {}
    void showBusy(BusyPicture) override {}
    void hideBusy() override {}
};

class NoGate final : public CommandGate {
public:
    void DisableCommands() override {}
    void EnableCommands() override {}
};

class SilentPrompts final : public UserPrompts {
public:
    void information(const QString&, Icon) override {}
    // Every question is answered yes, so a confirmation never stops the delete.
    bool askYesNo(const QString&, Icon) override { return true; }
    QString pickFolder(const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&) override { return {}; }
};

// fdatasync writes the dirty pages out first, so that POSIX_FADV_DONTNEED can drop them from the
// page cache. A file that cannot be opened is left as it is.
void evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file through the buffer and returns the number of bytes read. It returns 0 when
// the file cannot be opened, and a read error ends the count early.
qint64 readOnce(const QString& path, std::vector<char>& buffer) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        total += n;
    ::close(fd);
    return total;
}

// This process's processor time so far, user and system: on a machine shared
// with other work it shows the checking's own cost apart from waiting.
double cpuMs() {
    // Adds user and system time: 1 s and 250000 µs give 1000 + 250 = 1250 ms.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Returns the middle value after sorting; for an even count it takes the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Defaults are 1000 pairs and 3 repeats. A non-numeric argument becomes 0 through atoi.
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    // The work folder sits under the home folder, and the trash of this run lives inside it.
    QTemporaryDir work(QDir::homePath() + QStringLiteral("/.bench-safe-XXXXXX"));
    // The trash of this run only: the one under its own data folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    const QString trashFiles = work.filePath(QStringLiteral("data/Trash/files/"));
    const QString trashInfo = work.filePath(QStringLiteral("data/Trash/info/"));
    QDir().mkpath(work.filePath(QStringLiteral("kept")));
    QDir().mkpath(work.filePath(QStringLiteral("removed")));

    // The fixed seed repeats the same sizes and contents from run to run.
    QRandomGenerator random(2026);
    std::vector<ResultRow> rows;
    QStringList removed;
    QStringList all;
    qint64 removedBytes = 0;
    for (int i = 0; i < pairs; ++i) {
        // bounded(4'000'001) returns 0 to 4,000,000, so each file holds 2,000,000 to 6,000,000
        // bytes.
        const qint64 size = 2'000'000 + qint64(random.bounded(4'000'001));
        QByteArray photo(size, Qt::Uninitialized);
        // size / 4 words are filled, so up to three trailing bytes keep whatever was in memory;
        // both copies still get the same bytes.
        random.fillRange(reinterpret_cast<quint32*>(photo.data()), size / 4);
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        const QString keep = work.filePath(QStringLiteral("kept/") + name);
        const QString gone = work.filePath(QStringLiteral("removed/") + name);
        for (const QString& path : {keep, gone}) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(photo);
        }
        // Each pair shares group i and only the copy in "removed" is checked, so the command has
        // exactly one file to remove per group.
        ResultRow a;
        a.fullPath = keep;
        a.size = size;
        a.group = i;
        ResultRow b = a;
        b.fullPath = gone;
        b.checked = true;
        rows.push_back(a);
        rows.push_back(b);
        removed << gone;
        all << keep << gone;
        removedBytes += size;
    }
    std::printf("%d checked files of 2-6 MB (%.2f GB removed), each with an identical copy\n",
                pairs, double(removedBytes) / 1e9);

    ResultsModel model;
    NoDisplay display;
    NoGate gate;
    SilentPrompts prompts;
    NoYield yield;
    CleanupRules rules;
    FileCommands commands(model, display, gate, prompts, yield);
    commands.setCleanupRules(&rules);
    std::vector<char> buffer(size_t(1) << 20);

    auto evictAll = [&] {
        for (const QString& p : all)
            evict(p);
    };
    // Moves each removed file back out of the trash by its name and deletes its .trashinfo, so the
    // next phase starts from the same files.
    auto restore = [&] {
        for (const QString& p : removed) {
            const QString name = QFileInfo(p).fileName();
            QFile::rename(trashFiles + name, p);
            QFile::remove(trashInfo + name + QStringLiteral(".trashinfo"));
        }
    };
    std::vector<double> readCpuMs, offCpuMs, onCpuMs, ratios;
    // The rows are set again because the previous delete changed the model. Every managed row
    // counts as one file that went to the trash, and pairs of them are expected.
    auto timeDelete = [&](bool confirm) {
        rules.confirmCopies = confirm;
        model.setRows(rows);
        evictAll();
        QElapsedTimer clock;
        const double cpuBefore = cpuMs();
        clock.start();
        commands.RecycleCheckedFiles();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        (confirm ? onCpuMs : offCpuMs).push_back(cpuMs() - cpuBefore);
        int managed = 0;
        for (int i = 0; i < model.count(); ++i)
            managed += model.isManaged(i) ? 1 : 0;
        if (managed != pairs)
            std::printf("  only %d of %d files went to the trash\n", managed, pairs);
        restore();
        return ms;
    };

    std::vector<double> readMs, bothMs, offMs, onMs;
    for (int r = 0; r < repeats; ++r) {
        evictAll();
        QElapsedTimer clock;
        const double cpuBefore = cpuMs();
        clock.start();
        qint64 bytes = 0;
        for (const QString& p : removed)
            bytes += readOnce(p, buffer);
        readMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        readCpuMs.push_back(cpuMs() - cpuBefore);
        // What a check that reads both files one after the other costs at least.
        evictAll();
        clock.restart();
        for (const QString& p : all)
            bytes += readOnce(p, buffer);
        bothMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The removed files are read once alone and again among all the files, so the total is 3 ×
        // removedBytes.
        if (bytes != 3 * removedBytes)
            std::printf("  read %lld bytes, not %lld\n", qlonglong(bytes),
                        qlonglong(3 * removedBytes));
        offMs.push_back(timeDelete(false));
        onMs.push_back(timeDelete(true));
        // This is the time the confirmation adds, over the time of one read: (9000 − 3000) / 4000
        // gives 1.50.
        ratios.push_back((onMs.back() - offMs.back()) / readMs.back());
        std::printf("run %d: read removed once %.0f ms, removed and copies %.0f ms; delete, "
                    "checking off %.0f ms, on %.0f ms; checking / reading once = %.2f; processor "
                    "time: reading once %.0f ms, checking %.0f ms\n",
                    r + 1, readMs.back(), bothMs.back(), offMs.back(), onMs.back(), ratios.back(),
                    readCpuMs.back(), onCpuMs.back() - offCpuMs.back());
    }
    const double read = median(readMs);
    const double both = median(bothMs);
    const double off = median(offMs);
    const double on = median(onMs);
    // These ratios come from the medians of each phase. The next line takes the median of the
    // per-run ratios, which can differ from them.
    std::printf("median: read removed once %.0f ms, removed and copies %.0f ms; delete with "
                "checking %.0f ms, of which checking %.0f ms (%.0f%%); checking / reading once = "
                "%.2f\n",
                read, both, on, on - off, 100.0 * (on - off) / on, (on - off) / read);
    std::printf("median of the runs' ratios: checking / reading once = %.2f; processor time: "
                "reading once %.0f ms, checking %.0f ms\n",
                median(ratios), median(readCpuMs), median(onCpuMs) - median(offCpuMs));
    return 0;
}
