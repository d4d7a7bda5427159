/*
 * Runs one whole scan on the calling thread. RunScan resets the tables and the state, then
 * CollectFiles walks the search folders breadth first into FileTable. It then hands over either to
 * FindSimilarPhotos, through the injected search, or to FindDuplicates, which sorts by size, cuts
 * the table into runs of equal length and takes each run's groups from RunGrouping in run order.
 * Both paths write groups through emitGroup, and finishScan sets the closing texts. The phases
 * share the stop flags in m_data.state, m_ended (set once yieldPoint sees the stop token) and the
 * startTick that askStop moves past each prompt. m_options must be set by RunScan before any
 * yieldPoint call.
 */
#include "scan/ScanEngine.h"

#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/PathHelpers.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "scan/ContentGrouper.h"
#include "scan/FolderReadAhead.h"
#include "scan/RunGrouping.h"
#include "scan/ScanPreparation.h"
#include "scan/SizeOrdering.h"

#include <algorithm>
#include <cerrno>
#include <exception>

namespace {

const QString kStopQuestion = QStringLiteral("Do you want to stop the search?");
const QString kAborting = QStringLiteral("Aborting the search. Please wait...");

// Capitalises only the first character of the path shown in the folder label; an empty string
// comes back as it is.
QString upperFirst(const QString& s) {
    if (s.isEmpty())
        return s;
    return s.left(1).toUpper() + s.mid(1);
}

} // namespace

ScanEngine::ScanEngine(ScanData& data, ScanProgress& progress, UserPrompts& prompts, Yield& yield)
    : m_data(data), m_progress(progress), m_prompts(prompts), m_yield(yield), m_clock(&TickCount) {}

void ScanEngine::setText(Label label, const QString& text) {
    m_progress.setText(label, text);
}

// Writes the label only when the whole-second count changes; setting m_lastElapsed to -1 forces
// the next call to write it.
void ScanEngine::showElapsed(qint64 startTick) {
    const qint32 secs = ElapsedSeconds(startTick, m_clock());
    if (secs == m_lastElapsed)
        return; // the label would not change
    m_lastElapsed = secs;
    setText(Label::ElapsedTime, QStringLiteral("Elapsed Time: ") + FormatDuration(secs));
}

// Once m_ended is set, every later call in this scan returns false, and RunScan clears it again.
// With crash protection off nothing yields, so the stop token is never looked at. The flush comes
// first so the labels are up to date while the Yield runs.
bool ScanEngine::yieldPoint() {
    if (m_ended)
        return false;
    if (!m_options->crashProtection)
        return true;
    m_progress.flush();
    m_yield();
    if (m_yield.stopRequested()) {
        m_ended = true;
        m_data.state.isAborted = true;
        return false;
    }
    return true;
}

// isStopRequested is cleared whatever the answer, so a "no" does not bring the question back on
// the next check. For example, a start of 1000 ms with the prompt open from 5000 to 8000 ms moves
// startTick to 4000, which keeps the elapsed time at 4 s over the prompt. Resetting m_lastElapsed
// makes the next showElapsed redraw.
bool ScanEngine::askStop(qint64& startTick) {
    ScanState& s = m_data.state;
    m_progress.flush();
    const qint64 before = m_clock();
    const bool yes = m_prompts.askYesNo(kStopQuestion, UserPrompts::Icon::None);
    // The time the question was open never counts as elapsed.
    startTick += m_clock() - before;
    m_lastElapsed = -1;
    s.isStopRequested = false;
    if (yes) {
        s.isAborted = true;
        setText(Label::Step2Message, kAborting);
    }
    return yes;
}

// Collection entries take the form "Error: <number> <reason>[: <path>]" with no separator between
// entries. intLastScanError starts at -1, so after the first entry it is 0, the index of the last
// entry.
void ScanEngine::collectionError(int number, const QString& reason, const QString& path) {
    ScanState& s = m_data.state;
    s.strScanErrors += QStringLiteral("Error: ") + QString::number(number) + QLatin1Char(' ') +
                       reason + (path.isEmpty() ? QString() : QStringLiteral(": ") + path);
    ++s.intLastScanError;
    if (m_errorObserver)
        m_errorObserver(number, reason, path);
}

// Detection entries each begin on a new CRLF line and always carry a "File:" line, even when the
// path is empty.
void ScanEngine::detectionError(int number, const QString& description, const QString& path) {
    ScanState& s = m_data.state;
    s.strScanErrors += QStringLiteral("\r\nError ") + QString::number(number) +
                       QStringLiteral("\r\n") + description + QStringLiteral("\r\nFile: ") + path;
    ++s.intLastScanError;
    if (m_errorObserver)
        m_errorObserver(number, description, path);
}

