#include "scan/ContentGrouper.h"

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
constexpr qint64 kFirstStage = 64;

struct Span {
    qint64 offset; // 0-based, in the file
    qint64 length;
    size_t first; // the stage's offsets [first, end) lie in this span
    size_t end;
};

void buildSpans(const qint64* offs, size_t n, std::vector<Span>& spans) {
    spans.clear();
    for (size_t i = 0; i < n; ++i) {
        const qint64 off = offs[i];
        if (!spans.empty()) {
            Span& s = spans.back();
            const qint64 end = s.offset + s.length;
            if (off - end <= kMergeGap && off + 1 - s.offset <= kMaxSpan) {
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

// Every compared offset (0-based), ascending and distinct.
void allOffsets(qint64 size, qint32 accuracy, std::vector<qint64>& out) {
    out.clear();
    if (qint64(accuracy) > size) {
        for (qint64 p = 0; p < size; ++p)
            out.push_back(p);
        return;
    }
    // The sampled positions and the leading ones are each ascending: merge them.
    const double step = double(size) / double(accuracy);
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    qint64 k = 1, q = 1, last = -1;
    while (k <= accuracy || q <= accuracy) {
        const qint64 a = k <= accuracy ? sampledPosition(step, k, size) : none;
        const qint64 b = q <= accuracy ? q : none;
        qint64 v;
        if (a <= b) {
            v = a;
            ++k;
        } else {
            v = b;
            ++q;
        }
        if (v != last) {
            out.push_back(v - 1);
            last = v;
        }
    }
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

struct Member {
    int index;   // into the caller's files
    int fd = -1; // open while kept across stages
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
        members.push_back({i});
    const bool keepOpen = members.size() <= kKeepOpenLimit;

    auto openFile = [&](Member& m) -> bool {
        const File& f = files[size_t(m.index)];
        const QByteArray encoded = f.path.toUtf8();
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            const int e = errno;
            if (e != ENOENT) // a file that has gone simply does not match
                m_errors(e, errText(e), f.path);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            m_errors(EIO, QStringLiteral("The file cannot be read as a regular file"), f.path);
            return false;
        }
        if (qint64(st.st_size) != f.size ||
            ((f.device != 0 || f.inode != 0) &&
             (quint64(st.st_dev) != f.device || quint64(st.st_ino) != f.inode))) {
            ::close(fd);
            m_errors(ESTALE, QStringLiteral("The file changed since it was collected"), f.path);
            return false;
        }
        m.fd = fd;
        return true;
    };
    auto closeFile = [](Member& m) {
        if (m.fd >= 0) {
            ::close(m.fd);
            m.fd = -1;
        }
    };
    // Reads the bytes at the stage's offsets into key; false on any failure.
    auto readKey = [&](Member& m, const qint64* offs, const std::vector<Span>& spans,
                       char* key) -> bool {
        if (m.fd < 0 && !openFile(m))
            return false;
        for (const Span& s : spans) {
            m_buffer.resize(size_t(s.length));
            qint64 got = 0;
            while (got < s.length) {
                const ssize_t r = ::pread(m.fd, m_buffer.data() + got, size_t(s.length - got),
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
            const size_t n = s.end - s.first;
            if (qint64(n) == s.length) {
                std::memcpy(key + s.first, m_buffer.data(), n); // every byte of the span
            } else {
                for (size_t o = s.first; o < s.end; ++o)
                    key[o] = m_buffer[size_t(offs[o] - s.offset)];
            }
        }
        return true;
    };

    // Stages: [m_stageStarts[i], m_stageStarts[i+1]) of m_offsets. The first
    // is a few offsets spread over the whole file, where unrelated files of
    // one length differ at once; only a set that survives it needs the rest,
    // which is read front to back in growing chunks.
    const std::vector<qint64> stage1 = firstStageOffsets(size, accuracy);
    m_offsets = stage1;
    std::vector<size_t> stageStarts{0, m_offsets.size()};

    std::vector<std::vector<size_t>> buckets(1);
    for (size_t i = 0; i < members.size(); ++i)
        buckets[0].push_back(i);

    std::vector<Span> spans;
    std::vector<size_t> order;
    std::vector<char> ok;
    for (size_t stage = 0; stage + 1 < stageStarts.size(); ++stage) {
        if (buckets.empty() || m_stopped)
            break;
        const size_t begin = stageStarts[stage];
        const size_t len = stageStarts[stage + 1] - begin;
        const qint64* offs = m_offsets.data() + begin;
        buildSpans(offs, len, spans);
        std::vector<std::vector<size_t>> next;
        for (const std::vector<size_t>& bucket : buckets) {
            m_keys.resize(bucket.size() * len);
            ok.assign(bucket.size(), 0);
            for (size_t j = 0; j < bucket.size(); ++j) {
                Member& m = members[bucket[j]];
                ok[j] = readKey(m, offs, spans, m_keys.data() + j * len) ? 1 : 0;
                if (!keepOpen || !ok[j])
                    closeFile(m);
                if (!m_yield()) {
                    m_stopped = true;
                    break;
                }
            }
            if (m_stopped)
                break;
            // Equal keys form the new buckets; members stay in table order.
            order.clear();
            for (size_t j = 0; j < bucket.size(); ++j) {
                if (ok[j])
                    order.push_back(j);
            }
            const char* keys = m_keys.data();
            std::stable_sort(order.begin(), order.end(), [keys, len](size_t a, size_t b) {
                return std::memcmp(keys + a * len, keys + b * len, len) < 0;
            });
            for (size_t a = 0; a < order.size();) {
                size_t b = a + 1;
                while (b < order.size() &&
                       std::memcmp(keys + order[a] * len, keys + order[b] * len, len) == 0)
                    ++b;
                if (b - a >= 2) {
                    std::vector<size_t> nb;
                    for (size_t k = a; k < b; ++k)
                        nb.push_back(bucket[order[k]]);
                    std::sort(nb.begin(), nb.end());
                    next.push_back(std::move(nb));
                } else {
                    closeFile(members[bucket[order[a]]]); // alone: read no further
                }
                a = b;
            }
        }
        buckets = std::move(next);
        if (stage == 0 && !buckets.empty()) {
            allOffsets(size, accuracy, m_scratch);
            m_offsets.resize(stage1.size());
            std::set_difference(m_scratch.begin(), m_scratch.end(), stage1.begin(), stage1.end(),
                                std::back_inserter(m_offsets));
            // Keys of a large set must fit in memory.
            const qint64 cap = std::max<qint64>(
                kFirstStage, std::min<qint64>(1 << 16, kKeyBudget / qint64(members.size())));
            qint64 want = 256;
            for (size_t at = stage1.size(); at < m_offsets.size();) {
                at = std::min(m_offsets.size(), at + size_t(std::min(want, cap)));
                stageStarts.push_back(at);
                want *= 4;
            }
        }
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
