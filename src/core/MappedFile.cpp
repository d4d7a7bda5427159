#include "core/MappedFile.h"

#include <QHashFunctions>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Where a SIGBUS raised by a guarded read on this thread jumps back to.
thread_local sigjmp_buf* t_busErrorJump = nullptr;
struct sigaction g_previousBusHandler;

void onBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = t_busErrorJump) {
        t_busErrorJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a guarded read: whatever handled the signal before handles it now.
    const struct sigaction& previous = g_previousBusHandler;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: the faulting access runs again and ends the program.
    ::signal(SIGBUS, SIG_DFL);
}

void installBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onBusError;
        // SIGBUS stays unblocked while the handler runs, so that jumping out
        // of it leaves the signal mask as it was and sigsetjmp need not save
        // it: a guarded read costs no system call.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBusHandler);
    });
}

// Runs `work`, which reads mapped bytes and holds nothing that needs
// destroying; false when a SIGBUS cut it short.
template <class Work> bool runGuarded(Work&& work) {
    installBusErrorHandler();
    sigjmp_buf jump;
    sigjmp_buf* volatile outer = t_busErrorJump;
    if (sigsetjmp(jump, 0) != 0) {
        t_busErrorJump = outer;
        return false;
    }
    t_busErrorJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    work();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_busErrorJump = outer;
    return true;
}

} // namespace

MappedFile::MappedFile(int fd, qint64 length) {
    if (length <= 0)
        return;
    void* data = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return;
    m_data = data;
    m_length = length;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() {
    if (m_data)
        ::munmap(m_data, size_t(m_length));
    m_data = nullptr;
    m_length = 0;
}

void MappedFile::adviseAccess(bool sequential) const {
    if (m_data)
        ::madvise(m_data, size_t(m_length), sequential ? MADV_SEQUENTIAL : MADV_RANDOM);
}

bool MappedFile::pagesCached(const qint64* offsets, size_t n) const {
    if (!m_data || n == 0)
        return true;
    static const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 firstPage = offsets[0] / page;
    const qint64 pages = offsets[n - 1] / page - firstPage + 1;
    // One call for the whole stretch, unless the offsets are far apart:
    // then one call per page, and no table the size of a long file.
    if (pages <= 4096) {
        unsigned char small[256];
        std::vector<unsigned char> large;
        unsigned char* vec = small;
        if (pages > qint64(sizeof small)) {
            large.resize(size_t(pages));
            vec = large.data();
        }
        if (::mincore(static_cast<char*>(m_data) + firstPage * page, size_t(pages * page), vec) !=
            0)
            return true; // unknown: taken as cached, the read will tell
        for (size_t i = 0; i < n; ++i) {
            if ((vec[offsets[i] / page - firstPage] & 1) == 0)
                return false;
        }
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char in = 1;
        if (::mincore(static_cast<char*>(m_data) + offsets[i] / page * page, size_t(page), &in) ==
                0 &&
            (in & 1) == 0)
            return false;
    }
    return true;
}

void MappedFile::dropPages(qint64 offset, qint64 n) const {
    static const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 start = offset / page * page;
    const qint64 end = std::min(m_length, offset + n);
    if (m_data && end > start)
        ::madvise(static_cast<char*>(m_data) + start, size_t(end - start), MADV_DONTNEED);
}

bool GuardedCopy(char* to, const char* from, size_t n) {
    return runGuarded([&] { std::memcpy(to, from, n); });
}

bool GuardedEqual(const char* a, const char* b, size_t n, bool& equal) {
    volatile bool same = false;
    if (!runGuarded([&] { same = std::memcmp(a, b, n) == 0; }))
        return false;
    equal = same;
    return true;
}

bool GuardedGather(const char* base, const qint64* offsets, size_t n, char* key, qint64 origin) {
    return runGuarded([&] {
        for (size_t i = 0; i < n; ++i)
            key[i] = base[offsets[i] - origin];
    });
}

quint64 BytesHash(const char* bytes, size_t n) {
    // Four independent lanes of multiply and rotate: the bytes of a small
    // file are hashed at memory speed, several times faster than qHashBits.
    constexpr quint64 k0 = 0x9E3779B97F4A7C15ULL;
    constexpr quint64 k1 = 0xC2B2AE3D27D4EB4FULL;
    constexpr quint64 k2 = 0x165667B19E3779F9ULL;
    constexpr quint64 k3 = 0xD6E8FEB86659FD93ULL;
    auto word = [](const char* p) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    auto lane = [](quint64 h, quint64 w, quint64 k) { return std::rotl((h ^ w) * k, 31); };
    quint64 h0 = quint64(n) ^ k0, h1 = k1, h2 = k2, h3 = k3;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        h0 = lane(h0, word(bytes + i), k1);
        h1 = lane(h1, word(bytes + i + 8), k2);
        h2 = lane(h2, word(bytes + i + 16), k3);
        h3 = lane(h3, word(bytes + i + 24), k0);
    }
    for (; i + 8 <= n; i += 8)
        h0 = lane(h0, word(bytes + i), k1);
    if (i < n) {
        quint64 tail = 0;
        std::memcpy(&tail, bytes + i, n - i);
        h1 = lane(h1, tail, k2);
    }
    quint64 h = h0 ^ std::rotl(h1, 17) ^ std::rotl(h2, 33) ^ std::rotl(h3, 49);
    h ^= h >> 32;
    h *= k0;
    h ^= h >> 29;
    return h;
}

bool GuardedHash(const char* bytes, size_t n, size_t& hash) {
    volatile size_t h = 0;
    if (!runGuarded([&] { h = size_t(BytesHash(bytes, n)); }))
        return false;
    hash = h;
    return true;
}

bool GuardedMismatch(const char* a, const char* b, size_t n, size_t& at) {
    volatile size_t found = n;
    const bool ok = runGuarded([&] {
        // Whole blocks by memcmp first: the bytes mostly agree.
        constexpr size_t block = 256;
        size_t i = 0;
        while (i + block <= n && std::memcmp(a + i, b + i, block) == 0)
            i += block;
        while (i < n && a[i] == b[i])
            ++i;
        found = i;
    });
    if (ok)
        at = found;
    return ok;
}
