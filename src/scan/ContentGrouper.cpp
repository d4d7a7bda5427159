#include "scan/ContentGrouper.h"

#include "core/MappedFile.h"
#include "scan/CollectedFile.h"
#include "settings/Accuracy.h"

#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/uio.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// Positions closer than this are read in one call, further apart separately:
// a system call costs about as much as copying this many cached bytes.
constexpr qint64 kMergeGap = 16 * 1024;
constexpr qint64 kMaxSpan = 1 << 20;
// Open files are kept across stages only for small sets.
constexpr size_t kKeepOpenLimit = 64;
// Bytes of stage keys held at once for one set.
constexpr qint64 kKeyBudget = 64LL << 20;
constexpr qint64 kFirstStage = 16;
// The byte ranges of the later stages grow from the first chunk to the largest
// by four times: files that differ early are told apart after little reading,
// and equal files, however long, never take more than this per member. One
// member's range is the work between two yields: small enough that a Stop
// click waits for little even when the machine is busy.
constexpr qint64 kFirstChunk = 64 * 1024;
constexpr qint64 kMaxChunk = 256 * 1024;
// Below this distance between sampled positions a range is read and compared
// whole: comparing a few bytes more costs less than picking out the positions.
constexpr double kDenseStep = 256;
// Ranges read into memory (not mapped) with no more compared positions than
// this are compared by the positions' bytes, however close they lie.
constexpr double kPickedPositions = 1024;
// Up to this many representatives of a range compared whole are told apart
// by where their bytes differ, more by the bytes at every compared position.
constexpr size_t kPairwiseReps = 16;

// Reading ahead on a cold cache: files up to this length are announced whole,
// longer ones by the pages of the positions read first.
constexpr qint64 kPage = 4096;
constexpr qint64 kAnnounceWhole = 256 * 1024;
// Longer files sampled at no more positions than this are announced by the
// pages of all their positions, others by those of the first stage.
constexpr qint32 kAnnounceAllPositions = 256;
// How reads that miss the page cache are weighed against those that find
// their bytes there: reading ahead starts after a few misses close together
// and goes on while more than about one read in kMissWeight misses. (A read
// can miss now and then on a warm cache too: one miss is not enough.)
constexpr int kMissWeight = 16;
constexpr int kColdScore = 4 * kMissWeight;
constexpr int kMaxColdScore = 64 * kMissWeight;
// Members of a bucket announced ahead of the one being read.
constexpr size_t kMembersAhead = 8;

// While reads find their bytes cached, files longer than this are mapped and
// their positions read straight out of the page cache: no copy of the spans
// around them, no call per span. Shorter files cost less read in one call
// than mapped and unmapped.
constexpr qint64 kMapAbove = 16 * 1024;
// A set is mapped when all its members' mappings together take no more
// address space than this: they stay mapped from stage to stage (a mapping
// holds no descriptor). Larger sets are read as on a cold cache.
constexpr qint64 kMapBudget = 128LL << 20;
// Positions further apart than this are read one by one even while the cache
// is warm: a fault on a mapped page costs more than a read of one byte.
constexpr double kMapStep = 16 * 1024;
// A mapped file longer than this gives back each range's pages once the
// range is compared, so that its resident memory stays that of one range.
constexpr qint64 kDropPagesAbove = 16 << 20;

struct Span {
    qint64 offset; // 0-based, in the file
    qint64 length;
    size_t first; // the stage's offsets [first, end) lie in this span
    size_t end;
};

void buildSpans(const qint64* offs, size_t n, std::vector<Span>& spans, qint64 mergeGap) {
    spans.clear();
    for (size_t i = 0; i < n; ++i) {
        const qint64 off = offs[i];
        if (!spans.empty()) {
            Span& s = spans.back();
            const qint64 end = s.offset + s.length;
            if (off - end <= mergeGap && off + 1 - s.offset <= kMaxSpan) {
                s.length = off + 1 - s.offset;
                s.end = i + 1;
                continue;
            }
        }
        spans.push_back({off, 1, i, i + 1});
    }
}

// Asks the kernel to start reading the pages that hold the spans (ascending),
// without waiting for them: the reads that follow find them on their way.
void announceSpans(int fd, const std::vector<Span>& spans) {
    qint64 runStart = 0;
    qint64 runEnd = -1;
    for (const Span& sp : spans) {
        const qint64 start = sp.offset / kPage * kPage;
        const qint64 end = (sp.offset + sp.length + kPage - 1) / kPage * kPage;
        if (start <= runEnd) {
            runEnd = std::max(runEnd, end);
            continue;
        }
        if (runEnd > runStart)
            ::posix_fadvise(fd, off_t(runStart), off_t(runEnd - runStart), POSIX_FADV_WILLNEED);
        runStart = start;
        runEnd = end;
    }
    if (runEnd > runStart)
        ::posix_fadvise(fd, off_t(runStart), off_t(runEnd - runStart), POSIX_FADV_WILLNEED);
}

