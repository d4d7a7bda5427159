#include "fileops/RemovalGuard.h"

#include "core/MappedFile.h"
#include "core/Yield.h"
#include "fileops/ShellOperations.h"
#include "results/ResultsModel.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
// How far ahead of the reading the kernel is asked to fetch a file, and how
// many of the next files are fetched while the current pair is compared: the
// disk then reads several files at once instead of one after the other.
constexpr off_t kFetchAheadBytes = off_t(32) << 20;
constexpr size_t kFilesAhead = 8;

void fetchAhead(int fd, off_t from) {
    ::posix_fadvise(fd, from, kFetchAheadBytes, POSIX_FADV_WILLNEED);
}

void fetchAhead(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fetchAhead(fd, 0);
    ::close(fd);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to `size` bytes; fewer only at the end of the file. -1 on error.
qint64 readFull(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return qint64(done);
}

qint64 modifiedNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The file is as the scan saw it: same length and modification time.
bool unchangedSinceScan(const ResultRow& row) {
    struct stat st {};
    if (::stat(QFile::encodeName(row.fullPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return row.modifiedNs != 0 && qint64(st.st_size) == row.size &&
           modifiedNs(st) == row.modifiedNs;
}

// Similar photos differ in their bytes by nature: the one that stays counts as
// a copy while it is another file on disk and both are as the search saw them.
bool similarCopyStays(const ResultRow& removed, const ResultRow& kept) {
    struct stat a {};
    struct stat b {};
    if (::stat(QFile::encodeName(removed.fullPath).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(kept.fullPath).constData(), &b) != 0)
        return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return false;
    return unchangedSinceScan(removed) && unchangedSinceScan(kept);
}

} // namespace

QString KeptFilesMessage(int count) {
    return count == 1
               ? QStringLiteral("1 file was kept because no identical copy of it stays.")
               : QStringLiteral("%1 files were kept because no identical copy of them stays.")
                     .arg(count);
}

namespace {

// After each compared chunk: keeps the kernel's fetching ahead of the
// comparison in both files, reports progress and lets events run; false when
// the user stopped the command.
bool chunkCompared(int fa, int fb, qint64 done, qint64 total, Yield& yield,
                   const std::function<void(qint64, qint64)>& progress) {
    if (done % kFetchAheadBytes == kFetchAheadBytes / 2) {
        fetchAhead(fa, off_t(done + kFetchAheadBytes / 2));
        fetchAhead(fb, off_t(done + kFetchAheadBytes / 2));
    }
    if (progress)
        progress(done, total);
    yield();
    return !yield.stopRequested();
}

// Compares the two open files through read() into the buffers, front to back.
bool sameReadBytes(int fa, int fb, qint64 total, std::vector<char>& bufferA,
                   std::vector<char>& bufferB, Yield& yield,
                   const std::function<void(qint64, qint64)>& progress) {
    if (bufferA.size() < kChunkBytes)
        bufferA.resize(kChunkBytes);
    if (bufferB.size() < kChunkBytes)
        bufferB.resize(kChunkBytes);
    qint64 done = 0;
    for (;;) {
        const qint64 na = readFull(fa, bufferA.data(), kChunkBytes);
        const qint64 nb = readFull(fb, bufferB.data(), kChunkBytes);
        if (na < 0 || nb < 0 || na != nb)
            return false;
        if (std::memcmp(bufferA.data(), bufferB.data(), size_t(na)) != 0)
            return false;
        done += na;
        if (!chunkCompared(fa, fb, done, total, yield, progress))
            return false;
        if (na < qint64(kChunkBytes))
            // Both ended together; a file that grew or shrank meanwhile differs in length.
            return done == total;
    }
}

qint64 currentLength(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

// Compares the two mapped files where the page cache holds them, without
// copying either. A file that shrinks under its mapping fails the guarded
// comparison; one that changed length by less than a page is caught by its
// length afterwards.
bool sameMappedBytes(int fa, int fb, const MappedFile& a, const MappedFile& b, Yield& yield,
                     const std::function<void(qint64, qint64)>& progress) {
    const qint64 total = a.length();
    for (qint64 done = 0; done < total;) {
        const size_t n = size_t(std::min<qint64>(qint64(kChunkBytes), total - done));
        bool equal = false;
        if (!GuardedEqual(a.data() + done, b.data() + done, n, equal) || !equal)
            return false;
        // The compared pages go back to the page cache: a long file does not
        // stay resident in this process while it is compared.
        a.dropPages(done, qint64(n));
        b.dropPages(done, qint64(n));
        done += qint64(n);
        if (!chunkCompared(fa, fb, done, total, yield, progress))
            return false;
    }
    return currentLength(fa) == total && currentLength(fb) == total;
}

} // namespace

bool SameFileBytes(const QString& a, const QString& b, std::vector<char>& bufferA,
                   std::vector<char>& bufferB, Yield& yield,
                   const std::function<void(qint64, qint64)>& progress) {
    struct stat sa {};
    struct stat sb {};
    const Descriptor fa(OpenSourcePhoto(a, &sa));
    if (fa.get() < 0)
        return false;
    const Descriptor fb(OpenSourcePhoto(b, &sb));
    if (fb.get() < 0)
        return false;
    // One file reached by two names is no copy of itself.
    if (sa.st_size != sb.st_size || (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino))
        return false;
    ::posix_fadvise(fa.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fb.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    fetchAhead(fa.get(), 0);
    fetchAhead(fb.get(), 0);
    const qint64 total = qint64(sa.st_size);
    const MappedFile mappedA(fa.get(), total);
    const MappedFile mappedB(fb.get(), total);
    if (mappedA.isMapped() && mappedB.isMapped()) {
        mappedA.adviseAccess(true);
        mappedB.adviseAccess(true);
        return sameMappedBytes(fa.get(), fb.get(), mappedA, mappedB, yield, progress);
    }
    // An empty file, or a file system that cannot map.
    return sameReadBytes(fa.get(), fb.get(), total, bufferA, bufferB, yield, progress);
}

RemovalGuard::RemovalGuard(const ResultsModel& model, std::vector<int> rows, bool confirmCopies,
                           Yield& yield)
    : m_model(model), m_removing(size_t(model.count()), 0), m_confirm(confirmCopies),
      m_yield(yield) {
    for (int r : rows)
        m_removing[size_t(r)] = 1;
    // Members by group, in grid order; a group's rows need not be neighbours.
    std::unordered_map<qint32, int> groupIndex;
    for (int i = 0; i < m_model.count(); ++i) {
        const auto [it, added] = groupIndex.try_emplace(m_model.row(i).group, int(m_groups.size()));
        if (added)
            m_groups.emplace_back();
        m_groups[size_t(it->second)].push_back(i);
        m_groupOfRow.push_back(it->second);
    }
    // A group whose unmanaged members would all go keeps its first one.
    for (const std::vector<int>& members : m_groups) {
        int firstUnmanaged = -1;
        bool oneStays = false;
        for (int i : members) {
            if (m_model.isManaged(i))
                continue;
            if (firstUnmanaged < 0)
                firstUnmanaged = i;
            if (!m_removing[size_t(i)])
                oneStays = true;
        }
        if (firstUnmanaged >= 0 && !oneStays) {
            m_removing[size_t(firstUnmanaged)] = 0;
            ++m_kept;
        }
    }
    for (int r : rows) {
        if (m_removing[size_t(r)])
            m_rows.push_back(r);
    }
}

bool RemovalGuard::isRemoving(int row) const {
    return m_removing[size_t(row)] != 0;
}

bool RemovalGuard::staysInPlace(int row) const {
    // A managed row stays in place when its file was copied; the read or the
    // stat below finds out, as a deleted, moved or renamed file is gone.
    return !m_removing[size_t(row)];
}

int RemovalGuard::firstCopyOf(int row) const {
    for (int j : m_groups[size_t(m_groupOfRow[size_t(row)])]) {
        if (j != row && staysInPlace(j))
            return j;
    }
    return -1;
}

void RemovalGuard::fetchFilesAfter(int row) {
    // The rows are taken in grid order: the next ones to compare follow this one.
    while (m_nextToCompare < m_rows.size() && m_rows[m_nextToCompare] <= row)
        ++m_nextToCompare;
    const size_t end = std::min(m_rows.size(), m_nextToCompare + kFilesAhead);
    for (m_fetched = std::max(m_fetched, m_nextToCompare); m_fetched < end; ++m_fetched) {
        const int next = m_rows[m_fetched];
        if (m_model.row(next).everyByteCompared)
            continue; // likely trusted from the scan without a read
        fetchAhead(m_model.fullPath(next));
        if (const int copy = firstCopyOf(next); copy >= 0)
            fetchAhead(m_model.fullPath(copy));
    }
}

void RemovalGuard::removalFailed(int row) {
    m_removing[size_t(row)] = 0;
}

bool RemovalGuard::mayRemove(int row, const std::function<void(qint64, qint64)>& progress) {
    if (!m_confirm)
        return true;
    fetchFilesAfter(row);
    const ResultRow& removed = m_model.row(row);
    for (int j : m_groups[size_t(m_groupOfRow[size_t(row)])]) {
        if (j == row || !staysInPlace(j))
            continue;
        const ResultRow& kept = m_model.row(j);
        if (kept.fullPath == removed.fullPath)
            continue;
        if (removed.similarityPercent > 0 && kept.similarityPercent > 0) {
            if (similarCopyStays(removed, kept))
                return true;
            continue;
        }
        // The scan read every byte of both and neither has changed since.
        if (removed.everyByteCompared && kept.everyByteCompared && unchangedSinceScan(removed) &&
            unchangedSinceScan(kept))
            return true;
        if (SameFileBytes(removed.fullPath, kept.fullPath, m_bufferA, m_bufferB, m_yield, progress))
            return true;
        if (m_yield.stopRequested())
            break;
    }
    ++m_kept;
    return false;
}
