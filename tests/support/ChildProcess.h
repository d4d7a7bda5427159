#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a check in a forked child, for limits and mounts that must not reach
// the test process. The body returns 0 for success or a code that names what
// failed; a child that dies from a signal yields 128 + the signal.
namespace ChildProcess {

inline int run(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Only in a child: a file-size limit of `bytes`, with SIGXFSZ ignored so that a
// write past it fails with EFBIG instead of killing the process.
inline bool limitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

inline bool writeText(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Only in a child: mounts a tmpfs of `bytes` on `folder` in a mount namespace
// of its own (a user namespace as well when not root). False when this system
// does not allow it; the caller then skips.
inline bool mountSmallTmpfs(const QString& folder, qint64 bytes) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map",
                       QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1") ||
            !writeText("/proc/self/gid_map",
                       QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
}

// Fills the file system that holds `folder` until a write fails.
inline void fillFileSystem(const QString& folder) {
    const QByteArray path = (folder + QStringLiteral("/filler")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
}

// Exit code of a child that found it could not set up its mount.
inline constexpr int kCannotMount = 77;

} // namespace ChildProcess