// Sampled position k (1-based) of a file of `size` bytes: Int(size / count * k)
// in double precision, kept within 1 to size. The product is positive, so
// truncation is Int().
inline qint64 sampledPosition(double step, qint64 k, qint64 size) {
    return std::clamp<qint64>(qint64(step * double(k)), 1, size);
}

// True when every byte of a file of `size` bytes is compared: Exact, or a
// file shorter than the accuracy's count.
inline bool comparesEveryByte(qint64 size, qint32 accuracy) {
    return accuracy == kEveryByte || qint64(accuracy) > size;
}

// The compared offsets (0-based) in [a, b), ascending and distinct.
void rangeOffsets(qint64 size, qint32 accuracy, qint64 a, qint64 b, std::vector<qint64>& out) {
    out.clear();
    if (comparesEveryByte(size, accuracy)) {
        for (qint64 p = a; p < b; ++p)
            out.push_back(p);
        return;
    }
    // The sampled positions and the leading ones are each ascending: merge them.
    const double step = double(size) / double(accuracy);
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    qint64 k = std::max<qint64>(1, qint64(double(a) / step) - 1);
    while (k <= accuracy && sampledPosition(step, k, size) - 1 < a)
        ++k;
    qint64 q = a + 1;
    const qint64 qEnd = std::min<qint64>(accuracy, b);
    out.reserve(size_t(std::max<qint64>(0, qEnd - q + 1)) + size_t(double(b - a) / step) + 2);
    qint64 last = -1;
    for (;;) {
        qint64 sa = none;
        if (k <= accuracy) {
            sa = sampledPosition(step, k, size) - 1;
            if (sa >= b)
                sa = none;
        }
        const qint64 sb = q <= qEnd ? q - 1 : none;
        if (sa == none && sb == none)
            break;
        qint64 v;
        if (sa <= sb) {
            v = sa;
            ++k;
        } else {
            v = sb;
            ++q;
        }
        if (v != last) {
            out.push_back(v);
            last = v;
        }
    }
}

// The first compared offset (0-based) at or after `from`, or -1 when none is left.
qint64 nextComparedOffset(qint64 size, qint32 accuracy, qint64 from) {
    if (from >= size)
        return -1;
    if (comparesEveryByte(size, accuracy) || from < qint64(accuracy))
        return from; // every byte, or the leading ones
    const double step = double(size) / double(accuracy);
    qint64 k = std::max<qint64>(1, qint64(double(from) / step) - 1);
    while (k <= accuracy && sampledPosition(step, k, size) - 1 < from)
        ++k;
    return k <= accuracy ? sampledPosition(step, k, size) - 1 : -1;
}

// True when offset `off` (0-based) of a file of `size` bytes is compared.
bool isComparedOffset(qint64 size, qint32 accuracy, qint64 off) {
    if (comparesEveryByte(size, accuracy) || off < qint64(accuracy))
        return true;
    // Int(step * k) = off + 1 for k near (off + 1) / step, rounding allowed for.
    const double step = double(size) / double(accuracy);
    const qint64 k0 = qint64(double(off + 1) / step);
    for (qint64 k = std::max<qint64>(1, k0 - 1); k <= std::min<qint64>(accuracy, k0 + 2); ++k) {
        if (sampledPosition(step, k, size) - 1 == off)
            return true;
    }
    return false;
}

