#pragma once

#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked child, for what must not touch the test process
// itself: a file-size limit, a system call filter, a mount namespace, or a call
// that could block for ever. The child is killed by SIGALRM after `seconds`, so
// a call that hangs fails the test instead of stopping the suite. Returns the
// child's exit code (what `body` returned), or 128 + the signal that ended it.
inline int runInChild(const std::function<int()>& body, unsigned seconds = 60) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(seconds);
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// For use inside a child: limits the size of any file it writes.
inline bool limitFileSize(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// For use inside a child: from now on the kernel refuses to set file times
// (utimensat, behind futimens) with EPERM, as some network and foreign file
// systems do.
inline bool refuseSettingFileTimes() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_utimensat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

inline bool writeWhole(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = static_cast<ssize_t>(std::char_traits<char>::length(text));
    const bool ok = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    return ok;
}

// For use inside a child: mounts a tmpfs of `bytes` on the existing folder
// `where`, seen by this child only. False where mounting is not permitted
// (no root and no user namespaces).
inline bool mountSmallTmpfs(const QString& where, qint64 bytes) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const QByteArray uidMap = "0 " + QByteArray::number(uid) + " 1";
        const QByteArray gidMap = "0 " + QByteArray::number(gid) + " 1";
        if (!writeWhole("/proc/self/uid_map", uidMap.constData()))
            return false;
        writeWhole("/proc/self/setgroups", "deny");
        if (!writeWhole("/proc/self/gid_map", gidMap.constData()))
            return false;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("quorvane-test", where.toLocal8Bit().constData(), "tmpfs", 0,
                   options.constData()) == 0;
}

// For use inside a child: fills the file system that holds `folder` until a
// write fails.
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

// The exit code a child uses to say that the system did not permit its set-up.
inline constexpr int kChildSetupRefused = 77;
