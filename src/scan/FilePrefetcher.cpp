#include "scan/FilePrefetcher.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Files read ahead of the one being compared, at most: enough to keep the
// helper busy through a set of tiny files, little memory.
constexpr size_t kSlots = 64;
// How long the caller waits for a file the helper is reading before it reads
// the file itself: a little longer than one small read takes.
constexpr int kSpins = 1000;

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

FolderHandles::FolderHandles() {
    // Each thread that opens files holds at most a quarter of the descriptors
    // the process may have open, and never more than this many folders.
    constexpr rlim_t kMostFolders = 16384;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        m_capacity = size_t(std::min<rlim_t>(kMostFolders, limit.rlim_cur / 4));
}

FolderHandles::~FolderHandles() {
    for (const auto& [path, fd] : m_folders)
        ::close(fd);
}

int FolderHandles::open(const QString& path, int flags) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 == path.size() || m_capacity == 0)
        return ::open(path.toUtf8().constData(), flags);
    const QStringView folder = QStringView(path).left(slash + 1);
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        if (m_folders.size() >= m_capacity) {
            // Full: start again rather than keep the order of use.
            for (const auto& [held, fd] : m_folders)
                ::close(fd);
            m_folders.clear();
        }
        const int fd = ::open(folder.toUtf8().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return ::open(path.toUtf8().constData(), flags);
        it = m_folders.emplace(folder.toString(), fd).first;
    }
    const int fd =
        ::openat(it->second, QStringView(path).mid(slash + 1).toUtf8().constData(), flags);
    // A folder removed and made again since it was opened: its path finds the new one.
    if (fd < 0 && errno == ENOENT)
        return ::open(path.toUtf8().constData(), flags);
    return fd;
}

int OpenCollectedFile(const ContentGrouper::File& file, FileFailure& failure,
                      FolderHandles* folders) {
    // Non-blocking: a FIFO put in its place would block the open for ever.
    // The flag does nothing to reads of a regular file, so it stays.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int fd =
        folders ? folders->open(file.path, flags) : ::open(file.path.toUtf8().constData(), flags);
    if (fd < 0) {
        const int e = errno;
        // A file that has gone simply does not match.
        failure = {e, e == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(e))};
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failure = {EIO, QStringLiteral("The file cannot be read as a regular file")};
        return -1;
    }
    if (qint64(st.st_size) != file.size ||
        ((file.device != 0 || file.inode != 0) &&
         (quint64(st.st_dev) != file.device || quint64(st.st_ino) != file.inode))) {
        ::close(fd);
        failure = {ESTALE, QStringLiteral("The file changed since it was collected")};
        return -1;
    }
    return fd;
}

FilePrefetcher::FilePrefetcher(std::vector<ContentGrouper::File> files)
    : m_files(std::move(files)), m_slots(std::min(kSlots, m_files.size())) {
    if (!m_files.empty())
        m_helper = std::thread([this] { work(); });
}

FilePrefetcher::~FilePrefetcher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_helperWakes.notify_one();
    if (m_helper.joinable())
        m_helper.join();
}

void FilePrefetcher::sleepUntilTaken(qint64 ticket) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeAt.store(ticket);
    m_resting = true;
    m_helperRests.notify_all();
    m_helperWakes.wait(lock, [&] { return m_stop.load() || m_taken.load() >= ticket; });
    m_resting = false;
    m_wakeAt.store(std::numeric_limits<qint64>::max());
}

void FilePrefetcher::waitForHelper() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_helperRests.wait(lock, [&] { return m_resting || !m_helper.joinable(); });
}

void FilePrefetcher::work() {
    const qint64 count = qint64(m_files.size());
    const qint64 window = qint64(m_slots.size());
    auto rest = qScopeGuard([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resting = true;
        m_helperRests.notify_all();
    });
    while (!m_stop.load(std::memory_order_relaxed)) {
        qint64 ticket = m_next.load();
        if (ticket >= count)
            return;
        if (ticket >= m_taken.load(std::memory_order_acquire) + window) {
            // Its slot still holds a file the caller may be reading: wait
            // until half the window is free, so that it sleeps seldom.
            sleepUntilTaken(ticket - window + std::max<qint64>(1, window / 2));
            continue;
        }
        if (!m_next.compare_exchange_weak(ticket, ticket + 1))
            continue; // the caller took it: it reads that one itself
        Slot& slot = m_slots[size_t(ticket % window)];
        readInto(m_files[size_t(ticket)], slot);
        slot.readyTicket.store(ticket, std::memory_order_release);
    }
}

void FilePrefetcher::readInto(const ContentGrouper::File& file, Slot& slot) {
    slot.failure = {};
    slot.missedCache = false;
    const int fd = OpenCollectedFile(file, slot.failure, &m_folders);
    if (fd < 0)
        return;
    slot.bytes.resize(size_t(file.size));
    qint64 got = 0;
    bool first = true;
    while (got < file.size) {
        char* to = slot.bytes.data() + got;
        const size_t want = size_t(file.size - got);
        ssize_t r = -1;
        if (first) {
            // Only what is cached: a miss tells the grouper the disk is being read.
            first = false;
            iovec v{to, want};
            r = ::preadv2(fd, &v, 1, off_t(got), RWF_NOWAIT);
            slot.missedCache = (r < 0 && errno == EAGAIN) || (r > 0 && size_t(r) < want);
            if (r < 0 && errno == EAGAIN)
                continue;
        }
        if (r < 0)
            r = ::pread(fd, to, want, off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // A read past the end is a failure, never a zero byte.
            const int e = r < 0 ? errno : EIO;
            slot.failure = {e, r < 0 ? QString::fromLocal8Bit(std::strerror(e))
                                     : QStringLiteral("The file ended early")};
            break;
        }
        got += r;
    }
    ::close(fd);
}

FilePrefetcher::Taken FilePrefetcher::take(qint64 ticket) {
    Taken taken;
    if (ticket < 0 || ticket >= qint64(m_files.size()))
        return taken;
    m_taken.store(ticket, std::memory_order_release);
    if (ticket >= m_wakeAt.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_helperWakes.notify_one();
    }
    qint64 next = m_next.load();
    while (next <= ticket) {
        // The helper is behind: the caller reads this one, the helper goes on after it.
        if (m_next.compare_exchange_weak(next, ticket + 1))
            return taken;
    }
    // The helper has this file in hand: a short wait for it costs less than a
    // read; a helper kept off the processor leaves it to the caller.
    const Slot& slot = m_slots[size_t(ticket % qint64(m_slots.size()))];
    for (int spin = 0; slot.readyTicket.load(std::memory_order_acquire) != ticket; ++spin) {
        if (spin == kSpins)
            return taken;
        spinPause();
    }
    taken.read = true;
    taken.failure = slot.failure;
    taken.missedCache = slot.missedCache;
    if (slot.failure.number == 0)
        taken.bytes = slot.bytes.data();
    return taken;
}