// A few offsets spread over the whole file, ascending and distinct.
std::vector<qint64> firstStageOffsets(qint64 size, qint32 accuracy) {
    std::vector<qint64> out;
    const bool whole = comparesEveryByte(size, accuracy);
    const qint64 count = whole ? size : qint64(accuracy);
    const qint64 n = std::min(kFirstStage, count);
    const double step = double(size) / double(accuracy);
    for (qint64 s = 0; s < n; ++s) {
        const qint64 k = 1 + count * s / n;
        out.push_back((whole ? k : sampledPosition(step, k, size)) - 1);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString errText(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

// Owns an open file descriptor: it is closed on every way out, a thrown
// exception and an early end included.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// One file of the set being split. Its descriptor is its own: kept open
// across stages for small sets, closed by close() or when the member goes.
class MemberFile {
public:
    // `scattered`: its compared positions lie more than a page apart, so the
    // kernel's readahead after each read would only fetch bytes never compared.
    MemberFile(const ContentGrouper::File& file, int index, bool scattered, FolderHandles& folders)
        : m_file(&file), m_index(index), m_scattered(scattered), m_folders(&folders) {}

    int index() const { return m_index; }
    const QString& path() const { return m_file->path; }
    bool mapped() const { return m_map.isMapped(); }
    // The mapped bytes, read only through the guarded functions.
    const char* mappedData() const { return m_map.data(); }
    void dropPages(qint64 offset, qint64 n) const {
        if (m_file->size > kDropPagesAbove)
            m_map.dropPages(offset, n);
    }

    // Opens the file when it is closed and maps it; a file the kernel will not
    // map, or whose pages are not cached, stays open to be read by readSpans(). Whether the pages
    // of `probe` are cached tells `grouper` whether the disk is being read. False when the file
    // cannot be opened (logged when worth it).
    bool openMapped(const ContentGrouper::ErrorSink& errors, ContentGrouper& grouper,
                    const std::vector<qint64>& probe) {
        if (m_map.isMapped() || m_handle.isOpen())
            return true;
        if (!open(errors, false))
            return false;
        MappedFile map(m_handle.get(), m_file->size);
        if (!map.isMapped())
            return true;
        // A file the cache does not hold is read by calls that can be
        // announced ahead: a fault on a mapping waits for one page at a time.
        const bool missed = !map.pagesCached(probe.data(), probe.size());
        grouper.noteCacheMiss(missed);
        if (missed) {
            if (m_scattered)
                ::posix_fadvise(m_handle.get(), 0, 0, POSIX_FADV_RANDOM);
            return true;
        }
        if (m_scattered)
            map.adviseAccess(false);
        m_map = std::move(map);
        m_handle.reset(); // the mapping keeps the file
        return true;
    }

    // Reads `spans` one after another into `dest`, opening the file first
    // when it is closed. False on any failure; failures worth logging go to
    // `errors`. The first read tells `grouper` whether the page cache held
    // its bytes; while it does not, all the spans are announced first.
    bool readSpans(const std::vector<Span>& spans, char* dest,
                   const ContentGrouper::ErrorSink& errors, ContentGrouper& grouper) {
        if (!m_handle.isOpen() && !open(errors))
            return false;
        if (grouper.readingCold() && spans.size() > 1)
            announceSpans(m_handle.get(), spans);
        bool first = true;
        qint64 at = 0;
        for (const Span& s : spans) {
            qint64 got = 0;
            while (got < s.length) {
                char* to = dest + at + got;
                const size_t want = size_t(s.length - got);
                const off_t from = off_t(s.offset + got);
                ssize_t r = -1;
                if (first) {
                    // Only what is cached: a miss means the disk is being read.
                    first = false;
                    iovec v{to, want};
                    r = ::preadv2(m_handle.get(), &v, 1, from, RWF_NOWAIT);
                    const bool unsupported = r < 0 && errno != EAGAIN;
                    grouper.noteCacheMiss((r < 0 && errno == EAGAIN) ||
                                          (r > 0 && size_t(r) < want));
                    if (r < 0 && !unsupported)
                        continue; // read it the ordinary way
                    if (r < 0)
                        r = ::pread(m_handle.get(), to, want, from);
                } else {
                    r = ::pread(m_handle.get(), to, want, from);
                }
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0) {
                    // A read past the end is a failure, never a zero byte.
                    const int e = r < 0 ? errno : EIO;
                    errors(e, r < 0 ? errText(e) : QStringLiteral("The file ended early"),
                           m_file->path);
                    return false;
                }
                got += r;
            }
            at += s.length;
        }
        return true;
    }

    // Announces `spans` to the kernel ahead of their reading, opening the
    // file when it is closed (a failure is left for the read to report). A
    // mapped file was cached when it was mapped: nothing to announce.
    void announce(const std::vector<Span>& spans) {
        if (m_map.isMapped())
            return;
        if (!m_handle.isOpen() && !open([](int, const QString&, const QString&) {}))
            return;
        announceSpans(m_handle.get(), spans);
    }

    void close() {
        m_handle.reset();
        m_map = MappedFile();
    }

private:
    // Opens the file, and checks that it is still the one collected.
    // `forReads`: it is read by calls on the descriptor (else it is mapped).
    bool open(const ContentGrouper::ErrorSink& errors, bool forReads = true) {
        FileFailure failure;
        FileHandle file(OpenCollectedFile(*m_file, failure, m_folders));
        if (!file.isOpen()) {
            if (!failure.reason.isEmpty())
                errors(failure.number, failure.reason, m_file->path);
            return false;
        }
        if (m_scattered && forReads)
            ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
        m_handle = std::move(file);
        return true;
    }

    const ContentGrouper::File* m_file;
    int m_index; // into the caller's files
    bool m_scattered;
    FolderHandles* m_folders;
    FileHandle m_handle;
    MappedFile m_map;
};

// One stage of the split: the first looks at a few positions spread over the
// whole file; each later one at the compared positions in the range [a, b).
struct Stage {
    bool first;
    qint64 a, b;
};

// The ranges of the stages after the first, made one at a time when the stage
// before is done: read front to back in chunks that grow four times from
// stage to stage, each starting at the next compared position, so that no
// range is empty and none is made in vain.
class RangeSequence {
public:
    RangeSequence(qint64 size, qint32 accuracy, size_t memberCount)
        : m_size(size), m_accuracy(accuracy), m_chunkCap(ChunkCap(memberCount)) {}

    // The longest range for a set of `memberCount` files: small enough that a
    // copy per member fits the budget, however many identical files share the length.
    static qint64 ChunkCap(size_t memberCount) {
        return std::clamp<qint64>(kKeyBudget / qint64(memberCount), 256, kMaxChunk);
    }
    // The length of the first range.
    static qint64 FirstChunk(size_t memberCount) {
        return std::min(kFirstChunk, ChunkCap(memberCount));
    }

    // The next stage; false when no compared position is left.
    bool next(Stage& stage) {
        const qint64 a = nextComparedOffset(m_size, m_accuracy, m_rangeStart);
        if (a < 0)
            return false;
        stage = {false, a, std::min(m_size, a + std::min(m_chunk, m_chunkCap))};
        m_rangeStart = stage.b;
        m_chunk = std::min(m_chunk * 4, kMaxChunk);
        return true;
    }

private:
    const qint64 m_size;
    const qint32 m_accuracy;
    const qint64 m_chunkCap;
    qint64 m_chunk = kFirstChunk;
    qint64 m_rangeStart = 0;
};

// The files of `files` to compare: one file met through two paths is kept
// once, at its first place. When every file's device and inode are known
// they alone tell the files apart (one path names one file), sorted rather
// than each path set into a tree.
std::vector<int> distinctFiles(const std::vector<ContentGrouper::File>& files) {
    std::vector<int> distinct;
    const bool allKnown =
        std::all_of(files.begin(), files.end(),
                    [](const ContentGrouper::File& f) { return f.device != 0 || f.inode != 0; });
    if (allKnown) {
        std::vector<int> order(files.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const ContentGrouper::File& x = files[size_t(a)];
            const ContentGrouper::File& y = files[size_t(b)];
            return std::tie(x.device, x.inode, a) < std::tie(y.device, y.inode, b);
        });
        std::vector<char> repeat(files.size(), 0);
        for (size_t k = 1; k < order.size(); ++k) {
            const ContentGrouper::File& x = files[size_t(order[k - 1])];
            const ContentGrouper::File& y = files[size_t(order[k])];
            if (x.device == y.device && x.inode == y.inode)
                repeat[size_t(order[k])] = 1;
        }
        for (int i = 0; i < int(files.size()); ++i) {
            if (!repeat[size_t(i)])
                distinct.push_back(i);
        }
        return distinct;
    }
    std::set<std::pair<quint64, quint64>> ids;
    std::set<QString> paths;
    for (int i = 0; i < int(files.size()); ++i) {
        const ContentGrouper::File& f = files[size_t(i)];
        if (!paths.insert(f.path).second)
            continue;
        if ((f.device != 0 || f.inode != 0) && !ids.insert({f.device, f.inode}).second)
            continue;
        distinct.push_back(i);
    }
    return distinct;
}

} // namespace

