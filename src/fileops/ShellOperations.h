#pragma once

#include <QString>

class Yield;

// The operations that change files on disk, one file per call. None of them
// asks or tells the user anything: callers choose the words.

// Moves the file to the desktop trash. False when the file is missing or the
// trash cannot take it; it never falls back to deleting the file for good.
bool RecycleFile(const QString& path);

// Copies source to target, a file path that must not exist yet. The target is
// created exclusively, so a file that appeared there meanwhile is never
// overwritten. Keeps the source's modification time. A partial copy is removed.
bool ShellCopyFile(const QString& source, const QString& target);

// Renames source to newPath inside the source's own folder. Never overwrites;
// false for a new name that would leave the folder.
bool ShellRenameFile(const QString& source, const QString& newPath);

// Deletes the file for good. False when it is missing, not a plain file,
// write-protected (the owner has no write permission) or cannot be removed.
bool DeleteFilePermanently(const QString& path);

// Deletes the source of a move. Same rules as DeleteFilePermanently; the
// result lets the caller report honestly.
bool DeleteSourceFile(const QString& path);

// The wanted path when nothing exists there, else the first free
// folder/base(n).ext for n = 1..10000; "" when every candidate is taken.
// Lets pending events run between candidates.
QString UniqueTargetName(const QString& wanted, Yield& yield);

// The highest counter UniqueTargetName tries.
inline constexpr int kMaxTargetCounter = 10000;
