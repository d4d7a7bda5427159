#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Helpers for building real folder trees in a QTemporaryDir.
namespace TestTree {

// Writes `content` to dir/relativePath, creating the folders on the way.
inline QString writeFile(const QString& dir, const QString& relativePath,
                         const QByteArray& content) {
    const QString path = QDir(dir).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(content);
    return path;
}

// `size` bytes of a repeatable pattern that depends on `seed`.
inline QByteArray bytes(qsizetype size, int seed = 1) {
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

// A folder inside the test's own home, so that the desktop trash used by the
// recycle tests is the one under this test's XDG_DATA_HOME (a temporary folder
// may lie on another file system, whose trash is at its own top).
inline QString testHome() {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        return QDir::tempPath();
    const QString home = QDir::cleanPath(QDir(data).absoluteFilePath(QStringLiteral("..")));
    QDir().mkpath(home);
    return home;
}

} // namespace TestTree