// One set of equal-length files split stage by stage into buckets of members
// whose bytes agree so far. A member alone in its bucket is read no further.
class ContentGrouper::SetSplitter {
public:
    SetSplitter(ContentGrouper& grouper, const std::vector<File>& files,
                const std::vector<int>& distinct, qint32 accuracy);

    // Groups of indices into the caller's files that agree at every compared
    // position, or none when the work was stopped.
    std::vector<std::vector<int>> run();

private:
    using Bucket = std::vector<size_t>; // indices into m_members, ascending
    // Members with equal bytes in this stage share a representative.
    struct Rep {
        quint64 hash;
        const char* bytes;           // a member's bytes: its slot, or its mapped range
        std::vector<size_t> members; // indices into m_members
    };

    // Works out what the stage reads; false when it compares nothing.
    bool planStage(const Stage& stage);
    // The stage's compared offsets, ascending, less those of the first stage;
    // made on first use, since a dense range often needs none.
    const std::vector<qint64>& offsets();
    // Picks the positions' bytes out of bytes read for the stage's spans.
    void gather(const char* bytes, char* key);
    // Runs the planned stage over every bucket; the buckets of two members
    // or more that it leaves.
    std::vector<Bucket> splitBuckets(const std::vector<Bucket>& buckets);
    // Reads each member of the bucket and sorts it under a representative;
    // false when the work was stopped.
    bool findRepresentatives(const Bucket& bucket, std::vector<Rep>& reps);
    // Reads member `mi` for the stage: its compared bytes, picked into `slot`
    // or left in place in its mapping; null when it could not be read.
    const char* readMember(size_t mi, char* slot);
    // Whether `bytes` of the member being sorted equal those of `rep`. A
    // representative whose file no longer reads gives its place to its next
    // member, or is emptied; false with `failed` set when the member's own
    // bytes no longer read.
    bool sameBytes(Rep& rep, const char* bytes, bool& failed);
    // Drops a member whose file no longer reads, saying why.
    void dropUnreadable(size_t mi);
    // Whether two members' bytes of a range compared whole agree at every
    // compared position; false with `failed` set when either no longer reads.
    bool agreeAtComparedPositions(const char* a, const char* b, bool& failed) const;
    // Representatives with equal keys make the new buckets; a member alone
    // in its bucket is closed.
    void sortIntoBuckets(std::vector<Rep>& reps, std::vector<Bucket>& next);

