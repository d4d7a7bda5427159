#include "fileops/ShellOperations.h"

#include "core/PathHelpers.h"
#include "core/Yield.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // False when the kernel reports a late write error (some network file systems).
    bool close() {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false; // ENOSPC, EFBIG (file-size limit), EIO...
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies from `in` to `out` until the end of `in`; false on a read or write
// error or when the length read is not `expected`.
bool copyBytes(int in, int out, off_t expected) {
    constexpr size_t kChunk = 1 << 20;
    QByteArray buffer(qsizetype(kChunk), Qt::Uninitialized);
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.constData(), size_t(n)))
            return false;
        copied += n;
    }
    return copied == expected;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder entry of a new file reaches the disk only with its folder synced.
bool syncFolderOf(const QString& path) {
    const FileDescriptor folder(::open(nativePath(QFileInfo(path).absolutePath()).constData(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return false;
    // Some file systems cannot sync a folder at all; their entries are written at once.
    return ::fsync(folder.get()) == 0 || errno == EINVAL;
}

enum class Sync { Cached, ToDisk };

// Copies the open regular file `in` (status `status`) to the new file `target`.
bool copyOpenFile(int in, const struct stat& status, const QString& target, Sync sync,
                  CopyNotes* notes) {
    const QByteArray nativeTarget = nativePath(target);
    // O_EXCL: never a second writer's file, never through a link at the name.
    FileDescriptor out(::open(nativeTarget.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR));
    if (!out.isOpen())
        return false;
    bool ok = copyBytes(in, out.get(), status.st_size);
    if (ok) {
        // A source written to while it was read would give a copy of neither version.
        struct stat after {};
        ok = ::fstat(in, &after) == 0 && after.st_size == status.st_size &&
             sameTime(after.st_mtim, status.st_mtim);
    }
    if (ok) {
        // Permissions as far as the file system keeps them, as before.
        (void)::fchmod(out.get(), status.st_mode & 0777);
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        const bool timeKept = ::futimens(out.get(), times) == 0;
        if (notes)
            notes->modificationTimeKept = timeKept;
    }
    if (ok && sync == Sync::ToDisk)
        ok = ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (ok && sync == Sync::ToDisk)
        ok = syncFolderOf(target);
    if (!ok) {
        // The target is ours (created exclusively above): never leave half a file.
        ::unlink(nativeTarget.constData());
        return false;
    }
    return true;
}

bool isWriteProtected(const QFileInfo& info) {
    return !info.permissions().testFlag(QFileDevice::WriteOwner);
}

bool removeFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || isWriteProtected(info))
        return false;
    return QFile::remove(path);
}

// A new name that stays in the folder: not empty, no separator, not "." or "..".
bool isPlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (IsSeparator(c) || c == QLatin1Char('\\') || c == QLatin1Char('/') || c.isNull())
            return false;
    }
    return true;
}

// The info file of an entry in trash/files: trash/info/NAME.trashinfo.
QString trashInfoPath(const QString& pathInTrash) {
    const QFileInfo trashed(pathInTrash);
    return QDir::cleanPath(trashed.absolutePath() + QStringLiteral("/../info/")) +
           QLatin1Char('/') + trashed.fileName() + QStringLiteral(".trashinfo");
}

// True when the info file names `originalPath` as the place to restore to and
// has its deletion date: what the desktop needs to put the file back. The path
// is absolute, or relative to the top of the volume for a volume's own trash.
bool trashInfoNames(const QString& infoPath, const QString& originalPath) {
    QFile info(infoPath);
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = info.read(64 * 1024).split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "[Trash Info]")
        return false;
    QString restorePath;
    bool dated = false;
    // Every line must end: a cut-off last line is a partial write.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.startsWith("Path="))
            restorePath = QUrl::fromPercentEncoding(line.mid(5));
        else if (line.startsWith("DeletionDate=") && line.size() > 13)
            dated = true;
    }
    if (restorePath.isEmpty() || !dated)
        return false;
    if (QDir::isAbsolutePath(restorePath))
        return QDir::cleanPath(restorePath) == originalPath;
    return originalPath.endsWith(QLatin1Char('/') + QDir::cleanPath(restorePath));
}

// Moves a trashed file back to where it was, never over a file that appeared there.
bool putBack(const QString& pathInTrash, const QString& path) {
    const QByteArray from = nativePath(pathInTrash);
    const QByteArray to = nativePath(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL) // file systems without RENAME_NOREPLACE
        return false;
    return ::link(from.constData(), to.constData()) == 0 && ::unlink(from.constData()) == 0;
}

} // namespace

int OpenSourcePhoto(const QString& path, struct stat* status) {
    if (path.isEmpty())
        return -1;
    // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a medium.
    const int fd =
        ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (status)
        *status = st;
    return fd;
}

void IgnoreFileSizeLimitSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool RecycleFile(const QString& path, QString* pathInTrashOut) {
    if (!FileExists(path))
        return false;
    // Qt 6.4 moves the file into ./files of the working directory when the
    // user's data folder is missing, and still reports success.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder))
        return false;
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return false;
    if (pathInTrash.isEmpty() || QDir::isRelativePath(pathInTrash)) {
        // Not a trash: put the file back where it was.
        if (!pathInTrash.isEmpty())
            QFile::rename(pathInTrash, path);
        return false;
    }
    // Qt moves the file before it writes the info file and does not check that
    // write: on a full disk the file sits in the trash with an empty info file
    // and cannot be restored.
    const QString infoPath = trashInfoPath(pathInTrash);
    if (trashInfoNames(infoPath, QDir::cleanPath(QFileInfo(path).absoluteFilePath()))) {
        if (pathInTrashOut)
            *pathInTrashOut = pathInTrash;
        return true;
    }
    if (putBack(pathInTrash, path))
        QFile::remove(infoPath);
    return false;
}

RestoreResult RestoreFromTrash(const QString& pathInTrash, const QString& path) {
    if (pathInTrash.isEmpty() || path.isEmpty())
        return RestoreResult::Failed;
    const QByteArray from = nativePath(pathInTrash);
    const QByteArray to = nativePath(path);
    struct stat trashed {};
    if (::lstat(from.constData(), &trashed) != 0)
        return errno == ENOENT ? RestoreResult::NotInTrash : RestoreResult::Failed;
    auto inTheWay = [&] {
        struct stat there {};
        return ::lstat(to.constData(), &there) == 0;
    };
    auto restored = [&] {
        QFile::remove(trashInfoPath(pathInTrash));
        return RestoreResult::Restored;
    };
    if (putBack(pathInTrash, path))
        return restored();
    const int error = errno;
    if (error == EEXIST || inTheWay())
        return RestoreResult::InTheWay;
    if (error != EXDEV || !S_ISREG(trashed.st_mode))
        return RestoreResult::Failed;
    // The trash is on another file system than the photo's folder: copy (the
    // exclusive create never replaces a file that appeared meanwhile), then
    // drop the trash copy once the copy is on disk.
    struct stat status {};
    const FileDescriptor in(OpenSourcePhoto(pathInTrash, &status));
    if (!in.isOpen())
        return RestoreResult::Failed;
    if (!copyOpenFile(in.get(), status, path, Sync::ToDisk, nullptr))
        return errno == EEXIST ? RestoreResult::InTheWay : RestoreResult::Failed;
    ::unlink(from.constData());
    return restored();
}

bool ShellCopyFile(const QString& source, const QString& target, CopyNotes* notes) {
    if (target.isEmpty())
        return false;
    struct stat status {};
    const FileDescriptor in(OpenSourcePhoto(source, &status));
    if (!in.isOpen())
        return false;
    // A plain copy leaves the source in place, so a power cut loses nothing
    // that was not also on disk before; syncing every photo would slow large
    // copies for no gain.
    return copyOpenFile(in.get(), status, target, Sync::Cached, notes);
}

MoveResult ShellMoveFile(const QString& source, const QString& target, CopyNotes* notes) {
    if (target.isEmpty())
        return MoveResult::Failed;
    struct stat status {};
    const FileDescriptor in(OpenSourcePhoto(source, &status));
    if (!in.isOpen())
        return MoveResult::Failed;
    if (!copyOpenFile(in.get(), status, target, Sync::ToDisk, notes))
        return MoveResult::Failed;
    // Remove the source only when its name still leads to the file that was copied.
    struct stat now {};
    const bool same = ::lstat(nativePath(source).constData(), &now) == 0 && S_ISREG(now.st_mode) &&
                      now.st_dev == status.st_dev && now.st_ino == status.st_ino;
    if (!same || !DeleteSourceFile(source))
        return MoveResult::SourceKept;
    return MoveResult::Moved;
}

bool ShellRenameFile(const QString& source, const QString& newPath) {
    if (source.isEmpty() || newPath.isEmpty())
        return false;
    if (!PathsEqual(GetFolderPath(source), GetFolderPath(newPath)) ||
        !isPlainName(GetFileName(newPath)))
        return false;
    const QFileInfo info(source);
    if (!info.exists() && !info.isSymLink())
        return false;
    // QFile::rename refuses an existing target too; this also covers a
    // dangling link of the new name.
    const QFileInfo target(newPath);
    if (source == newPath || target.exists() || target.isSymLink())
        return false;
    QFile file(source);
    return file.rename(newPath);
}

bool DeleteFilePermanently(const QString& path) {
    return removeFile(path);
}

bool DeleteSourceFile(const QString& path) {
    return removeFile(path);
}

QString UniqueTargetName(const QString& wanted, Yield& yield) {
    if (!FileExists(wanted))
        return wanted;
    const QString folder = GetFolderPath(wanted);
    const QString base = GetBaseName(GetFileName(wanted));
    const QString extension = GetExtension(wanted);
    for (int n = 1; n <= kMaxTargetCounter; ++n) {
        const QString candidate =
            folder + base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
        if (!FileExists(candidate))
            return candidate;
        yield();
    }
    return {};
}
