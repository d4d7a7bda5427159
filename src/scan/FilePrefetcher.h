#pragma once

#include "scan/ContentGrouper.h"

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// Why a file of a set could not be opened or read, kept to be logged later.
struct FileFailure {
    int number = 0; // an errno value; 0: no failure
    QString reason; // empty for a file that has simply gone (not logged)
};

// Descriptors of the folders files were lately opened from, so that a file
// is opened by its name in its folder: the kernel then looks up one name,
// not every folder of the path again (a third of the time spent opening the
// files of a deep tree). Used by one thread at a time.
class FolderHandles {
public:
    FolderHandles();
    ~FolderHandles();
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;

    // Opens `path` with `flags`: by its name in a folder held open when the
    // folder can be held, else by the whole path.
    int open(const QString& path, int flags);

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView v) const { return qHash(v); }
    };
    struct ViewEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    std::unordered_map<QString, int, ViewHash, ViewEqual> m_folders; // folder path, with its "/"
    size_t m_capacity = 0;
};

// Opens `file` read-only, without following a link and without blocking on
// a FIFO, and checks that it is still the regular file of the length (and
// device and inode, when known) that was collected. The descriptor, or -1
// with `failure` set. `folders`, when given, opens it by its name in its folder.
int OpenCollectedFile(const ContentGrouper::File& file, FileFailure& failure,
                      FolderHandles* folders = nullptr);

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
    // Waits until the helper has read as far ahead as it may, or every file.
    void waitForHelper();

private:
    struct Slot {
        std::atomic<qint64> readyTicket{-1}; // the ticket whose bytes the slot holds
        std::vector<char> bytes;
        FileFailure failure;
        bool missedCache = false;
    };
    void work();
    void readInto(const ContentGrouper::File& file, Slot& slot);
    // Puts the helper to sleep until the caller has taken `ticket` or stop is asked.
    void sleepUntilTaken(qint64 ticket);

    const std::vector<ContentGrouper::File> m_files;
    std::vector<Slot> m_slots; // ticket t lives in slot t % size
    FolderHandles m_folders;   // the helper's own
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
    std::condition_variable m_helperRests;
    bool m_resting = false; // the helper sleeps or has ended
    std::thread m_helper;
};
