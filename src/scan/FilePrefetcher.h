#pragma once

#include "scan/ContentGrouper.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

// Why a file of a set could not be opened or read, kept to be logged later.
struct FileFailure {
    int number = 0; // an errno value; 0: no failure
    QString reason; // empty for a file that has simply gone (not logged)
};

// Opens `file` read-only, without following a link and without blocking on
// a FIFO, and checks that it is still the regular file of the length (and
// device and inode, when known) that was collected. The descriptor, or -1
// with `failure` set.
int OpenCollectedFile(const ContentGrouper::File& file, FileFailure& failure);

// Reads small files whole on a helper thread, ahead of the grouper that
// compares them: on a tree of tiny files the open, stat, read and close of
// each file cost far more than comparing its bytes, and the second core can
// spend them while the first compares. The grouper asks for the files in the
// order they were given (tickets ascending, some skipped); a file the helper
// has not reached yet is left to the caller to read, so what is compared,
// and the order and text of every error, are those of reading on one thread.
class FilePrefetcher {
public:
    // Files longer than this are not read ahead: they are mapped instead.
    static constexpr qint64 kLargest = 16 * 1024;

    // `files`: the files in the order they will be asked for, each
    // 1 to kLargest bytes long; the helper starts at once.
    explicit FilePrefetcher(std::vector<ContentGrouper::File> files);
    ~FilePrefetcher(); // stops the helper and waits for it (one small read at most)
    FilePrefetcher(const FilePrefetcher&) = delete;
    FilePrefetcher& operator=(const FilePrefetcher&) = delete;

    struct Taken {
        bool read = false;           // false: not read ahead, the caller reads it
        const char* bytes = nullptr; // the whole file when read; valid until the next take()
        FileFailure failure;         // set when the helper could not read it
        bool missedCache = false;    // its bytes were not in the page cache
    };
    // File `ticket` (an index into the files given). Tickets are asked for in
    // ascending order: files before `ticket` are never asked for again.
    Taken take(qint64 ticket);

private:
    struct Slot {
        std::atomic<qint64> readyTicket{-1}; // the ticket whose bytes the slot holds
        std::vector<char> bytes;
        FileFailure failure;
        bool missedCache = false;
    };
    void work();
    void readInto(const ContentGrouper::File& file, Slot& slot) const;
    // Puts the helper to sleep until the caller has taken `ticket` or stop is asked.
    void sleepUntilTaken(qint64 ticket);

    const std::vector<ContentGrouper::File> m_files;
    std::vector<Slot> m_slots; // ticket t lives in slot t % size
    // The next ticket to be read, claimed by whichever thread comes first:
    // the helper for its next read, the caller for a file the helper has not reached.
    std::atomic<qint64> m_next{0};
    // The ticket the caller took last: the slots of those before it are free.
    std::atomic<qint64> m_taken{0};
    // Set while the helper sleeps, to the ticket whose taking wakes it: the
    // caller wakes it only then, not after every file.
    std::atomic<qint64> m_wakeAt{std::numeric_limits<qint64>::max()};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_helperWakes;
    std::thread m_helper;
};