// The options are stored first because yieldPoint and the later phases read them through
// m_options.
void ScanEngine::RunScan(const ScanOptions& options) {
    m_options.emplace(options);
    m_data.resetTables();
    ScanState& s = m_data.state;
    s.strScanErrors.clear();
    s.intLastScanError = -1;
    // What this scan runs with, for the results and Step 3 to read after it.
    s.isScanSubFolders = options.checkSubFolders;
    s.isScanCrashProtection = options.crashProtection;
    s.intScanComparedPositions = options.comparedPositions;
    m_ended = false;
    m_totalFiles = 0;
    m_lastElapsed = -1;
    BuildSearchFolderTable(m_data, options.searchFolders, options.checkSubFolders);
    BuildExcludeFolderTable(m_data, options.excludeFolders);
    m_filter = WalkerFilter(options);
    CollectFiles();
}

// FolderReadAhead lists folders ahead on a worker only when the machine allows a worker and
// setGroupingWorkers was not given 0. queue.size() grows while the loop runs, as subfolders are
// appended behind pos.
void ScanEngine::CollectFiles() {
    ScanState& s = m_data.state;
    m_progress.setProgress(0);
    qint64 startTick = m_clock();
    m_lastElapsed = -1;
    m_totalFiles = 0;

    // The walk's queue, breadth first; a worker lists its folders ahead.
    FolderReadAhead queue(m_filter,
                          RunGrouping::WorkersForThisMachine() > 0 && m_groupingWorkers != 0);
    for (qsizetype i = 0; i <= m_data.intLastSearchFolder(); ++i) {
        const FolderEntry& e = m_data.SearchFolderTable[i];
        if (e.isActive)
            queue.append(e.strPath, true);
    }
    m_progress.setStepButtonsEnabled(false);

    // Exclusion compares whole folder names: every path ends in a separator.
    std::vector<QString> excludes;
    // An inactive exclusion stays in the list as an empty string, and the test below skips empty
    // entries.
    for (qsizetype i = 0; i <= m_data.intLastExcludeFolder(); ++i) {
        const FolderEntry& e = m_data.ExcludeFolderTable[i];
        excludes.push_back(e.isActive ? NormaliseFolderPath(e.strPath) : QString());
    }

    // A limit of 0 sets no cap on the file count and reserves the default capacity instead.
    const qint32 limit = m_options->maxResults;
    // Room for the files up front: growing the table copies it again and again.
    m_data.FileTable.reserve(limit > 0 ? limit : kFileTableCapacity);
    bool limitReached = false;
    for (size_t pos = 0; pos < queue.size() && !limitReached;) {
        if (s.isStopRequested && askStop(startTick))
            break;

        const FolderWalker::Listing folder = queue.take(pos, [this] { return yieldPoint(); });
        const bool opened = folder.opened;
        if (!s.isAborted)
            setText(Label::Step2Message,
                    QStringLiteral("Reading folder: ") + upperFirst(folder.path));
        if (opened && folder.listFailed)
            m_prompts.information(QStringLiteral("Error!"), UserPrompts::Icon::Information);
        for (const FolderWalker::Error& e : folder.errors)
            collectionError(e.number, e.reason, e.path);

        if (opened) {
            for (const WalkerFile& f : folder.files) {
                showElapsed(startTick);
                // The label counts the file about to be added, so it reads one more than
                // m_totalFiles.
                setText(Label::TotalFiles, QString::number(m_totalFiles + 1));
                // A false from append means the table is full: this is logged as ENOSPC and the
                // walk ends as if the limit had been reached.
                if (!m_data.FileTable.append(
                        {f.path, f.size, false, f.device, f.inode, f.modifiedNs})) {
                    collectionError(ENOSPC, QStringLiteral("The file table is full"));
                    limitReached = true;
                    break;
                }
                ++m_totalFiles;
                if (limit != 0 && m_totalFiles >= limit) {
                    limitReached = true;
                    break;
                }
            }
            if (limitReached)
                break;
            if (m_options->checkSubFolders) {
                for (const QString& sub : folder.subfolders) {
                    const QString path = NormaliseFolderPath(sub);
                    bool excluded = false;
                    for (const QString& ex : excludes) {
                        // The size test comes before the prefix test. Because both paths end in a
                        // separator, "/a/b/" excludes "/a/b/c/" but not "/a/bc/".
                        if (!ex.isEmpty() && path.size() >= ex.size() && PathStartsWith(path, ex)) {
                            excluded = true;
                            break;
                        }
                    }
                    if (!excluded)
                        queue.append(path, false);
                }
            }
        }
        // No yield follows the last folder; between folders, a false from yieldPoint ends the
        // walk.
        ++pos;
        if (pos == queue.size())
            break;
        if (!yieldPoint())
            break;
    }

    // Collect-only mode still runs finishScan. Asking for similar photos with no search set falls
    // back to the byte comparison.
    if (!m_collectOnly) {
        if (m_options->similarPhotos && m_similarSearch)
            FindSimilarPhotos(startTick);
        else
            FindDuplicates(startTick);
    }
    finishScan();
}