    ContentGrouper& m_grouper;
    const qint64 m_size;
    const qint32 m_accuracy;
    const bool m_whole; // shorter than the accuracy: every byte is compared
    const double m_step;
    const std::vector<qint64> m_firstOffsets;
    std::vector<MemberFile> m_members;
    const bool m_keepOpen;
    // Members are mapped and read in place: set while the cache is warm.
    const bool m_map;
    std::vector<qint64> m_probe;        // offsets whose pages tell a cold cache from a warm one
    std::vector<const char*> m_bytesOf; // each member's bytes in the stage under way
    RangeSequence m_ranges;

    // The stage under way.
    Stage m_stage{true, 0, 0};
    bool m_allCompared = false; // every byte of the range is a compared position
    // Positions so close that the range is read and compared whole first, and
    // positions are picked out only where the bytes differ.
    bool m_dense = false;
    bool m_haveOffsets = false;
    std::vector<Span> m_spans;
    qint64 m_total = 0; // bytes read per member
    size_t m_len = 0;   // positions compared
    size_t m_width = 0; // bytes compared first: the whole range when dense, else the positions
    std::vector<size_t> m_order;
};

ContentGrouper::SetSplitter::SetSplitter(ContentGrouper& grouper, const std::vector<File>& files,
                                         const std::vector<int>& distinct, qint32 accuracy)
    : m_grouper(grouper), m_size(files[size_t(distinct.front())].size), m_accuracy(accuracy),
      m_whole(comparesEveryByte(m_size, accuracy)), m_step(double(m_size) / double(accuracy)),
      // A file that fits in the first range is read whole in one request:
      // a few positions first would only open and read it twice.
      m_firstOffsets(m_size <= RangeSequence::FirstChunk(distinct.size())
                         ? std::vector<qint64>{}
                         : firstStageOffsets(m_size, accuracy)),
      m_keepOpen(distinct.size() <= kKeepOpenLimit),
      m_map(grouper.m_mapFiles && !grouper.readingCold() && m_size > kMapAbove &&
            (comparesEveryByte(m_size, accuracy) || m_step <= kMapStep) &&
            m_size <= kMapBudget / qint64(distinct.size())),
      m_ranges(m_size, accuracy, distinct.size()) {
    // One page tells a cold cache from a warm one: asking about the pages
    // of every position costs more than the reads it would save.
    if (m_map)
        m_probe = {m_firstOffsets.empty() ? 0 : m_firstOffsets[m_firstOffsets.size() / 2]};
    m_bytesOf.resize(distinct.size());
    m_members.reserve(distinct.size());
    for (int i : distinct)
        m_members.emplace_back(files[size_t(i)], i, !m_whole && m_step > double(kPage),
                               grouper.folders());
}

std::vector<std::vector<int>> ContentGrouper::SetSplitter::run() {
    std::vector<Bucket> buckets(1);
    for (size_t i = 0; i < m_members.size(); ++i)
        buckets[0].push_back(i);
    Stage stage{true, 0, 0};
    bool more = !m_firstOffsets.empty() || m_ranges.next(stage);
    while (more && !buckets.empty() && !m_grouper.m_stopped) {
        if (planStage(stage))
            buckets = splitBuckets(buckets);
        more = m_ranges.next(stage);
    }

    for (MemberFile& m : m_members)
        m.close();
    std::vector<std::vector<int>> groups;
    if (m_grouper.m_stopped)
        return groups;
    for (const Bucket& bucket : buckets) {
        std::vector<int> g;
        for (size_t mi : bucket)
            g.push_back(m_members[mi].index());
        groups.push_back(std::move(g));
    }
    return groups;
}

bool ContentGrouper::SetSplitter::planStage(const Stage& stage) {
    m_stage = stage;
    m_allCompared = !stage.first && (m_whole || stage.b <= qint64(m_accuracy));
    // A range read into memory with few compared positions in it is told
    // apart by those positions alone: picking them out costs less than
    // hashing and comparing the whole range, however close they lie.
    const double positions =
        double(std::max<qint64>(0, std::min<qint64>(m_accuracy, stage.b) - stage.a)) +
        double(stage.b - stage.a) / m_step;
    m_dense = !stage.first &&
              (m_allCompared || (m_step <= kDenseStep && (m_map || positions > kPickedPositions)));
    m_haveOffsets = false;
    m_total = 0;
    m_len = 0;
    m_spans.clear();
    if (m_dense) {
        for (qint64 at = stage.a; at < stage.b; at += kMaxSpan) {
            const qint64 n = std::min(kMaxSpan, stage.b - at);
            m_spans.push_back({at, n, 0, 0});
        }
        m_total = stage.b - stage.a;
    } else {
        const std::vector<qint64>& offs = offsets();
        m_len = offs.size();
        if (m_len == 0)
            return false;
        // Spans wide enough to save calls, as long as a copy of them per
        // member fits the budget; else the bytes one by one.
        const qint64 perFile =
            std::max<qint64>(qint64(m_len), kKeyBudget / qint64(m_members.size()));
        buildSpans(offs.data(), m_len, m_spans, kMergeGap);
        for (const Span& sp : m_spans)
            m_total += sp.length;
        // The first stage reads its few bytes one by one unless they lie
        // within a small file: most sets end there.
        if (stage.first && m_total > kMergeGap) {
            buildSpans(offs.data(), m_len, m_spans, 0);
            m_total = qint64(m_len);
        }
        if (m_total > perFile) {
            buildSpans(offs.data(), m_len, m_spans, 0);
            m_total = qint64(m_len);
        }
    }
    m_width = m_dense ? size_t(m_total) : m_len;
    return true;
}

