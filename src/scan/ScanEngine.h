#pragma once

#include "core/ScanTables.h"
#include "scan/FolderWalker.h"
#include "scan/ScanOptions.h"
#include "scan/ScanProgress.h"

#include <functional>
#include <optional>
#include <vector>

// One member of a group the similar-photo search found: the file's index in
// the list it was given, how similar it is to the group's first member, and
// its dimensions.
struct SimilarScanMember {
    qsizetype file = 0;
    qint32 similarityPercent = 100;
    qint32 width = 0;
    qint32 height = 0;
};

// What the scan hands to the similar-photo search, which lives outside the
// core: the collected files, a progress report (files done, in all) and a
// stop check, both called on the scan's thread, and where to log a file
// that could not be read.
struct SimilarScanRequest {
    QStringList paths;
    std::function<void(qsizetype done, qsizetype total)> progress;
    std::function<bool()> shouldStop;
    std::function<void(int number, const QString& reason, const QString& path)> error;
};
using SimilarScanGroups = std::vector<std::vector<SimilarScanMember>>;
using SimilarSearch = std::function<SimilarScanGroups(const SimilarScanRequest&)>;
class UserPrompts;
class Yield;

// The whole scan: preparation, collection, size ordering, detection and the
// finish, on the calling thread, as the options given to RunScan say. It
// reports to a ScanProgress and never touches a widget; questions go through
// UserPrompts. With crash protection on it calls the Yield at its yield points
// and ends early once the Yield's stop token is set (the window has gone).
class ScanEngine {
public:
    using Clock = std::function<qint64()>;
    // (error number, reason, path) of each entry added to the scan log; the
    // path is empty when the entry concerns no file or folder.
    using ErrorObserver = std::function<void(int, const QString&, const QString&)>;

    ScanEngine(ScanData& data, ScanProgress& progress, UserPrompts& prompts, Yield& yield);

    // Collection only, for timing it on its own: no ordering and no detection.
    void setCollectOnly(bool collectOnly) { m_collectOnly = collectOnly; }

    // A millisecond clock for the times shown; TickCount() by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Told of each scan log entry as it is written. May be empty.
    void setErrorObserver(ErrorObserver observer) { m_errorObserver = std::move(observer); }

    // Threads that compare files besides the scan's own, by default as many
    // as the machine's processors allow; 0 also lists every folder on the
    // scan's thread.
    void setGroupingWorkers(int workers) { m_groupingWorkers = workers; }

    // Runs in place of the byte comparison when the options ask for similar photos.
    void setSimilarSearch(SimilarSearch search) { m_similarSearch = std::move(search); }

    // Returns when the scan is over, completed or aborted.
    void RunScan(const ScanOptions& options);

    const FileFilter& fileFilter() const { return m_filter; }

    // Texts of the finish.
    static QString completedText() {
        return QStringLiteral("Scan completed. Click on Step 3 to fix the duplicates.");
    }
    static QString abortedText() {
        return QStringLiteral("Search aborted. Click on Rescan to start a new scan.");
    }

private:
    using Label = ScanProgress::Label;

    // The phases, in the order RunScan runs them.
    void CollectFiles();
    void FindDuplicates(qint64& startTick);
    void FindSimilarPhotos(qint64& startTick);
    void setText(Label label, const QString& text);
    void showElapsed(qint64 startTick);
    // Yields when crash protection is on; false once the work must end.
    bool yieldPoint();
    // The stop prompt; true when the user confirmed. Moves startTick past the prompt.
    bool askStop(qint64& startTick);
    void collectionError(int number, const QString& reason, const QString& path = QString());
    void detectionError(int number, const QString& description, const QString& path);
    // similar holds the figures of each member after a similar-photo search, else is empty.
    void emitGroup(const std::vector<qsizetype>& members, qint64& spaceUsed, qint32& lastGroup,
                   const std::vector<SimilarScanMember>& similar = {});
    void finishScan();

    ScanData& m_data;
    // The running scan's options; set by RunScan.
    std::optional<ScanOptions> m_options;
    ScanProgress& m_progress;
    UserPrompts& m_prompts;
    Yield& m_yield;
    Clock m_clock;
    ErrorObserver m_errorObserver;
    SimilarSearch m_similarSearch;
    FileFilter m_filter; // of the running scan
    qint64 m_totalFiles = 0;
    qint32 m_lastElapsed = -1;
    bool m_ended = false; // the stop token was seen
    bool m_collectOnly = false;
    int m_groupingWorkers = -1; // see setGroupingWorkers()
};
