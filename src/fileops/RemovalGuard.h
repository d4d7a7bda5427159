#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class ResultsModel;
class Yield;

// Decides, for a command that takes files from their place (delete, recycle,
// move), which of the rows it may take: never a group's last unmanaged member,
// and, when confirming, only a file that another member staying in place
// equals byte for byte at that moment.
class RemovalGuard {
public:
    // The rows the command means to take, in grid order. The rows of a group
    // that would all go lose their first one to the kept files at once.
    RemovalGuard(const ResultsModel& model, std::vector<int> rows, bool confirmCopies,
                 Yield& yield);

    const std::vector<int>& rows() const { return m_rows; }
    bool isRemoving(int row) const;

    // True when the row may be taken now; otherwise it counts as kept. Reads
    // both files in bounded chunks; progress(done, total) follows the bytes.
    // A row whose removal then fails should be passed to removalFailed(), so
    // that it can stand as another row's copy.
    bool mayRemove(int row, const std::function<void(qint64, qint64)>& progress = {});
    void removalFailed(int row);

    int keptCount() const { return m_kept; }

private:
    bool staysInPlace(int row) const;
    // The first member of the row's group that stays in place, or -1.
    int firstCopyOf(int row) const;
    // Asks the kernel to fetch the files of the next rows to compare.
    void fetchFilesAfter(int row);

    const ResultsModel& m_model;
    std::vector<int> m_rows;
    std::vector<char> m_removing;           // per model row
    std::vector<std::vector<int>> m_groups; // the rows of each group, in grid order
    std::vector<int> m_groupOfRow;          // per model row: its index in m_groups
    bool m_confirm;
    Yield& m_yield;
    int m_kept = 0;
    size_t m_nextToCompare = 0; // position in m_rows
    size_t m_fetched = 0;       // positions in m_rows before this one were fetched
    std::vector<char> m_bufferA;
    std::vector<char> m_bufferB;
};

// "N files were kept because no identical copy of them stays."
QString KeptFilesMessage(int count);

// True when the two files are regular files of one length, distinct on disk,
// with the same bytes. Compares them in 1 MiB chunks, yielding after each:
// through read-only mappings where the file system allows (no copy of cached
// bytes), else read into the buffers. False as soon as they differ, a read
// fails, a file changes length or the work stops.
bool SameFileBytes(const QString& a, const QString& b, std::vector<char>& bufferA,
                   std::vector<char>& bufferB, Yield& yield,
                   const std::function<void(qint64, qint64)>& progress = {});