const std::vector<qint64>& ContentGrouper::SetSplitter::offsets() {
    std::vector<qint64>& offsets = m_grouper.m_offsets;
    if (m_haveOffsets)
        return offsets;
    m_haveOffsets = true;
    if (m_stage.first) {
        offsets = m_firstOffsets;
    } else {
        std::vector<qint64>& scratch = m_grouper.m_scratch;
        rangeOffsets(m_size, m_accuracy, m_stage.a, m_stage.b, scratch);
        offsets.clear();
        // Bytes already compared in the first stage are not read again.
        std::set_difference(scratch.begin(), scratch.end(), m_firstOffsets.begin(),
                            m_firstOffsets.end(), std::back_inserter(offsets));
    }
    return offsets;
}

void ContentGrouper::SetSplitter::gather(const char* bytes, char* key) {
    const std::vector<qint64>& offs = offsets();
    if (m_dense) {
        for (size_t o = 0; o < offs.size(); ++o)
            key[o] = bytes[offs[o] - m_stage.a];
        return;
    }
    qint64 at = 0;
    for (const Span& sp : m_spans) {
        const size_t n = sp.end - sp.first;
        if (qint64(n) == sp.length) {
            std::memcpy(key + sp.first, bytes + at, n);
        } else {
            for (size_t o = sp.first; o < sp.end; ++o)
                key[o] = bytes[at + (offs[o] - sp.offset)];
        }
        at += sp.length;
    }
}

auto ContentGrouper::SetSplitter::splitBuckets(const std::vector<Bucket>& buckets)
    -> std::vector<Bucket> {
    std::vector<Bucket> next;
    for (const Bucket& bucket : buckets) {
        std::vector<Rep> reps;
        if (!findRepresentatives(bucket, reps))
            break;
        sortIntoBuckets(reps, next);
        if (m_map && m_dense) {
            for (size_t mi : bucket)
                m_members[mi].dropPages(m_stage.a, m_stage.b - m_stage.a);
        }
    }
    return next;
}

const char* ContentGrouper::SetSplitter::readMember(size_t mi, char* slot) {
    MemberFile& m = m_members[mi];
    ContentGrouper& g = m_grouper;
    if (m_map && !m.openMapped(g.m_errors, g, m_probe))
        return nullptr;
    if (m.mapped()) {
        if (m_dense)
            return m.mappedData() + m_stage.a;
        const std::vector<qint64>& offs = offsets();
        if (GuardedGather(m.mappedData(), offs.data(), offs.size(), slot))
            return slot;
        dropUnreadable(mi);
        return nullptr;
    }
    std::vector<char>& buffer = g.m_buffer;
    if (!m.readSpans(m_spans, m_dense ? slot : buffer.data(), g.m_errors, g))
        return nullptr;
    if (!m_dense)
        gather(buffer.data(), slot);
    return slot;
}

bool ContentGrouper::SetSplitter::agreeAtComparedPositions(const char* a, const char* b,
                                                           bool& failed) const {
    for (size_t from = 0; from < m_width;) {
        size_t at = 0;
        if (!GuardedMismatch(a + from, b + from, m_width - from, at)) {
            failed = true;
            return false;
        }
        at += from;
        if (at >= m_width)
            return true;
        if (isComparedOffset(m_size, m_accuracy, m_stage.a + qint64(at)))
            return false;
        from = at + 1;
    }
    return true;
}

void ContentGrouper::SetSplitter::dropUnreadable(size_t mi) {
    m_members[mi].close();
    m_grouper.m_errors(EIO, QStringLiteral("The file ended early"), m_members[mi].path());
}

bool ContentGrouper::SetSplitter::sameBytes(Rep& rep, const char* bytes, bool& failed) {
    if (!m_map)
        return std::memcmp(rep.bytes, bytes, m_width) == 0;
    while (!rep.members.empty()) {
        bool equal = false;
        if (GuardedEqual(rep.bytes, bytes, m_width, equal))
            return equal;
        // One of the two files shrank under its mapping: which?
        size_t hash = 0;
        if (!GuardedHash(bytes, m_width, hash)) {
            failed = true;
            return false;
        }
        dropUnreadable(rep.members.front());
        rep.members.erase(rep.members.begin());
        if (!rep.members.empty())
            rep.bytes = m_bytesOf[rep.members.front()];
    }
    return false;
}

