// Times GroupSimilarPhotos on made-up signatures: random hashes, keys and
// thumbnails for every variant, and one photo in ten a near copy of another
// (as it stands or turned), so that the index, the confirmation and the
// grouping all have work. With --cache, on the signatures of a real
// signature cache instead (for example the one run_similar_bench.py's rescan
// run fills), whose candidate pairs are those of real photos.
// Prints the median of the runs and a checksum of the groups (every member's
// index and distance, in order), so that two builds can be shown to group
// alike.
//   bench_similar_grouping [photos=100000] [runs=5]
//   bench_similar_grouping --cache FILE [runs=5]
// Either may start with --distance N: a looser (or stricter) match than the
// search's own, which puts more pairs near the thumbnail check's limit.
#include "MadeUpSignatures.h"
#include "similar/SimilarSignature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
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

// Every signature a signature cache file holds, in the order of its table.
std::vector<SimilarSignature> signaturesIn(const char* file) {
    std::vector<SimilarSignature> signatures;
    sqlite3* db = nullptr;
    sqlite3_stmt* all = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT signature FROM signatures", -1, &all, nullptr) ==
            SQLITE_OK) {
        while (sqlite3_step(all) == SQLITE_ROW) {
            const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(all, 0)),
                                   sqlite3_column_bytes(all, 0));
            if (std::optional<SimilarSignature> s = SimilarSignature::fromBytes(bytes))
                signatures.push_back(*s);
        }
    }
    sqlite3_finalize(all);
    sqlite3_close(db);
    return signatures;
}

// FNV-1a over each group's members (index and distance) and the group ends.
quint64 checksumOf(const std::vector<SimilarGroup>& groups) {
    quint64 sum = 14695981039346656037ull;
    auto add = [&sum](qint64 value) {
        for (int byte = 0; byte < 8; ++byte) {
            sum ^= quint64(value >> (8 * byte)) & 0xff;
            sum *= 1099511628211ull;
        }
    };
    for (const SimilarGroup& group : groups) {
        for (const SimilarMember& member : group) {
            add(member.index);
            add(member.distance);
        }
        add(-1);
    }
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SimilarSearchOptions options;
    if (argc > 2 && std::strcmp(argv[1], "--distance") == 0) {
        options.maxDistance = std::max(0, atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    const bool fromCache = argc > 2 && std::strcmp(argv[1], "--cache") == 0;
    std::vector<SimilarSignature> signatures;
    int runs = 5;
    int planted = 0;
    if (fromCache) {
        signatures = signaturesIn(argv[2]);
        runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
        if (signatures.size() < 2) {
            std::fprintf(stderr, "%s: no signatures read\n", argv[2]);
            return 1;
        }
    } else {
        const int photos = argc > 1 ? std::max(2, atoi(argv[1])) : 100000;
        runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
        planted = (photos - 1) / 10;
        QRandomGenerator random(20261213);
        signatures.reserve(size_t(photos));
        for (int i = 0; i < photos; ++i) {
            if (i >= 10 && i % 10 == 0)
                signatures.push_back(plantedCopy(signatures[size_t(random.bounded(i))],
                                                 random.bounded(kSimilarVariants), 12, 1, 3,
                                                 random));
            else
                signatures.push_back(randomSignature(random));
        }
    }

    std::vector<qint64> times;
    std::vector<qint64> processorTimes;
    size_t groups = 0;
    size_t grouped = 0;
    quint64 checksum = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qint64 processorBefore = processorMs();
        const std::vector<SimilarGroup> result = GroupSimilarPhotos(signatures, options);
        times.push_back(timer.elapsed());
        processorTimes.push_back(processorMs() - processorBefore);
        groups = result.size();
        checksum = checksumOf(result);
        grouped = 0;
        for (const SimilarGroup& group : result)
            grouped += group.size();
    }
    std::sort(times.begin(), times.end());
    std::sort(processorTimes.begin(), processorTimes.end());
    std::printf("photos %zu  distance %d  groups %zu  photos in groups %zu", signatures.size(),
                options.effectiveMaxDistance(), groups, grouped);
    if (fromCache)
        std::printf("  (signatures of %s)\n", argv[2]);
    else
        std::printf("  near copies made %d\n", planted);
    std::printf("groups checksum %016llx\n", static_cast<unsigned long long>(checksum));
    std::printf("grouping ms: median %lld  min %lld  max %lld  (%d runs)\n",
                static_cast<long long>(times[times.size() / 2]),
                static_cast<long long>(times.front()), static_cast<long long>(times.back()), runs);
    std::printf("processor ms, all threads: median %lld\n",
                static_cast<long long>(processorTimes[processorTimes.size() / 2]));
    return 0;
}
