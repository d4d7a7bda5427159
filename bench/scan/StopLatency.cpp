// Stop is answered at the scan's yield points: this times the longest stretch
// between two of them in a whole scan of a real tree, which bounds how long a
// Stop click waits (the window runs its events at each yield). It should stay
// under 200 ms at any accuracy, warm or cold (evict the tree first with
// evict.py for the cold figure).
//
// Usage: bench_stop_latency TREE [low|moderate|high|exact]
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "scan/ScanEngine.h"
#include "settings/Accuracy.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>

namespace {

class TimingYield final : public Yield {
public:
    using Clock = std::chrono::steady_clock;
    void operator()() override {
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_calls;
    }
    double longestMs() const {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }
    qint64 calls() const { return m_calls; }

private:
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
    qint64 m_calls = 0;
};

class NoPrompts final : public UserPrompts {
public:
    void information(const QString&, Icon) override {}
    bool askYesNo(const QString&, Icon) override { return false; }
    QString pickFolder(const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_stop_latency TREE [low|moderate|high|exact]\n");
        return 2;
    }
    const std::optional<Accuracy> level =
        AccuracyFromName(args.size() > 2 ? args.at(2) : QStringLiteral("low"));
    if (!level)
        return 2;
    const ScanOptions options{
        .searchFolders = {QDir(args.at(1)).absolutePath() + QLatin1Char('/')},
        .excludeFolders = {},
        .includeFormats = QStringLiteral("*;"),
        .checkSubFolders = true,
        .comparedPositions = ComparedPositions(*level),
        .crashProtection = true,
    };
    ScanData data;
    NullScanProgress progress;
    NoPrompts prompts;
    TimingYield yield;
    ScanEngine engine(data, progress, prompts, yield);
    const auto start = TimingYield::Clock::now();
    engine.RunScan(options);
    const double total =
        std::chrono::duration<double, std::milli>(TimingYield::Clock::now() - start).count();
    const double longest = yield.longestMs();
    std::printf("%s: %lld files, %lld yields in %.0f ms, longest stretch without one %.1f ms "
                "(Stop answered within 200 ms: %s)\n",
                qPrintable(AccuracyName(*level)), static_cast<long long>(data.FileTable.size()),
                static_cast<long long>(yield.calls()), total, longest,
                longest <= 200 ? "yes" : "NO");
    return longest <= 200 ? 0 : 1;
}