bool ContentGrouper::SetSplitter::findRepresentatives(const Bucket& bucket,
                                                      std::vector<Rep>& reps) {
    std::vector<char>& repBytes = m_grouper.m_repBytes;
    // One slot per member: the bytes are read (or picked) straight into it,
    // and a representative's bytes stay where they are. Mapped bytes compared
    // whole are not copied at all.
    repBytes.resize(bucket.size() * m_width);
    if (!m_dense || !m_map)
        m_grouper.m_buffer.resize(size_t(m_total));
    // Small sets compare directly; large ones go by a hash first, through an
    // index, so that thousands of different files of one length do not each
    // meet every representative before them.
    const bool hashed = bucket.size() > 8;
    std::unordered_map<quint64, std::vector<size_t>> repsByHash;
    size_t announced = 0; // members of the bucket announced to the kernel
    for (size_t j = 0; j < bucket.size(); ++j) {
        const size_t mi = bucket[j];
        MemberFile& m = m_members[mi];
        if (m_grouper.readingCold()) {
            for (announced = std::max(announced, j + 1);
                 announced < bucket.size() && announced <= j + kMembersAhead; ++announced)
                m_members[bucket[announced]].announce(m_spans);
        }
        const char* bytes = readMember(mi, repBytes.data() + j * m_width);
        if (!m_keepOpen && !m.mapped())
            m.close();
        if (!bytes)
            m.close();
        m_bytesOf[mi] = bytes;
        size_t h = 0;
        if (bytes && hashed && !m_map)
            h = size_t(BytesHash(bytes, m_width)); // read into memory: no guard needed
        else if (bytes && hashed && !GuardedHash(bytes, m_width, h)) {
            dropUnreadable(mi);
            bytes = nullptr;
        }
        if (bytes) {
            bool failed = false;
            Rep* joined = nullptr;
            if (hashed) {
                std::vector<size_t>& candidates = repsByHash[h];
                for (size_t ri : candidates) {
                    if (sameBytes(reps[ri], bytes, failed) || failed) {
                        joined = &reps[ri];
                        break;
                    }
                }
                if (!joined)
                    candidates.push_back(reps.size());
            } else {
                for (Rep& r : reps) {
                    if (sameBytes(r, bytes, failed) || failed) {
                        joined = &r;
                        break;
                    }
                }
            }
            if (failed)
                dropUnreadable(mi);
            else if (joined)
                joined->members.push_back(mi);
            else
                reps.push_back({h, bytes, {mi}});
        }
        if (!m_grouper.m_yield()) {
            m_grouper.m_stopped = true;
            return false;
        }
    }
    return true;
}

void ContentGrouper::SetSplitter::sortIntoBuckets(std::vector<Rep>& reps,
                                                  std::vector<Bucket>& next) {
    auto settle = [&](Bucket&& nb) {
        if (nb.size() >= 2) {
            std::sort(nb.begin(), nb.end());
            next.push_back(std::move(nb));
        } else if (nb.size() == 1) {
            m_members[nb.front()].close(); // alone: read no further
        }
    };
    // Every byte of the range compared: representatives differ from each
    // other, and each makes its own bucket.
    if (m_allCompared) {
        for (Rep& r : reps)
            settle(std::move(r.members));
        return;
    }
    // Representatives whose bytes differ may still agree at every position.
    // A few are compared where their bytes differ, pair by pair.
    if (m_dense && reps.size() > 1 && reps.size() <= kPairwiseReps) {
        std::vector<size_t> heads;
        std::vector<Bucket> classes;
        bool failed = false;
        for (size_t r = 0; r < reps.size() && !failed; ++r) {
            if (reps[r].members.empty())
                continue;
            size_t c = 0;
            while (c < heads.size() &&
                   !agreeAtComparedPositions(reps[heads[c]].bytes, reps[r].bytes, failed) &&
                   !failed)
                ++c;
            if (c == heads.size()) {
                heads.push_back(r);
                classes.emplace_back();
            }
            classes[c].insert(classes[c].end(), reps[r].members.begin(), reps[r].members.end());
        }
        if (!failed) {
            for (Bucket& nb : classes)
                settle(std::move(nb));
            return;
        }
        // A file shrank under its mapping: the positions' bytes below find which.
    }
    // Many: compare them by the positions' bytes.
    size_t keyLen = m_width;
    std::vector<const char*> keyOf(reps.size());
    for (size_t r = 0; r < reps.size(); ++r)
        keyOf[r] = reps[r].bytes;
    if (m_dense && reps.size() > 1) {
        const std::vector<qint64>& offs = offsets();
        keyLen = offs.size();
        std::vector<char>& posKeys = m_grouper.m_keys;
        posKeys.resize(reps.size() * keyLen);
        for (size_t r = 0; r < reps.size(); ++r) {
            Rep& rep = reps[r];
            keyOf[r] = posKeys.data() + r * keyLen;
            if (!m_map) {
                gather(rep.bytes, posKeys.data() + r * keyLen);
                continue;
            }
            // A representative whose file shrank under its mapping gives its
            // place to the next member.
            while (!rep.members.empty() && !GuardedGather(rep.bytes, offs.data(), keyLen,
                                                          posKeys.data() + r * keyLen, m_stage.a)) {
                dropUnreadable(rep.members.front());
                rep.members.erase(rep.members.begin());
                if (!rep.members.empty())
                    rep.bytes = m_bytesOf[rep.members.front()];
            }
        }
    }
    m_order.clear();
    for (size_t r = 0; r < reps.size(); ++r)
        m_order.push_back(r);
    std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
        return std::memcmp(keyOf[a], keyOf[b], keyLen) < 0;
    });
    // Equal keys form the new buckets; members stay in table order.
    for (size_t a = 0; a < m_order.size();) {
        size_t b = a + 1;
        while (b < m_order.size() && std::memcmp(keyOf[m_order[a]], keyOf[m_order[b]], keyLen) == 0)
            ++b;
        Bucket nb;
        for (size_t k = a; k < b; ++k) {
            const std::vector<size_t>& ms = reps[m_order[k]].members;
            nb.insert(nb.end(), ms.begin(), ms.end());
        }
        settle(std::move(nb));
        a = b;
    }
}

