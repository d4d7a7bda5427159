/*
 * Signs a list of paths in two phases. First, on the calling thread, it computes a key for every
 * path and looks all of them up in the cache in one batch. The misses then go to a pool of worker
 * threads, which claim jobs through a shared atomic counter. Workers push each outcome onto a
 * mutex-guarded deque and wake the calling thread. Only the calling thread touches the cache,
 * records errors and reports progress. A stop sets an atomic flag that workers check before each
 * new job; the caller joins them and still keeps the signatures they finished.
 */
#include "similar/SimilarPipeline.h"

#include "similar/SignatureCache.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// One worker's outcome. job indexes pending, not the path list; signature is empty when decoding
// failed, and error then holds the decoder's report.
struct Finished {
    qsizetype job = 0;
    std::optional<SimilarSignature> signature;
    SimilarDecodeError error;
};

// Commit the cache's transaction this often, so that a stopped or killed run
// keeps most of its work.
constexpr qsizetype kCommitEvery = 512;

} // namespace

SimilarPipeline::Result SimilarPipeline::run(const QStringList& paths, const Progress& progress,
                                             const std::function<bool()>& shouldStop) {
    Result result;
    const qsizetype total = paths.size();
    result.signatures.resize(size_t(total));
    // With no callback given, an empty std::function means the run is never stopped.
    auto stopNow = [&shouldStop] { return shouldStop && shouldStop(); };

    // The cache first, on this thread: an unchanged library decodes nothing.
    // Every file's key, then the cache read for all of them at once.
    std::vector<std::optional<SignatureKey>> keys(static_cast<size_t>(total));
    for (qsizetype i = 0; i < total; ++i) {
        // Stop is polled only when i is 0, 256, 512 and so on, to keep the key loop cheap; a stop
        // here returns with every signature slot still empty.
        if ((i & 255) == 0 && stopNow()) {
            result.stopped = true;
            return result;
        }
        // A path whose key is empty can still be decoded, but its signature is never stored in the
        // cache.
        keys[size_t(i)] = SignatureKeyOf(paths[i]);
    }
    if (m_cache)
        result.signatures = m_cache->findAll(keys, [&] { return result.stopped = stopNow(); });
    std::vector<qsizetype> pending;
    // pending lists the uncached path indices in order; for example, hits at 0 and 2 of four paths
    // give pending {1, 3} and fromCache 2.
    for (qsizetype i = 0; i < total; ++i) {
        if (result.signatures[size_t(i)])
            ++result.fromCache;
        else
            pending.push_back(i);
    }
    if (result.stopped)
        return result;
    qsizetype done = result.fromCache;
    if (progress)
        progress(done, total);

    const Decoder decoder =
        m_decoder ? m_decoder : Decoder([](const QString& path, SimilarDecodeError* error) {
            return DecodeForSimilarity(path, error);
        });
    // fetch_add hands each job number to exactly one worker; numbers past pending's end make a
    // worker return.
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Finished> finished;

    auto work = [&] {
        for (;;) {
            // Checked only before claiming a job, so a worker finishes the decode it is in before
            // it quits.
            if (stop.load(std::memory_order_relaxed))
                return;
            const qsizetype job = next.fetch_add(1);
            if (job >= qsizetype(pending.size()))
                return;
            Finished f;
            f.job = job;
            if (std::optional<SimilarInput> input =
                    decoder(paths[pending[size_t(job)]], &f.error)) {
                f.signature = ComputeSimilarSignature(*input);
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                finished.push_back(std::move(f));
            }
            // The lock is released before notifying, so the woken collector does not block on the
            // mutex at once.
            ready.notify_one();
        }
    };

    // Uses m_threads, or the core count (at least 1), capped by the job count; for example, 8
    // cores and 3 pending give 3 threads. No workers start when pending is empty.
    const int threads =
        int(qMin<qsizetype>(m_threads > 0 ? m_threads : qMax(1, QThread::idealThreadCount()),
                            qMax<qsizetype>(1, qsizetype(pending.size()))));
    std::vector<std::thread> workers;
    if (!pending.empty())
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(work);

    qsizetype collected = 0;
    qsizetype sinceCommit = 0;
    while (collected < qsizetype(pending.size())) {
        std::deque<Finished> batch;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The 50 ms timeout lets stop be polled even while no decode finishes. Swapping takes
            // the whole queue, so cache writes happen without the mutex held.
            ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return !finished.empty(); });
            batch.swap(finished);
        }
        for (Finished& f : batch) {
            const qsizetype index = pending[size_t(f.job)];
            ++collected;
            ++done;
            if (f.signature) {
                ++result.decoded;
                if (m_cache && keys[size_t(index)]) {
                    m_cache->store(*keys[size_t(index)], *f.signature);
                    // The 512th store since the last commit commits and resets the count.
                    if (++sinceCommit >= kCommitEvery) {
                        m_cache->commit();
                        sinceCommit = 0;
                    }
                }
                result.signatures[size_t(index)] = std::move(f.signature);
            } else {
                // Errors arrive in finishing order, hence the sort at the end.
                result.errors.push_back({index, std::move(f.error)});
            }
        }
        if (progress && !batch.empty())
            progress(done, total);
        if (stopNow()) {
            stop = true;
            result.stopped = true;
            break;
        }
    }
    // Workers must be joined before finished is read below without the lock.
    for (std::thread& w : workers)
        w.join();
    if (result.stopped) {
        // What the workers finished while they were told to stop still counts.
        for (Finished& f : finished) {
            if (f.signature) {
                ++result.decoded;
                const qsizetype index = pending[size_t(f.job)];
                if (m_cache && keys[size_t(index)])
                    m_cache->store(*keys[size_t(index)], *f.signature);
                result.signatures[size_t(index)] = std::move(f.signature);
            }
        }
    }
    if (m_cache)
        m_cache->commit();
    // Sorting by index puts errors in path order; indices are unique, so the unstable sort is
    // enough.
    std::sort(result.errors.begin(), result.errors.end(),
              [](const Error& a, const Error& b) { return a.index < b.index; });
    return result;
}
