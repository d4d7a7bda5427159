#pragma once

#include "scan/FolderWalker.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The queue of a breadth-first walk, whose folders a worker thread lists
// ahead of the walk: on a tree of small files the walk is mostly one stat
// per file, and the worker's run while the walk stores the folders before.
// The walk takes each listing in queue order, so the files, their order and
// the errors are those of one thread. A folder the worker has not begun is
// listed by the walk itself; one it is listing is waited for in short steps,
// with the walk's yield between them.
class FolderReadAhead {
public:
    // `threaded`: list ahead on a worker thread (else the walk lists every folder).
    FolderReadAhead(const FileFilter& filter, bool threaded);
    // Ends the worker's listing and waits for it.
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // Puts a folder at the end of the queue.
    void append(const QString& path, bool isRoot);
    // Folders in the queue, taken or not.
    size_t size();
    // The listing of queue entry `k`; entries are taken in ascending order,
    // each once. `yield` is called every few milliseconds while the walk
    // waits for the worker; when it returns false the wait still ends with
    // the listing (a folder is listed in moments).
    FolderWalker::Listing take(size_t k, const std::function<bool()>& yield);

private:
    struct Entry {
        QString path;
        bool isRoot = false;
        bool claimed = false; // by the worker, or by take()
        bool listed = false;  // by the worker: `listing` is filled
        FolderWalker::Listing listing;
    };

    void workerLoop();
    // Lists entry `k` (not claimed by anyone) with `walker`, the lock
    // released meanwhile, and keeps the listing in the entry.
    void listInto(size_t k, FolderWalker& walker, std::unique_lock<std::mutex>& lock);

    FolderWalker m_walker;       // the walk's own, for folders the worker has not begun
    FolderWalker m_workerWalker; // used by the worker alone
    std::mutex m_mutex;
    std::condition_variable m_changed; // a folder was queued or listed, or the work ends
    std::vector<Entry> m_queue;
    size_t m_taken = 0;         // entries before this one were taken
    size_t m_nextToList = 0;    // the worker's next entry
    qsizetype m_filesAhead = 0; // files listed by the worker and not yet taken
    bool m_stop = false;
    std::thread m_worker;
};
