#include "scan/FolderReadAhead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

// How far the worker lists ahead of the walk: a few dozen folders, and no
// more files than this held in listings not yet taken.
constexpr size_t kFoldersAhead = 64;
constexpr qsizetype kFilesAhead = 200000;
// How long the walk waits for the worker between two yields.
constexpr auto kWaitStep = std::chrono::milliseconds(10);

} // namespace

FolderReadAhead::FolderReadAhead(const FileFilter& filter, bool threaded) {
    m_walker.setFilter(filter);
    m_workerWalker.setFilter(filter);
    if (!threaded)
        return;
    try {
        m_worker = std::thread([this] { workerLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the walk lists every folder.
    }
}

FolderReadAhead::~FolderReadAhead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void FolderReadAhead::append(const QString& path, bool isRoot) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({path, isRoot, false, false, {}});
    }
    m_changed.notify_all();
}

size_t FolderReadAhead::size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void FolderReadAhead::listInto(size_t k, FolderWalker& walker, std::unique_lock<std::mutex>& lock) {
    m_queue[k].claimed = true;
    const QString path = m_queue[k].path;
    const bool isRoot = m_queue[k].isRoot;
    lock.unlock();
    FolderWalker::Listing listing;
    bool listed = true;
    try {
        listing = walker.List(path, isRoot);
    } catch (const std::exception&) {
        listed = false; // out of memory: it is listed again when taken
    }
    lock.lock();
    // The queue may have grown meanwhile: index it afresh.
    Entry& entry = m_queue[k];
    if (listed) {
        m_filesAhead += qsizetype(listing.files.size());
        entry.listing = std::move(listing);
    }
    entry.listed = listed;
    entry.claimed = listed;
    m_changed.notify_all();
}

void FolderReadAhead::workerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_stop || (m_nextToList < m_queue.size() &&
                              m_nextToList < m_taken + kFoldersAhead && m_filesAhead < kFilesAhead);
        });
        if (m_stop)
            return;
        const size_t k = m_nextToList++;
        if (m_queue[k].claimed)
            continue; // the walk got there first
        listInto(k, m_workerWalker, lock);
    }
}

FolderWalker::Listing FolderReadAhead::take(size_t k, const std::function<bool()>& yield) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_taken = k + 1;
    m_changed.notify_all(); // the worker may go further ahead now
    bool yielding = true;
    for (;;) {
        Entry& entry = m_queue[k];
        if (entry.listed)
            break;
        if (!entry.claimed) {
            // Not begun (or given back by the worker): the walk lists it.
            entry.claimed = true;
            const QString path = entry.path;
            const bool isRoot = entry.isRoot;
            lock.unlock();
            return m_walker.List(path, isRoot);
        }
        // The worker is listing it: meanwhile, list a folder further on
        // that nobody has begun.
        const size_t end = std::min(m_queue.size(), k + kFoldersAhead);
        size_t ahead = k + 1;
        while (ahead < end && m_queue[ahead].claimed)
            ++ahead;
        if (ahead < end) {
            listInto(ahead, m_walker, lock);
            continue;
        }
        if (m_changed.wait_for(lock, kWaitStep, [&] { return m_queue[k].listed; }))
            break;
        if (yielding) {
            lock.unlock();
            yielding = yield();
            lock.lock();
        }
    }
    Entry& entry = m_queue[k];
    FolderWalker::Listing listing = std::move(entry.listing);
    entry.listing = {};
    m_filesAhead -= qsizetype(listing.files.size());
    lock.unlock();
    m_changed.notify_all();
    return listing;
}