ContentGrouper::ContentGrouper(ErrorSink errors, YieldFn yield, int groupersAtOnce)
    : m_errors(std::move(errors)), m_yield(std::move(yield)),
      m_folders(std::make_unique<FolderHandles>(groupersAtOnce)),
      // Unmapping a file makes the kernel flush the mapping off every
      // processor the other groupers' threads run on: with more than one,
      // files are read.
      m_mapFiles(groupersAtOnce <= 1) {}

ContentGrouper::~ContentGrouper() = default;

void ContentGrouper::noteCacheMiss(bool missed) {
    if (missed)
        m_coldScore = std::min(m_coldScore + kMissWeight, kMaxColdScore);
    else if (m_coldScore > 0)
        --m_coldScore;
    if (m_coldScore >= kColdScore)
        m_readingCold = true;
    else if (m_coldScore == 0)
        m_readingCold = false;
}

void ContentGrouper::readAhead(const File& file, qint32 accuracy) {
    if (!readingCold() || file.size <= 0)
        return;
    const QByteArray encoded = file.path.toUtf8();
    // Non-blocking: a FIFO put in the file's place must not hold the scan.
    FileHandle handle(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!handle.isOpen() || ::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        qint64(st.st_size) != file.size)
        return;
    if (file.size <= kAnnounceWhole) {
        ::posix_fadvise(handle.get(), 0, off_t(file.size), POSIX_FADV_WILLNEED);
        return;
    }
    // A few scattered positions are all announced at once: most files read
    // this far are copies whose every position is read, and one wait for
    // all their pages is far shorter than one per stage.
    accuracy = EffectiveAccuracy(accuracy);
    std::vector<qint64> offs;
    if (accuracy <= kAnnounceAllPositions && !comparesEveryByte(file.size, accuracy))
        rangeOffsets(file.size, accuracy, 0, file.size, offs);
    else
        offs = firstStageOffsets(file.size, accuracy);
    std::vector<Span> spans;
    buildSpans(offs.data(), offs.size(), spans, 0);
    announceSpans(handle.get(), spans);
}

qint32 ContentGrouper::EffectiveAccuracy(qint32 accuracy) {
    // The settings give one of the accuracies' counts; anything else must
    // still compare bytes, and never so many that the list of positions gets
    // huge.
    if (accuracy == kEveryByte)
        return accuracy;
    return std::clamp<qint32>(accuracy, ComparedPositions(Accuracy::Low), 1 << 20);
}

std::vector<qint64> ContentGrouper::ComparePositions(qint64 size, qint32 accuracy) {
    std::vector<qint64> out;
    if (size <= 0)
        return out;
    accuracy = EffectiveAccuracy(accuracy);
    if (comparesEveryByte(size, accuracy)) {
        for (qint64 k = 1; k <= size; ++k)
            out.push_back(k);
        return out;
    }
    const double step = double(size) / double(accuracy);
    for (qint32 k = 1; k <= accuracy; ++k)
        out.push_back(sampledPosition(step, k, size));
    for (qint32 k = 1; k <= accuracy; ++k)
        out.push_back(k);
    return out;
}

std::vector<std::vector<int>> ContentGrouper::group(const std::vector<File>& files, qint32 accuracy,
                                                    bool zeroByte) {
    const std::vector<int> distinct = distinctFiles(files);
    if (distinct.size() < 2)
        return {};
    if (files[size_t(distinct.front())].size == 0)
        return zeroByte ? std::vector<std::vector<int>>{distinct} : std::vector<std::vector<int>>{};

    std::vector<std::vector<int>> groups =
        SetSplitter(*this, files, distinct, EffectiveAccuracy(accuracy)).run();
    std::sort(
        groups.begin(), groups.end(),
        [](const std::vector<int>& a, const std::vector<int>& b) { return a.front() < b.front(); });
    return groups;
}
