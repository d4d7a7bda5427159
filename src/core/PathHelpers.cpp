/*
 * Spells, splits and compares paths under the platform's rules. On Windows both slashes separate
 * and comparisons ignore case; elsewhere only '/' separates and comparisons are exact. The
 * splitters share one backward scan for the last separator, so a path ending in a separator has an
 * empty file name and is its own folder path.
 */
#include "core/PathHelpers.h"

#include <QFileInfo>

QChar NativeSeparator() {
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

bool IsSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    return c == QLatin1Char('/');
#endif
}

namespace {

// Scans back from the end and gives -1 when no character separates. GetFolderPath and GetFileName
// then return "", while GetBaseName uses the whole argument.
qsizetype lastSeparator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSeparator(path.at(i)))
            return i;
    }
    return -1;
}

} // namespace

QString NormaliseFolderPath(const QString& path) {
    if (!path.isEmpty() && IsSeparator(path.back()))
        return path;
    return path + NativeSeparator();
}

QString ComparablePath(const QString& path) {
#ifdef Q_OS_WIN
    return path.toLower();
#else
    return path;
#endif
}

bool PathsEqual(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

bool PathStartsWith(const QString& path, const QString& prefix) {
#ifdef Q_OS_WIN
    return path.startsWith(prefix, Qt::CaseInsensitive);
#else
    return path.startsWith(prefix);
#endif
}

QString GetFolderPath(const QString& path) {
    const qsizetype i = lastSeparator(path);
    return i < 0 ? QString() : path.left(i + 1);
}

QString GetFileName(const QString& path) {
    const qsizetype i = lastSeparator(path);
    return i < 0 ? QString() : path.mid(i + 1);
}

QString GetExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return QLatin1Char('.') + (dot < 0 ? path : path.mid(dot + 1));
}

// For "/photos/trip.tar.gz" the name is "trip.tar.gz" and the result is "trip.tar". A name that
// starts with a dot, such as ".profile", gives "".
QString GetBaseName(const QString& path) {
    const qsizetype sep = lastSeparator(path);
    const QString name = sep < 0 ? path : path.mid(sep + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FolderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}
