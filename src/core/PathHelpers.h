#pragma once

#include <QChar>
#include <QString>

// The one place that knows how paths are spelled and compared on this platform.
// Separator: the native one ('/' here; on Windows '\\', with '/' accepted too).
// Letter case: compared by the file system's rule (case-sensitive on Linux,
// case-insensitive on Windows). Nothing here changes the case of a path.

QChar NativeSeparator();
bool IsSeparator(QChar c);

// The path with a separator appended unless it already ends in one; "" gives
// a single separator.
QString NormaliseFolderPath(const QString& path);

// The form in which two paths are compared: the path itself where the file
// system is case-sensitive, its lower case where it is not.
QString ComparablePath(const QString& path);
bool PathsEqual(const QString& a, const QString& b);
// True when `path` starts with `prefix` under the platform's case rule.
bool PathStartsWith(const QString& path, const QString& prefix);

// The path up to and including its last separator; "" when it has none.
QString GetFolderPath(const QString& path);
// The text after the last separator; "" when the path has none.
QString GetFileName(const QString& path);
// A dot and the text after the last dot of the whole argument; a dot and the
// whole argument when it holds no dot.
QString GetExtension(const QString& path);
// The file name (the whole argument when it has no separator) cut before its last dot.
QString GetBaseName(const QString& path);

// True for an existing file or folder.
bool FileExists(const QString& path);
// True for an existing folder.
bool FolderExists(const QString& path);
