#include "scan/ContentGrouper.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Positions closer than this are read in one call; further apart, separately.
constexpr qint64 kMergeGap = 1024;
constexpr qint64 kMaxSpan = 1 << 20;
// Open files are kept across stages only for small sets.
constexpr size_t kKeepOpenLimit = 64;
// Bytes of stage keys held at once for one set.
constexpr qint64 kKeyBudget = 64LL << 20;

struct Span {
    qint64 offset; // 0-based
    qint64 length;
};

std::vector<Span> spansFor(const std::vector<qint64>& sortedOffsets) {
    std::vector<Span> spans;
    for (qint64 off : sortedOffsets) {
        if (!spans.empty()) {
            Span& s = spans.back();
            const qint64 end = s.offset + s.length;
            if (off < end)
                continue;
            if (off - end <= kMergeGap && off + 1 - s.offset <= kMaxSpan) {
                s.length = off + 1 - s.offset;
                continue;
            }
        }
        spans.push_back({off, 1});
    }
    return spans;
}

QString errText(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

struct Member {
    int index;   // into the caller's files
    int fd = -1; // open while kept across stages
    bool failed = false;
};

} // namespace

ContentGrouper::ContentGrouper(ErrorSink errors, YieldFn yield)
    : m_errors(std::move(errors)), m_yield(std::move(yield)) {}

std::vector<qint64> ContentGrouper::ComparePositions(qint64 size, qint32 accuracy) {
    std::vector<qint64> out;
    if (size <= 0)
        return out;
    // The settings give 50, 5000 or 30000; anything else must still compare
    // bytes, and never so many that the list of positions gets huge.
    accuracy = std::clamp<qint32>(accuracy, 50, 1 << 20);
    if (qint64(accuracy) > size) {
        out.reserve(size_t(size));
        for (qint64 k = 1; k <= size; ++k)
            out.push_back(k);
        return out;
    }
    out.reserve(size_t(accuracy) * 2);
    const double step = double(size) / double(accuracy);
    for (qint32 k = 1; k <= accuracy; ++k) {
        qint64 p = qint64(std::floor(step * double(k)));
        if (p < 1)
            p = 1;
        if (p > size)
            p = size;
        out.push_back(p);
    }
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

    // Every distinct position once; the first stage is spread over the whole
    // file (where unrelated photos differ soonest), the rest goes front to back.
    std::vector<qint64> positions = ComparePositions(size, accuracy);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::vector<qint64>> stages; // 0-based offsets, ascending
    {
        const size_t first = std::min<size_t>(64, positions.size());
        std::vector<char> taken(positions.size(), 0);
        std::vector<qint64> stage;
        for (size_t s = 0; s < first; ++s) {
            const size_t at = positions.size() * s / first;
            taken[at] = 1;
            stage.push_back(positions[at] - 1);
        }
        stages.push_back(std::move(stage));
        const qint64 cap =
            std::max<qint64>(64, std::min<qint64>(1 << 16, kKeyBudget / qint64(distinct.size())));
        qint64 want = 256;
        std::vector<qint64> current;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (taken[i])
                continue;
            current.push_back(positions[i] - 1);
            if (qint64(current.size()) >= std::min(want, cap)) {
                stages.push_back(std::move(current));
                current.clear();
                want *= 4;
            }
        }
        if (!current.empty())
            stages.push_back(std::move(current));
    }

    std::vector<Member> members;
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
    auto readKey = [&](Member& m, const std::vector<Span>& spans,
                       const std::vector<qint64>& offsets, std::string& key) -> bool {
        if (m.fd < 0 && !openFile(m))
            return false;
        key.resize(offsets.size());
        std::string buf;
        size_t o = 0;
        for (const Span& s : spans) {
            buf.resize(size_t(s.length));
            qint64 got = 0;
            while (got < s.length) {
                const ssize_t r =
                    ::pread(m.fd, buf.data() + got, size_t(s.length - got), off_t(s.offset + got));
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
            while (o < offsets.size() && offsets[o] < s.offset + s.length) {
                key[o] = buf[size_t(offsets[o] - s.offset)];
                ++o;
            }
        }
        return true;
    };

    // Buckets of member positions (ascending), split stage by stage.
    std::vector<std::vector<size_t>> buckets(1);
    for (size_t i = 0; i < members.size(); ++i)
        buckets[0].push_back(i);

    for (const std::vector<qint64>& offsets : stages) {
        if (buckets.empty() || m_stopped)
            break;
        const std::vector<Span> spans = spansFor(offsets);
        std::vector<std::vector<size_t>> next;
        for (const std::vector<size_t>& bucket : buckets) {
            std::vector<std::pair<std::string, size_t>> keyed;
            keyed.reserve(bucket.size());
            for (size_t mi : bucket) {
                Member& m = members[mi];
                std::string key;
                const bool ok = readKey(m, spans, offsets, key);
                if (!keepOpen)
                    closeFile(m);
                if (!ok) {
                    closeFile(m);
                    m.failed = true;
                } else {
                    keyed.emplace_back(std::move(key), mi);
                }
                if (!m_yield()) {
                    m_stopped = true;
                    break;
                }
            }
            if (m_stopped)
                break;
            // Equal keys form the new buckets; members stay in table order.
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t a = 0; a < keyed.size();) {
                size_t b = a + 1;
                while (b < keyed.size() && keyed[b].first == keyed[a].first)
                    ++b;
                if (b - a >= 2) {
                    std::vector<size_t> nb;
                    for (size_t k = a; k < b; ++k)
                        nb.push_back(keyed[k].second);
                    std::sort(nb.begin(), nb.end());
                    next.push_back(std::move(nb));
                } else {
                    closeFile(members[keyed[a].second]);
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
