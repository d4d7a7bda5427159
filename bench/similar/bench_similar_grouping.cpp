// Times GroupSimilarPhotos on made-up signatures: random hashes, keys and
// thumbnails for every variant, and one photo in ten a near copy of another
// (as it stands or turned), so that the index, the confirmation and the
// grouping all have work. Prints the median of the runs.
//   bench_similar_grouping [photos=100000] [runs=5]
#include "MadeUpSignatures.h"
#include "similar/SimilarSignature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Processor time of the whole process, both threads: steadier than the
// clock while other work shares the machine.
qint64 processorMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QRandomGenerator random(20261213);
    std::vector<SimilarSignature> signatures;
    signatures.reserve(size_t(photos));
    for (int i = 0; i < photos; ++i) {
        if (i >= 10 && i % 10 == 0)
            signatures.push_back(plantedCopy(signatures[size_t(random.bounded(i))],
                                             random.bounded(kSimilarVariants), 12, 1, 3, random));
        else
            signatures.push_back(randomSignature(random));
    }

    std::vector<qint64> times;
    std::vector<qint64> processorTimes;
    size_t groups = 0;
    size_t grouped = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qint64 processorBefore = processorMs();
        const std::vector<SimilarGroup> result = GroupSimilarPhotos(signatures, {});
        times.push_back(timer.elapsed());
        processorTimes.push_back(processorMs() - processorBefore);
        groups = result.size();
        grouped = 0;
        for (const SimilarGroup& group : result)
            grouped += group.size();
    }
    std::sort(times.begin(), times.end());
    std::sort(processorTimes.begin(), processorTimes.end());
    std::printf("photos %d  groups %zu  photos in groups %zu  near copies made %d\n", photos,
                groups, grouped, (photos - 1) / 10);
    std::printf("grouping ms: median %lld  min %lld  max %lld  (%d runs)\n",
                static_cast<long long>(times[times.size() / 2]),
                static_cast<long long>(times.front()), static_cast<long long>(times.back()), runs);
    std::printf("processor ms, all threads: median %lld\n",
                static_cast<long long>(processorTimes[processorTimes.size() / 2]));
    return 0;
}