// The DuplicateGroup label shows lastGroup + 2 before the increment, which is the one-based number
// of the group being written. The first group shows 1 and gets id 0. Any members past the end of
// similar keep the record's default figures.
void ScanEngine::emitGroup(const std::vector<qsizetype>& members, qint64& spaceUsed,
                           qint32& lastGroup, const std::vector<SimilarScanMember>& similar) {
    setText(Label::DuplicateGroup, QString::number(lastGroup + 2));
    ++lastGroup;
    for (size_t k = 0; k < members.size(); ++k) {
        FileRecord& rec = m_data.FileTable[members[k]];
        DuplicateRecord record{rec.strPath, rec.size, lastGroup, rec.modifiedNs};
        if (k < similar.size()) {
            record.similarityPercent = similar[k].similarityPercent;
            record.width = similar[k].width;
            record.height = similar[k].height;
        }
        m_data.DuplicateTable.append(record);
        setText(Label::Duplicates, QString::number(m_data.DuplicateTable.size()));
        spaceUsed += rec.size;
        setText(Label::SpaceUsed, FormatSize(spaceUsed));
        rec.isGrouped = true;
    }
}

void ScanEngine::FindDuplicates(qint64& startTick) {
    ScanState& s = m_data.state;
    qint64 phaseStart = m_clock();
    qint64 spaceUsed = 0;
    // The log is started by RunScan, not here: clearing it now would lose what
    // collection left out, and those entries are the only trace of it.
    m_data.DuplicateTable.reset();
    // lastGroup stays -1 when nothing is grouped, and that is the value stored in intLastGroup.
    qint32 lastGroup = -1;
    const qsizetype last = m_data.intLastFileIndex();

    SizeOrdering ordering(
        m_data.FileTable, [this, &startTick] { showElapsed(startTick); },
        [this] { return yieldPoint(); });
    ordering.Sort(0, last);

    // The runs of files of one length, each settled at once, so that two equal
    // files are grouped wherever they stand in their run.
    std::vector<RunGrouping::Run> runs;
    // Only runs of two or more files are kept, because a file of a unique length cannot have a
    // duplicate. For example, sizes [1,5,5,5,9] give the single run {1,3}. Ending or aborting
    // stops the cutting early, leaving fewer runs.
    for (qsizetype a = 0; a <= last && !m_ended && !s.isAborted;) {
        qsizetype b = a;
        while (b < last && m_data.FileTable[b + 1].size == m_data.FileTable[a].size)
            ++b;
        if (b > a)
            runs.push_back({a, b});
        a = b + 1;
    }
    const ScanTable<FileRecord>& table = m_data.FileTable;
    // The files lambda reads FileTable by reference from every grouping thread, so the table must
    // keep its rows in place while grouping lives. A negative worker count means the machine's
    // default.
    RunGrouping grouping(
        std::move(runs),
        [&table](const RunGrouping::Run& run) {
            std::vector<ContentGrouper::File> files;
            files.reserve(size_t(run.last - run.first + 1));
            for (qsizetype k = run.first; k <= run.last; ++k) {
                const FileRecord& r = table[k];
                files.push_back({r.strPath, r.size, r.device, r.inode});
            }
            return files;
        },
        m_options->comparedPositions, m_options->groupZeroByte,
        m_groupingWorkers < 0 ? RunGrouping::WorkersForThisMachine() : m_groupingWorkers);
    // Stop pressed while a long set is compared is asked at once, not when the set is done.
    const RunGrouping::YieldFn yieldWhileGrouping = [this, &s, &startTick] {
        return yieldPoint() && !(s.isStopRequested && askStop(startTick));
    };

    qsizetype i = -1;
    qsizetype runLength = 0;
    size_t nextRun = 0;
    phaseStart = m_clock();
    qint32 rate = 0;
    if (!s.isAborted)
        setText(Label::Step2Message, QStringLiteral("Finding duplicate files. Please wait..."));

    // Each pass steps i over one file, or over a whole run when a run begins at i.
    for (;;) {
        const qint64 now = m_clock();
        // rate is in files per second. For example, a count of 2000 after 4000 ms gives 500. With
        // 10000 files left, that shows 10000 / 500 + 1 = 21 s, and a rate of 0 shows 1 s.
        if (now != phaseStart)
            rate = qint32(double(std::max<qint64>(0, i + runLength)) /
                          (double(now - phaseStart) / 1000.0));
        if (s.isAborted) {
            setText(Label::Step2Message, kAborting);
            s.isStopRequested = false;
            break;
        }
        if (s.isStopRequested && askStop(startTick))
            break;
        showElapsed(startTick);
        ++i;
        setText(Label::FilesScanned, QString::number(i));
        const qint64 remainingFiles = m_totalFiles - i;
        const qint32 remaining = rate != 0 ? qint32(remainingFiles / rate) + 1 : 1;
        setText(Label::TimeRemaining,
                QStringLiteral("Time Remaining: ") + FormatDuration(remaining));
        // The labels are updated once more past the end, so FilesScanned ends at last + 1.
        if (i > last)
            break;
        m_progress.setProgress(100.0 / double(last + 1) * double(i));

        runLength = 1;
        // Runs are kept in ascending order of first and matched one by one, so take() gets each
        // run once and in ascending order, as it requires.
        if (nextRun < grouping.runs().size() && grouping.runs()[nextRun].first == i) {
            const qsizetype end = grouping.runs()[nextRun].last;
            runLength = end - i + 1;
            const RunGrouping::Outcome outcome = grouping.take(nextRun++, yieldWhileGrouping);
            for (const RunGrouping::LoggedError& e : outcome.errors)
                detectionError(e.number, e.description, e.path);
            // Ended while this run was compared (here or on a worker): its
            // groups are left out, as those of a run cut short.
            if (outcome.stopped || m_ended || s.isAborted)
                break;
            for (const std::vector<int>& g : outcome.groups) {
                std::vector<qsizetype> members;
                // Group indices are relative to the run's first file, so adding i turns them into
                // FileTable indices.
                for (int k : g)
                    members.push_back(i + k);
                emitGroup(members, spaceUsed, lastGroup);
            }
            // i jumps to the run's last file, and the ++i of the next pass moves past the run.
            i = end;
        }
        if (!yieldPoint())
            break;
    }
    s.intLastGroup = lastGroup;
}

