#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` in one rename, after the new
// contents are written in full and synced: a failed write (a full disk, a
// file-size limit) leaves the old file as it was and returns false.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);
