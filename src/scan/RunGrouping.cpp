#include "scan/RunGrouping.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <sched.h>
#include <system_error>

namespace {

// Files per batch: enough that handing a batch over costs little beside
// reading its files, few enough that the threads stay busy to the end.
constexpr qsizetype kBatchFiles = 64;
// Files of the runs to come announced to the kernel while reads miss the
// cache: enough to keep a disk's queue busy, few enough not to crowd the cache.
constexpr qsizetype kFilesReadAhead = 64;
// How long the caller waits for a worker's batch between two yields.
constexpr auto kWaitStep = std::chrono::milliseconds(10);
// More threads than this only queue at the same kernel locks.
constexpr int kMostWorkers = 3;

} // namespace

RunGrouping::RunGrouping(std::vector<Run> runs, FilesOf filesOf, qint32 accuracy, bool zeroByte,
                         int workers)
    : m_runs(std::move(runs)), m_filesOf(std::move(filesOf)), m_accuracy(accuracy),
      m_zeroByte(zeroByte) {
    m_batchOfRun.resize(m_runs.size());
    for (size_t r = 0; r < m_runs.size();) {
        Batch batch;
        batch.firstRun = r;
        qsizetype files = 0;
        while (r < m_runs.size() && files < kBatchFiles) {
            files += m_runs[r].last - m_runs[r].first + 1;
            m_batchOfRun[r] = m_batches.size();
            ++r;
        }
        batch.endRun = r;
        m_batches.push_back(std::move(batch));
    }
    if (m_batches.size() < 2)
        workers = 0;
    m_readersAtOnce = 1 + std::max(0, workers);
    m_callerReader = makeReader([this] {
        if (!m_stop.load(std::memory_order_relaxed) && m_callerYield && (*m_callerYield)())
            return true;
        m_stop.store(true, std::memory_order_relaxed);
        return false;
    });
    for (int w = 0; w < workers; ++w) {
        m_workerReaders.push_back(
            makeReader([this] { return !m_stop.load(std::memory_order_relaxed); }));
        Reader& reader = *m_workerReaders.back();
        try {
            m_workers.emplace_back([this, &reader] { workerLoop(reader); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the caller does the rest.
            m_workerReaders.pop_back();
            break;
        }
    }
}

RunGrouping::~RunGrouping() {
    m_stop.store(true, std::memory_order_relaxed);
    for (std::thread& t : m_workers)
        t.join();
}

int RunGrouping::WorkersForThisMachine() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    if (cpus <= 0)
        cpus = int(std::thread::hardware_concurrency());
    return std::clamp(cpus - 1, 0, kMostWorkers);
}

std::unique_ptr<RunGrouping::Reader> RunGrouping::makeReader(YieldFn yield) {
    auto reader = std::make_unique<Reader>();
    Reader* r = reader.get();
    reader->yield = std::move(yield);
    reader->grouper = std::make_unique<ContentGrouper>(
        [r](int number, const QString& description, const QString& path) {
            if (r->errors)
                r->errors->push_back({number, description, path});
        },
        [r] { return r->yield(); }, m_readersAtOnce);
    return reader;
}

bool RunGrouping::claim(size_t& batch) {
    batch = m_nextBatch.fetch_add(1, std::memory_order_relaxed);
    return batch < m_batches.size();
}

void RunGrouping::workerLoop(Reader& reader) {
    size_t b = 0;
    while (!m_stop.load(std::memory_order_relaxed) && claim(b))
        work(b, reader);
}

void RunGrouping::work(size_t b, Reader& reader) {
    Batch& batch = m_batches[b];
    std::vector<Outcome> outcomes;
    try {
        outcomes.resize(batch.endRun - batch.firstRun);
    } catch (const std::exception&) {
        // Not even room for the outcomes: the batch is left as stopped.
    }
    for (size_t r = batch.firstRun; r < batch.endRun && !outcomes.empty(); ++r) {
        Outcome& out = outcomes[r - batch.firstRun];
        if (m_stop.load(std::memory_order_relaxed)) {
            out.stopped = true;
            continue;
        }
        reader.errors = &out.errors;
        std::vector<ContentGrouper::File> files;
        try {
            readAhead(r, reader);
            files = m_filesOf(m_runs[r]);
            out.groups = reader.grouper->group(files, m_accuracy, m_zeroByte);
            out.stopped = reader.grouper->stopped();
        } catch (const std::exception& e) {
            // Out of memory or the like: these files stay ungrouped, the scan goes on.
            out.groups.clear();
            try {
                out.errors.push_back({ENOMEM, QString::fromLocal8Bit(e.what()),
                                      files.empty() ? QString() : files.front().path});
            } catch (const std::exception&) {
            }
        }
        reader.errors = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.outcomes = std::move(outcomes);
        batch.done = true;
    }
    m_batchDone.notify_all();
}

void RunGrouping::readAhead(size_t run, Reader& reader) {
    ContentGrouper& grouper = *reader.grouper;
    if (!grouper.readingCold())
        return;
    const qsizetype limit = m_runs[run].last + kFilesReadAhead;
    size_t q = std::max(reader.readAheadFrom, run + 1);
    for (; q < m_runs.size() && m_runs[q].first <= limit; ++q) {
        const std::vector<ContentGrouper::File> files = m_filesOf(m_runs[q]);
        for (size_t f = 0; f < files.size() && m_runs[q].first + qsizetype(f) <= limit; ++f)
            grouper.readAhead(files[f], m_accuracy);
        if (m_runs[q].last > limit)
            break; // the rest of this run is announced later
    }
    reader.readAheadFrom = std::max(reader.readAheadFrom, q);
}

RunGrouping::Outcome RunGrouping::take(size_t k, const YieldFn& yield) {
    m_callerYield = &yield;
    Batch& batch = m_batches[m_batchOfRun[k]];
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!batch.done) {
        lock.unlock();
        size_t c = 0;
        if (claim(c)) {
            work(c, *m_callerReader);
        } else {
            lock.lock();
            if (m_batchDone.wait_for(lock, kWaitStep, [&] { return batch.done; }))
                break;
            lock.unlock();
            // The caller's reader yields as it reads; waiting, it yields here.
            if (!m_stop.load(std::memory_order_relaxed) && !yield())
                m_stop.store(true, std::memory_order_relaxed);
        }
        lock.lock();
    }
    lock.unlock();
    m_callerYield = nullptr;
    Outcome out;
    const size_t at = k - batch.firstRun;
    if (at < batch.outcomes.size())
        out = std::move(batch.outcomes[at]);
    else
        out.stopped = true; // the batch had no room for its outcomes
    if (k + 1 == batch.endRun)
        std::vector<Outcome>().swap(batch.outcomes);
    return out;
}
