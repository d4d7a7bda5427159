#pragma once

#include "scan/ContentGrouper.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Splits the runs of equal-length files of a scan into groups on the calling
// thread and on worker threads at once, and hands each run's outcome back in
// run order, so that what the caller makes of them (the groups, their order,
// the log and the progress texts) is what one thread would have made.
//
// A file's bytes come from the kernel's cache or the disk one call at a time;
// on a tree of small files nearly all the time is those calls, and a second
// thread makes them while the first waits. Runs are handed out in batches, in
// order, to whichever thread is free: the caller too works on a batch while
// the run it asks for is not done yet, and otherwise waits for it in short
// steps, calling its yield between them.
class RunGrouping {
public:
    // One run: the files [first, last] of the caller's sorted table.
    struct Run {
        qsizetype first = 0;
        qsizetype last = 0;
    };
    struct LoggedError {
        int number = 0;
        QString description;
        QString path;
    };
    // What a run came to.
    struct Outcome {
        // The errors met while the run was read, in the order they were met.
        std::vector<LoggedError> errors;
        // Groups of indices into the run's files, as ContentGrouper::group() gives them.
        std::vector<std::vector<int>> groups;
        // The work was ended before the run was done: its groups are not to be used.
        bool stopped = false;
    };
    // The files of a run, in table order; called on any of the threads.
    using FilesOf = std::function<std::vector<ContentGrouper::File>(const Run&)>;
    // Called on the caller's thread between file reads; false ends the work.
    using YieldFn = std::function<bool()>;

    // `workers` threads besides the caller's (0: the caller does it all).
    RunGrouping(std::vector<Run> runs, FilesOf filesOf, qint32 accuracy, bool zeroByte,
                int workers);
    // Ends the work of the workers and waits for them.
    ~RunGrouping();
    RunGrouping(const RunGrouping&) = delete;
    RunGrouping& operator=(const RunGrouping&) = delete;

    // The worker threads worth starting on this machine.
    static int WorkersForThisMachine();

    // The outcome of run `k`; runs are taken in ascending order, each once.
    // Works on runs itself until run k is done; `yield` is called after each
    // file this thread reads and every few milliseconds while it waits.
    Outcome take(size_t k, const YieldFn& yield);

    const std::vector<Run>& runs() const { return m_runs; }

private:
    struct Batch {
        size_t firstRun = 0;
        size_t endRun = 0;             // one past the last
        std::vector<Outcome> outcomes; // filled while the batch is worked on
        bool done = false;             // guarded by m_mutex
    };
    // One thread's reader: its own open folders, buffers and cache state.
    struct Reader {
        std::unique_ptr<ContentGrouper> grouper;
        std::vector<LoggedError>* errors = nullptr; // of the run being read
        YieldFn yield;
        size_t readAheadFrom = 0; // the first run not yet announced
    };

    void workerLoop(Reader& reader);
    // Claims the next batch not yet claimed; false when none is left.
    bool claim(size_t& batch);
    // Works through batch `b` with `reader`, then marks it done.
    void work(size_t b, Reader& reader);
    // While reads miss the cache, announces the files of the runs after
    // `run` to the kernel, up to a few dozen files ahead.
    void readAhead(size_t run, Reader& reader);
    std::unique_ptr<Reader> makeReader(YieldFn yield);

    const std::vector<Run> m_runs;
    const FilesOf m_filesOf;
    const qint32 m_accuracy;
    const bool m_zeroByte;
    std::vector<Batch> m_batches;
    std::vector<size_t> m_batchOfRun;
    std::atomic<size_t> m_nextBatch{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_batchDone;
    int m_readersAtOnce = 1;
    std::unique_ptr<Reader> m_callerReader;
    // The yield of the take() under way: the caller's reader calls it.
    const YieldFn* m_callerYield = nullptr;
    std::vector<std::unique_ptr<Reader>> m_workerReaders;
    std::vector<std::thread> m_workers;
};
