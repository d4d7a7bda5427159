#pragma once

#include "scan/ContentGrouper.h"

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <unordered_map>

// Why a collected file could not be opened, for the error log.
struct FileFailure {
    int number = 0; // an errno value; 0: no failure
    QString reason; // empty for a file that has simply gone (not logged)
};

// Descriptors of the folders files were lately opened from, so that a file
// is opened by its name in its folder: the kernel then looks up one name,
// not every folder of the path again (on a tree of tiny files, that walk
// was a tenth of the scan). Used by one thread at a time.
class FolderHandles {
public:
    // `sharers`: how many FolderHandles share the process's descriptors.
    explicit FolderHandles(int sharers = 1);
    ~FolderHandles();
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;

    // Opens `path` with `flags`: by its name in a folder held open when the
    // folder can be held, else by the whole path.
    int open(const QString& path, int flags);

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView v) const { return qHash(v); }
    };
    struct ViewEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    std::unordered_map<QString, int, ViewHash, ViewEqual> m_folders; // folder path, with its "/"
    size_t m_capacity = 0;
    size_t m_hits = 0; // opens that found their folder held, since the last start
};

// Opens `file` read-only, without following a link and without blocking on
// a FIFO, and checks that it is still the regular file of the length (and
// device and inode, when known) that was collected. The descriptor, or -1
// with `failure` set. `folders`, when given, opens it by its name in its folder.
int OpenCollectedFile(const ContentGrouper::File& file, FileFailure& failure,
                      FolderHandles* folders = nullptr);
