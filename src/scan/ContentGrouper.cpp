#include "scan/ContentGrouper.h"

#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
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
// and equal files, however long, never take more than this per member.
constexpr qint64 kFirstChunk = 64 * 1024;
constexpr qint64 kMaxChunk = 1 << 20;
// Below this distance between sampled positions a range is read and compared whole.
constexpr double kDenseStep = 64;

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

// Sampled position k (1-based) of a file of `size` bytes: Int(size / count * k)
// in double precision, kept within 1 to size. The product is positive, so
// truncation is Int().
inline qint64 sampledPosition(double step, qint64 k, qint64 size) {
    return std::clamp<qint64>(qint64(step * double(k)), 1, size);
}

// The compared offsets (0-based) in [a, b), ascending and distinct.
void rangeOffsets(qint64 size, qint32 accuracy, qint64 a, qint64 b, std::vector<qint64>& out) {
    out.clear();
    if (qint64(accuracy) > size) {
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
    if (qint64(accuracy) > size || from < qint64(accuracy))
        return from; // every byte, or the leading ones
    const double step = double(size) / double(accuracy);
    qint64 k = std::max<qint64>(1, qint64(double(from) / step) - 1);
    while (k <= accuracy && sampledPosition(step, k, size) - 1 < from)
        ++k;
    return k <= accuracy ? sampledPosition(step, k, size) - 1 : -1;
}

// A few offsets spread over the whole file, ascending and distinct.
std::vector<qint64> firstStageOffsets(qint64 size, qint32 accuracy) {
    std::vector<qint64> out;
    const bool whole = qint64(accuracy) > size;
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

struct Member {
    int index;       // into the caller's files
    FileHandle file; // open while kept across stages
};

} // namespace

ContentGrouper::ContentGrouper(ErrorSink errors, YieldFn yield)
    : m_errors(std::move(errors)), m_yield(std::move(yield)) {}

qint32 ContentGrouper::EffectiveAccuracy(qint32 accuracy) {
    // The settings give 50, 5000 or 30000; anything else must still compare
    // bytes, and never so many that the list of positions gets huge.
    return std::clamp<qint32>(accuracy, 50, 1 << 20);
}

std::vector<qint64> ContentGrouper::ComparePositions(qint64 size, qint32 accuracy) {
    std::vector<qint64> out;
    if (size <= 0)
        return out;
    accuracy = EffectiveAccuracy(accuracy);
    if (qint64(accuracy) > size) {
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
    std::vector<std::vector<int>> result;
    if (files.size() < 2)
        return result;

    // One file met through two paths is kept once, at its first place.
    std::vector<int> distinct;
    {
        std::set<std::pair<quint64, quint64>> ids;
        std::set<QString> paths;
        for (int i = 0; i < int(files.size()); ++i) {
            const File& f = files[size_t(i)];
            if (!paths.insert(f.path).second)
                continue;
            if ((f.device != 0 || f.inode != 0) && !ids.insert({f.device, f.inode}).second)
                continue;
            distinct.push_back(i);
        }
    }
    if (distinct.size() < 2)
        return result;

    const qint64 size = files[size_t(distinct.front())].size;
    if (size == 0) {
        if (zeroByte)
            result.push_back(distinct);
        return result;
    }
    accuracy = EffectiveAccuracy(accuracy);

    std::vector<Member> members;
    members.reserve(distinct.size());
    for (int i : distinct)
        members.push_back({i, {}});
    const bool keepOpen = members.size() <= kKeepOpenLimit;

    auto openFile = [&](Member& m) -> bool {
        const File& f = files[size_t(m.index)];
        const QByteArray encoded = f.path.toUtf8();
        FileHandle file(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file.isOpen()) {
            const int e = errno;
            if (e != ENOENT) // a file that has gone simply does not match
                m_errors(e, errText(e), f.path);
            return false;
        }
        struct stat st;
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_errors(EIO, QStringLiteral("The file cannot be read as a regular file"), f.path);
            return false;
        }
        if (qint64(st.st_size) != f.size ||
            ((f.device != 0 || f.inode != 0) &&
             (quint64(st.st_dev) != f.device || quint64(st.st_ino) != f.inode))) {
            m_errors(ESTALE, QStringLiteral("The file changed since it was collected"), f.path);
            return false;
        }
        m.file = std::move(file);
        return true;
    };
    auto closeFile = [](Member& m) { m.file.reset(); };
    // Reads the stage's spans one after another into dest; false on any failure.
    auto readSpans = [&](Member& m, const std::vector<Span>& spans, char* dest) -> bool {
        if (!m.file.isOpen() && !openFile(m))
            return false;
        qint64 at = 0;
        for (const Span& s : spans) {
            qint64 got = 0;
            while (got < s.length) {
                const ssize_t r = ::pread(m.file.get(), dest + at + got, size_t(s.length - got),
                                          off_t(s.offset + got));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0) {
                    // A read past the end is a failure, never a zero byte.
                    const int e = r < 0 ? errno : EIO;
                    m_errors(e, r < 0 ? errText(e) : QStringLiteral("The file ended early"),
                             files[size_t(m.index)].path);
                    return false;
                }
                got += r;
            }
            at += s.length;
        }
        return true;
    };

    // Stages: the first is a few positions spread over the whole file, where
    // unrelated files of one length differ at once. Only a set that survives
    // it goes on, through byte ranges read front to back in growing chunks.
    // Each range is made when the one before it is done, and starts at the
    // next compared position, so no range is empty and none is made in vain.
    struct Stage {
        bool first;
        qint64 a, b; // the range [a, b) of later stages
    };
    // The ranges: small enough that a copy per member fits the budget, however
    // many identical files share the length.
    const qint64 chunkCap = std::clamp<qint64>(kKeyBudget / qint64(members.size()), 256, kMaxChunk);
    qint64 chunk = kFirstChunk;
    qint64 rangeStart = 0;
    auto nextStage = [&](Stage& st) -> bool {
        const qint64 a = nextComparedOffset(size, accuracy, rangeStart);
        if (a < 0)
            return false;
        st = {false, a, std::min(size, a + std::min(chunk, chunkCap))};
        rangeStart = st.b;
        chunk = std::min(chunk * 4, kMaxChunk);
        return true;
    };
    const bool whole = qint64(accuracy) > size;
    const double step = double(size) / double(accuracy);
    const std::vector<qint64> stage1 = firstStageOffsets(size, accuracy);

    std::vector<std::vector<size_t>> buckets(1);
    for (size_t i = 0; i < members.size(); ++i)
        buckets[0].push_back(i);

    std::vector<Span> spans;
    std::vector<size_t> order;
    Stage st{true, 0, 0};
    for (bool firstPass = true; !buckets.empty() && !m_stopped; firstPass = false) {
        if (!firstPass && !nextStage(st))
            break;
        // Every byte of the range is a compared position.
        const bool allCompared = !st.first && (whole || st.b <= qint64(accuracy));
        // Positions so close that the range is read and compared whole first,
        // and positions are picked out only where the bytes differ.
        const bool dense = !st.first && (allCompared || step <= kDenseStep);
        bool haveOffsets = false;
        auto offsets = [&]() -> const std::vector<qint64>& {
            if (!haveOffsets) {
                haveOffsets = true;
                if (st.first) {
                    m_offsets = stage1;
                } else {
                    rangeOffsets(size, accuracy, st.a, st.b, m_scratch);
                    m_offsets.clear();
                    // Bytes already compared in the first stage are not read again.
                    std::set_difference(m_scratch.begin(), m_scratch.end(), stage1.begin(),
                                        stage1.end(), std::back_inserter(m_offsets));
                }
            }
            return m_offsets;
        };

        qint64 total = 0;
        size_t len = 0; // positions compared in this stage
        spans.clear();
        if (dense) {
            for (qint64 at = st.a; at < st.b; at += kMaxSpan) {
                const qint64 n = std::min(kMaxSpan, st.b - at);
                spans.push_back({at, n, 0, 0});
            }
            total = st.b - st.a;
        } else {
            const std::vector<qint64>& offs = offsets();
            len = offs.size();
            if (len == 0)
                continue;
            // Spans wide enough to save calls, as long as a copy of them per
            // member fits the budget; else the bytes one by one.
            const qint64 perFile =
                std::max<qint64>(qint64(len), kKeyBudget / qint64(members.size()));
            buildSpans(offs.data(), len, spans, kMergeGap);
            for (const Span& sp : spans)
                total += sp.length;
            // The first stage reads its few bytes one by one unless they lie
            // within a small file: most sets end there.
            if (st.first && total > kMergeGap) {
                buildSpans(offs.data(), len, spans, 0);
                total = qint64(len);
            }
            if (total > perFile) {
                buildSpans(offs.data(), len, spans, 0);
                total = qint64(len);
            }
        }
        // Picks the positions' bytes out of bytes read for the spans.
        auto gather = [&](const char* bytes, char* key) {
            const std::vector<qint64>& offs = offsets();
            if (dense) {
                for (size_t o = 0; o < offs.size(); ++o)
                    key[o] = bytes[offs[o] - st.a];
                return;
            }
            qint64 at = 0;
            for (const Span& sp : spans) {
                const size_t n = sp.end - sp.first;
                if (qint64(n) == sp.length) {
                    std::memcpy(key + sp.first, bytes + at, n);
                } else {
                    for (size_t o = sp.first; o < sp.end; ++o)
                        key[o] = bytes[at + (offs[o] - sp.offset)];
                }
                at += sp.length;
            }
        };
        // What is compared first: the whole range when dense, else the positions.
        const size_t width = dense ? size_t(total) : len;

        std::vector<std::vector<size_t>> next;
        for (const std::vector<size_t>& bucket : buckets) {
            // Members with equal content share a representative.
            struct Rep {
                quint64 hash;
                size_t bytesAt;
                std::vector<size_t> members; // indices into `members`
            };
            std::vector<Rep> reps;
            // One slot per member: the bytes are read (or picked) straight
            // into it, and a representative's bytes stay where they are.
            m_repBytes.resize(bucket.size() * width);
            if (!dense)
                m_buffer.resize(size_t(total));
            // Small sets compare directly; large ones go by a hash first.
            const bool hashed = bucket.size() > 8;
            for (size_t j = 0; j < bucket.size(); ++j) {
                const size_t mi = bucket[j];
                Member& m = members[mi];
                char* slot = m_repBytes.data() + j * width;
                const bool ok = readSpans(m, spans, dense ? slot : m_buffer.data());
                if (!keepOpen || !ok)
                    closeFile(m);
                if (ok) {
                    if (!dense)
                        gather(m_buffer.data(), slot);
                    const quint64 h = hashed ? qHashBits(slot, width) : 0;
                    bool joined = false;
                    for (Rep& r : reps) {
                        if (r.hash == h &&
                            std::memcmp(m_repBytes.data() + r.bytesAt, slot, width) == 0) {
                            r.members.push_back(mi);
                            joined = true;
                            break;
                        }
                    }
                    if (!joined)
                        reps.push_back({h, j * width, {mi}});
                }
                if (!m_yield()) {
                    m_stopped = true;
                    break;
                }
            }
            if (m_stopped)
                break;

            // Representatives whose bytes differ may still agree at every
            // position: compare them by the positions' bytes.
            size_t keyLen = width;
            const char* keys = m_repBytes.data();
            if (dense && !allCompared && reps.size() > 1) {
                keyLen = offsets().size();
                m_keys.resize(reps.size() * keyLen);
                for (size_t r = 0; r < reps.size(); ++r)
                    gather(m_repBytes.data() + reps[r].bytesAt, m_keys.data() + r * keyLen);
                keys = m_keys.data();
                for (size_t r = 0; r < reps.size(); ++r)
                    reps[r].bytesAt = r * keyLen;
            }
            order.clear();
            for (size_t r = 0; r < reps.size(); ++r)
                order.push_back(r);
            auto keyOf = [&](size_t r) { return keys + reps[r].bytesAt; };
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return std::memcmp(keyOf(a), keyOf(b), keyLen) < 0;
            });
            // Equal keys form the new buckets; members stay in table order.
            for (size_t a = 0; a < order.size();) {
                size_t b = a + 1;
                while (b < order.size() &&
                       std::memcmp(keyOf(order[a]), keyOf(order[b]), keyLen) == 0)
                    ++b;
                std::vector<size_t> nb;
                for (size_t k = a; k < b; ++k) {
                    const std::vector<size_t>& ms = reps[order[k]].members;
                    nb.insert(nb.end(), ms.begin(), ms.end());
                }
                if (nb.size() >= 2) {
                    std::sort(nb.begin(), nb.end());
                    next.push_back(std::move(nb));
                } else {
                    closeFile(members[nb.front()]); // alone: read no further
                }
                a = b;
            }
        }
        buckets = std::move(next);
    }
    for (Member& m : members)
        closeFile(m);
    if (m_stopped)
        return result;

    for (const std::vector<size_t>& bucket : buckets) {
        std::vector<int> g;
        for (size_t mi : bucket)
            g.push_back(members[mi].index);
        result.push_back(std::move(g));
    }
    std::sort(
        result.begin(), result.end(),
        [](const std::vector<int>& a, const std::vector<int>& b) { return a.front() < b.front(); });
    return result;
}
