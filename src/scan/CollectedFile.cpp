#include "scan/CollectedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

FolderHandles::FolderHandles(int sharers) {
    // At most a quarter of the descriptors the process may have open, and
    // never more than this many folders, shared among those who hold them.
    constexpr rlim_t kMostFolders = 16384;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        m_capacity = size_t(std::min<rlim_t>(kMostFolders, limit.rlim_cur / 4) /
                            rlim_t(std::max(1, sharers)));
}

FolderHandles::~FolderHandles() {
    for (const auto& [path, fd] : m_folders)
        ::close(fd);
}

namespace {

// Opens `name` in `folder`; a short ASCII name is encoded without a heap copy.
int openIn(int folder, QStringView name, int flags) {
    char encoded[256];
    if (name.size() < qsizetype(sizeof encoded)) {
        qsizetype i = 0;
        for (; i < name.size() && name[i].unicode() < 0x80; ++i)
            encoded[i] = char(name[i].unicode());
        if (i == name.size()) {
            encoded[i] = '\0';
            return ::openat(folder, encoded, flags);
        }
    }
    return ::openat(folder, name.toUtf8().constData(), flags);
}

} // namespace

int FolderHandles::open(const QString& path, int flags) {
    const QChar* chars = path.constData();
    qsizetype slash = path.size() - 1;
    while (slash >= 0 && chars[slash] != QLatin1Char('/'))
        --slash;
    if (slash <= 0 || slash + 1 == path.size() || m_capacity == 0)
        return ::open(path.toUtf8().constData(), flags);
    const QStringView folder = QStringView(path).left(slash + 1);
    auto it = m_folders.find(folder);
    if (it != m_folders.end()) {
        ++m_hits;
    } else {
        if (m_folders.size() >= m_capacity) {
            // Full: start again rather than keep the order of use; when most
            // opens missed, the files are spread over more folders than can
            // be held, and each miss costs an open more: hold none.
            for (const auto& [held, fd] : m_folders)
                ::close(fd);
            m_folders.clear();
            if (m_hits < m_capacity) {
                m_capacity = 0;
                return ::open(path.toUtf8().constData(), flags);
            }
            m_hits = 0;
        }
        const int fd = ::open(folder.toUtf8().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return ::open(path.toUtf8().constData(), flags);
        it = m_folders.emplace(folder.toString(), fd).first;
    }
    const int fd = openIn(it->second, QStringView(path).mid(slash + 1), flags);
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
