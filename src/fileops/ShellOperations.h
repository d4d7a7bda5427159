#pragma once

#include <QString>

#include <sys/stat.h>

class Yield;

// The operations that change files on disk, one file per call. None of them
// asks or tells the user anything: callers choose the words.

// Moves the file to the desktop trash. False when the file is missing or the
// trash cannot take it; it never falls back to deleting the file for good.
// The trash entry must name the original place (so that the desktop can put it
// back); when it cannot be written whole, the file is put back and the call
// fails. `pathInTrash` receives the file's place in the trash.
bool RecycleFile(const QString& path, QString* pathInTrash = nullptr);

enum class RestoreResult {
    Restored,   // the file is back at its path, with its bytes and modification time
    InTheWay,   // something now has that name; the trash entry is kept
    NotInTrash, // the trash entry has gone (the trash was emptied or restored by hand)
    Failed,     // anything else (a missing folder, no room); the trash entry is kept
};
// Puts a file that RecycleFile sent to `pathInTrash` back at `path`, never over
// a file now there. Across file systems the file is copied (to disk, with its
// modification time) and the trash copy removed. On success the entry's info
// file is removed too.
RestoreResult RestoreFromTrash(const QString& pathInTrash, const QString& path);

// Opens a photo to read it: only a regular file, never through a link at its
// name, and without waiting on a FIFO or a device put in its place. Returns the
// descriptor (blocking, close-on-exec) and its status, or -1. Every reader of
// a source file here goes through it.
int OpenSourcePhoto(const QString& path, struct stat* status);

// What a copy could not keep, for the caller's message.
struct CopyNotes {
    // False when the file system refused the source's modification time; the
    // copy is kept with the time of copying.
    bool modificationTimeKept = true;
};

// Copies source to target, a file path that must not exist yet. The target is
// created exclusively, so a file that appeared there meanwhile is never
// overwritten. Keeps the source's modification time where the file system
// allows it. A partial copy is removed: a full disk or a file-size limit makes
// the copy fail. The source must be a regular file (see OpenSourcePhoto).
bool ShellCopyFile(const QString& source, const QString& target, CopyNotes* notes = nullptr);

enum class MoveResult {
    Failed,     // nothing changed
    Moved,      // the copy is whole and on disk, the source is gone
    SourceKept, // the copy is whole and on disk, the source could not be removed
};
// Moves source to target by copying: the copy and its folder entry are synced
// to disk before the source is removed, so a power cut never loses both. The
// source is removed only when it is still the file that was copied, and under
// the rules of DeleteSourceFile.
MoveResult ShellMoveFile(const QString& source, const QString& target, CopyNotes* notes = nullptr);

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

// Makes writes beyond the process's file-size limit fail with EFBIG, like any
// other write error, instead of ending the program with SIGXFSZ half-way
// through a copy. Called once at start-up by every program.
void IgnoreFileSizeLimitSignal();
