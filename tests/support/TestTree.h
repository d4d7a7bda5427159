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

} // namespace TestTree
