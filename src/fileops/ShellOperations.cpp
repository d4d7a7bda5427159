#include "fileops/ShellOperations.h"

#include "core/Yield.h"
#include "fileops/PathHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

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

} // namespace

bool RecycleFile(const QString& path) {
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
    return true;
}

bool ShellCopyFile(const QString& source, const QString& target) {
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    // NewOnly creates the file exclusively (O_EXCL): never a second writer's file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;

    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 copied = 0;
    bool ok = true;
    for (;;) {
        const qint64 n = in.read(buffer.data(), kChunk);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            ok = false;
            break;
        }
        copied += n;
    }
    ok = ok && out.flush() && copied == sourceInfo.size();
    if (ok) {
        out.setPermissions(sourceInfo.permissions());
        ok = out.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime);
    }
    out.close();
    if (!ok) {
        // The target is ours (created exclusively above): never leave half a file.
        QFile::remove(target);
        return false;
    }
    return true;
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
