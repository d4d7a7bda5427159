#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class FolderHandles;

// Splits a set of equal-length files into groups whose bytes agree at the
// compared positions. The positions are those of the sampled comparison: the
// file compared whole when it is shorter than the accuracy, else `accuracy`
// positions spread over it and then its first `accuracy` bytes.
//
// Reading: while the page cache holds the files and this is the only grouper
// at work, a set's files are mapped and their compared bytes picked or
// compared where they lie, never copied whole (a file that shrinks under its
// mapping fails its read). Otherwise,
// positioned reads of merged spans, never a call per byte. Each position of
// a file is read at most once; the set is split stage by stage and a file
// alone in its bucket is read no further. When reads miss the page cache, a
// file's spans and the next members' are announced to the kernel before they
// are read, so that many reads are in flight instead of one. A set takes
// memory for one range per member (256 KiB at most, less for large sets),
// whatever the length of its files.
class ContentGrouper {
public:
    struct File {
        QString path;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
    };
    // (error number, description, path); numbers are errno values.
    using ErrorSink = std::function<void(int, const QString&, const QString&)>;
    // Called after each file read; false ends the work at once.
    using YieldFn = std::function<bool()>;

    // `groupersAtOnce`: how many groupers work at the same time (on their own
    // threads), sharing the process's descriptors.
    ContentGrouper(ErrorSink errors, YieldFn yield, int groupersAtOnce = 1);
    ~ContentGrouper();

    // The accuracy used for a setting's value (a value out of range still compares bytes).
    static qint32 EffectiveAccuracy(qint32 accuracy);
    // The 1-based positions compared for files of `size` bytes, in compare order.
    static std::vector<qint64> ComparePositions(qint64 size, qint32 accuracy);

    // Groups of indices into `files` (all of one length), each of two files or
    // more, members ascending, groups ordered by their first member. One file
    // reached by two paths (same path, or same device and inode) counts once,
    // at its first place. Empty files all agree, and are grouped only when
    // `zeroByte` is set.
    std::vector<std::vector<int>> group(const std::vector<File>& files, qint32 accuracy,
                                        bool zeroByte);

    bool stopped() const { return m_stopped; }

    // The folders this grouper opens files from (it is used by one thread).
    FolderHandles& folders() { return *m_folders; }

    // While reads miss the page cache, asks the kernel to start reading the
    // bytes `group` reads first from `file` (every position when they are
    // few and scattered), so that a cold disk has the next
    // sets' reads in flight while this one is compared; does nothing while
    // reads find their bytes cached.
    void readAhead(const File& file, qint32 accuracy);
    // True while reads have lately missed the page cache.
    bool readingCold() const { return m_readingCold; }
    // Called with every read's outcome: a miss makes the reads ahead start,
    // a long run of hits ends them.
    void noteCacheMiss(bool missed);

private:
    class SetSplitter; // the work on one set, stage by stage

    ErrorSink m_errors;
    YieldFn m_yield;
    bool m_stopped = false;
    std::unique_ptr<FolderHandles> m_folders;
    bool m_mapFiles = true; // files are mapped while the cache is warm
    int m_coldScore = 0;    // weighed misses less hits, see noteCacheMiss()
    bool m_readingCold = false;
    // Working buffers, kept between sets so that large ones are not
    // allocated afresh for every set.
    std::vector<qint64> m_offsets;
    std::vector<qint64> m_scratch;
    std::vector<char> m_keys;
    std::vector<char> m_buffer;
    std::vector<char> m_repBytes;
};
