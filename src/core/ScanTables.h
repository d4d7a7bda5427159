#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// One collected file. The size is the file's exact length: a single-precision
// value would merge lengths above 16 MiB and a 32-bit one breaks at 2 GiB.
struct FileRecord {
    QString strPath;
    qint64 size = 0;
    bool isGrouped = false;
    // Identity of the file on its device, so that one file reached by two
    // paths is never grouped with itself. 0/0 when unknown.
    quint64 device = 0;
    quint64 inode = 0;
    // Modification time when collected, nanoseconds since the epoch.
    qint64 modifiedNs = 0;
};

// One member of a duplicate group.
struct DuplicateRecord {
    QString strPath;
    qint64 size = 0;
    qint32 intGroup = 0;
    qint64 modifiedNs = 0; // as collected
    // Filled by the similar-photo search only (0 after a byte scan): how
    // similar the photo is to its group's first, and its upright dimensions.
    qint32 similarityPercent = 0;
    qint32 width = 0;
    qint32 height = 0;
};

// One folder of the search or exclude table.
struct FolderEntry {
    QString strPath;
    bool isActive = false;
};

// A 0-based table with a fixed capacity and a last index that is -1 while
// empty. Storage grows on demand up to the capacity.
template <typename Record> class ScanTable {
public:
    explicit ScanTable(qsizetype capacity) : m_capacity(capacity) {}

    qsizetype capacity() const { return m_capacity; }
    // Index of the last filled entry; -1 when the table is empty.
    qsizetype lastIndex() const { return qsizetype(m_records.size()) - 1; }
    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    bool isFull() const { return size() >= m_capacity; }

    // Fills the entry after the last one. Returns false when the table is full.
    bool append(Record record) {
        if (isFull())
            return false;
        m_records.push_back(std::move(record));
        return true;
    }
    void reset() {
        m_records.clear();
        m_records.shrink_to_fit();
    }
    void reserve(qsizetype n) { m_records.reserve(size_t(qMin(n, m_capacity))); }

    Record& operator[](qsizetype i) { return m_records[size_t(i)]; }
    const Record& operator[](qsizetype i) const { return m_records[size_t(i)]; }
    typename std::vector<Record>::iterator begin() { return m_records.begin(); }
    typename std::vector<Record>::iterator end() { return m_records.end(); }
    typename std::vector<Record>::const_iterator begin() const { return m_records.begin(); }
    typename std::vector<Record>::const_iterator end() const { return m_records.end(); }

private:
    qsizetype m_capacity;
    std::vector<Record> m_records;
};

inline constexpr qsizetype kFileTableCapacity = 900002;
inline constexpr qsizetype kFolderTableCapacity = 102;

// The scan's shared fields, and what the last scan ran with.
struct ScanState {
    qint32 intLastGroup = -1;
    bool isStopRequested = false;
    bool isAborted = false;
    bool isCheckSubFolders = false;

    // Error log of the last scan; each entry is appended as it is caught.
    QString strScanErrors;
    qint32 intLastScanError = -1;

    // Options of the last scan, recorded as it starts; the scan itself reads
    // its ScanOptions.
    bool isScanSubFolders = false;
    bool isScanCrashProtection = false;
    // The compared positions of the last scan: kEveryByte when it compared every byte.
    qint32 intScanComparedPositions = 0;

    // Detection's working values.
    qint16 intCompareMode = 0;
    qint32 intSampleCount = 0;
};

// The four tables and the shared state, owned by the main window for as long as it lives.
struct ScanData {
    ScanTable<FileRecord> FileTable{kFileTableCapacity};
    ScanTable<DuplicateRecord> DuplicateTable{kFileTableCapacity};
    ScanTable<FolderEntry> SearchFolderTable{kFolderTableCapacity};
    ScanTable<FolderEntry> ExcludeFolderTable{kFolderTableCapacity};
    ScanState state;

    qsizetype intLastFileIndex() const { return FileTable.lastIndex(); }
    qsizetype intLastDuplicateIndex() const { return DuplicateTable.lastIndex(); }
    qsizetype intLastSearchFolder() const { return SearchFolderTable.lastIndex(); }
    qsizetype intLastExcludeFolder() const { return ExcludeFolderTable.lastIndex(); }

    // Every entry of the four tables back to empty; the group count and error log too.
    void resetTables();
};