void ScanEngine::FindSimilarPhotos(qint64& startTick) {
    ScanState& s = m_data.state;
    m_data.DuplicateTable.reset();
    qint32 lastGroup = -1;
    qint64 spaceUsed = 0;
    const qint64 phaseStart = m_clock();
    if (!s.isAborted)
        setText(Label::Step2Message, QStringLiteral("Finding similar photos. Please wait..."));

    // The paths are listed in table order, so each member's file index returned by the search is
    // used directly as a FileTable index.
    SimilarScanRequest request;
    request.paths.reserve(m_data.FileTable.size());
    for (const FileRecord& f : m_data.FileTable)
        request.paths << f.strPath;
    request.progress = [this, &startTick, phaseStart](qsizetype done, qsizetype total) {
        showElapsed(startTick);
        setText(Label::FilesScanned, QString::number(done));
        const qint64 spent = m_clock() - phaseStart;
        // For example, 200 of 1000 files done in 10000 ms gives 800 * 10000 / 200 / 1000 + 1 = 41
        // s remaining.
        const qint64 remaining =
            done > 0 && spent > 0 ? (total - done) * spent / done / 1000 + 1 : 1;
        setText(Label::TimeRemaining,
                QStringLiteral("Time Remaining: ") + FormatDuration(qint32(remaining)));
        if (total > 0)
            m_progress.setProgress(100.0 / double(total) * double(done));
    };
    request.shouldStop = [this, &s, &startTick] {
        return s.isAborted || !yieldPoint() || (s.isStopRequested && askStop(startTick));
    };
    request.error = [this](int n, const QString& d, const QString& p) { detectionError(n, d, p); };

    SimilarScanGroups groups;
    // A search that throws is logged as ENOMEM with no path, and groups stays empty.
    try {
        groups = m_similarSearch(request);
    } catch (const std::exception& e) {
        detectionError(ENOMEM, QString::fromLocal8Bit(e.what()), QString());
    }
    if (s.isAborted) {
        // A search cut short groups nothing: its groups would be a guess.
        setText(Label::Step2Message, kAborting);
        s.isStopRequested = false;
        groups.clear();
    }
    for (const std::vector<SimilarScanMember>& g : groups) {
        std::vector<qsizetype> members;
        for (const SimilarScanMember& m : g)
            members.push_back(m.file);
        emitGroup(members, spaceUsed, lastGroup, g);
    }
    showElapsed(startTick);
    s.intLastGroup = lastGroup;
}

// The progress bar ends at 100 and the remaining time at zero whether the scan completed or was
// aborted; only the message and the finish buttons differ.
void ScanEngine::finishScan() {
    const bool aborted = m_data.state.isAborted;
    m_progress.setStepButtonsEnabled(true);
    m_progress.showFinishButtons(aborted);
    m_progress.setProgress(100);
    setText(Label::TimeRemaining, QStringLiteral("Time Remaining: 00:00:00"));
    setText(Label::Step2Message, aborted ? abortedText() : completedText());
    m_progress.hideStop();
    m_progress.flush();
}
