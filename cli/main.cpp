// quorvane-scan: the scan engine from a terminal. Prints the duplicates
// report in the layout of the program's export to standard output, and a
// summary and the entries of the scan log on standard error.
//
// Built twice: quorvane-scan itself compares bytes and loads no image
// library (they would make up most of its start-up time); with --similar it
// hands over to quorvane-scan-similar, the same program with the
// similar-photo search, which takes the same arguments.

#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/PathHelpers.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "fileops/ShellOperations.h"
#include "results/DuplicateReport.h"
#include "scan/ScanEngine.h"
#include "settings/Accuracy.h"
#include "settings/FormatCatalogue.h"
#ifdef QUORVANE_SCAN_SIMILAR
#include "similar/SignatureCache.h"
#include "similar/SimilarPipeline.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// No one to ask: the scan is never stopped by a question.
class TerminalPrompts final : public UserPrompts {
public:
    // Messages go to standard error, so standard output holds only the report.
    void information(const QString& text, Icon) override {
        QTextStream(stderr) << "quorvane-scan: " << text << '\n';
    }
    // Every yes/no question is answered no, so the scan goes on without waiting for anyone.
    bool askYesNo(const QString&, Icon) override { return false; }
    // An empty answer: no folder and no file name is chosen.
    QString pickFolder(const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&) override { return {}; }
};

// One progress line on standard error, rewritten at most ten times a second.
class TerminalProgress final : public ScanProgress {
public:
    // When disabled, show() returns at once, so nothing is drawn; main enables it only when
    // standard error is a terminal.
    explicit TerminalProgress(bool enabled) : m_enabled(enabled) {}
    // Only these four labels are kept; any other label returns without redrawing the line.
    void setText(Label label, const QString& text) override {
        switch (label) {
        case Label::TotalFiles:
            m_total = text;
            break;
        case Label::FilesScanned:
            m_scanned = text;
            break;
        case Label::DuplicateGroup:
            m_groups = text;
            break;
        case Label::Step2Message:
            m_message = text;
            break;
        default:
            return;
        }
        // An ordinary update is throttled: it is drawn only if 100 ms have passed since the last
        // line was drawn.
        show(false);
    }
    // The bar, buttons and step controls have no terminal counterpart and are ignored.
    void setProgress(double) override {}
    void setStepButtonsEnabled(bool) override {}
    void showFinishButtons(bool) override {}
    // Taken as the end of the work: the last line is drawn whatever the throttle says, and then
    // ended with a line break.
    void hideStop() override { show(true); }

private:
    void show(bool last) {
        if (!m_enabled)
            return;
        const qint64 now = TickCount();
        // With m_lastShown at -1000 the first update is always drawn. If a line was drawn at tick
        // 250, an update at 320 is dropped and one at 351 is drawn; a dropped update still shows
        // later, because its text is kept in the fields.
        if (!last && now - m_lastShown < 100)
            return;
        m_lastShown = now;
        QString line = QStringLiteral("files %1, checked %2, groups %3  %4")
                           .arg(m_total, m_scanned, m_groups, m_message);
        // Lines are capped at 110 characters: 107 of the text plus "...".
        if (line.size() > 110)
            line = line.left(107) + QStringLiteral("...");
        QTextStream err(stderr);
        // Carriage return goes to the line start and ESC [K clears to its end, so a shorter line
        // leaves no tail of the previous one.
        err << "\r\033[K" << line;
        if (last)
            err << '\n';
        err.flush();
    }

    bool m_enabled;
    // Far enough in the past that the first reading is never throttled.
    qint64 m_lastShown = -1000;
    // "0" until the engine sends a count; the message starts empty.
    QString m_total = QStringLiteral("0"), m_scanned = QStringLiteral("0"),
            m_groups = QStringLiteral("0"), m_message;
};

// The report in the layout of the export (built by the same code), with the
// "\n" line ends of text on a terminal.
QString buildReport(const ScanData& data) {
    // The rows are copied in the table's order, so the report lists the groups and their members
    // as the table holds them.
    std::vector<ResultRow> rows;
    rows.reserve(size_t(data.DuplicateTable.size()));
    for (const DuplicateRecord& r : data.DuplicateTable)
        rows.push_back({r.strPath, r.size, r.intGroup});
    // The shared report code ends its lines with "\r\n".
    const QString crLf = DuplicateReportText(rows);
    // One pass: QString::replace moves the rest of the text at each of the
    // hundreds of thousands of line ends.
    QString text(crLf.size(), Qt::Uninitialized);
    // The output is allocated at the input's length; dropping characters can only shorten it, so
    // the writes never overrun.
    QChar* out = text.data();
    for (qsizetype i = 0; i < crLf.size(); ++i) {
        // A '\r' is dropped only when a '\n' follows it. For example "a\r\nb\r" becomes "a\nb\r":
        // the lone '\r' at the end stays.
        if (crLf[i] == QLatin1Char('\r') && i + 1 < crLf.size() && crLf[i + 1] == QLatin1Char('\n'))
            continue;
        *out++ = crLf[i];
    }
    // Cuts the text down to what was written.
    text.truncate(out - text.constData());
    return text;
}

// One error from the scan or the similar search. The number and reason come from whoever reported
// the error; the path may be empty.
struct LogEntry {
    int number;
    QString reason;
    QString path;
};

// One line per entry: "PATH: error N: REASON", the path quoted when it holds
// a control character so that a name with a line break stays on its line.
QString logLine(const LogEntry& e) {
    QString line;
    // With no path the line starts straight at "error N".
    if (!e.path.isEmpty())
        line = QuotePathForLine(e.path) + QStringLiteral(": ");
    return line + QStringLiteral("error ") + QString::number(e.number) + QStringLiteral(": ") +
           e.reason;
}

// Entries are printed in the order they were reported.
void printLog(const std::vector<LogEntry>& log) {
    QTextStream err(stderr);
    for (const LogEntry& e : log)
        err << logLine(e) << '\n';
}

#ifdef QUORVANE_SCAN_SIMILAR
// The similar-photo search over the files the collection found: their
// signatures (from the cache or decoded), grouped, printed as the byte
// scan's groups are.
int runSimilarSearch(ScanData& data, TerminalProgress& progress, std::optional<int> maxDistance,
                     bool useCache, bool quiet, std::vector<LogEntry>& log) {
    // paths holds the FileTable in the same order, so an index into paths is also an index into
    // FileTable.
    QStringList paths;
    paths.reserve(data.FileTable.size());
    for (const FileRecord& f : data.FileTable)
        paths << f.strPath;
    std::optional<SignatureCache> cache;
    if (useCache)
        cache.emplace(SignatureCache::defaultPath());
    // With --no-cache the pipeline gets a null cache pointer.
    SimilarPipeline pipeline(cache ? &*cache : nullptr);
    const SimilarPipeline::Result signed_ =
        pipeline.run(paths, [&progress](qsizetype done, qsizetype total) {
            progress.setText(ScanProgress::Label::TotalFiles, QString::number(total));
            progress.setText(ScanProgress::Label::FilesScanned, QString::number(done));
        });
    // The cache is closed as soon as the signatures are in, before the grouping starts.
    cache.reset();
    // Each error carries the index of its file in paths, which gives the path for the log line.
    for (const SimilarPipeline::Error& e : signed_.errors)
        log.push_back({e.error.number, e.error.reason, paths[e.index]});

    // Only the photos that have a signature take part.
    std::vector<SimilarSignature> signatures;
    // fileOf maps a signature's position to its FileTable index. If file 1 of three has no
    // signature, signatures holds those of files 0 and 2 and fileOf is {0, 2}, so a member with
    // index 1 is file 2.
    std::vector<qsizetype> fileOf;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (const std::optional<SimilarSignature>& s = signed_.signatures[size_t(i)]) {
            signatures.push_back(*s);
            fileOf.push_back(i);
        }
    }
    SimilarSearchOptions options;
    // Without --distance, the search's default options apply.
    if (maxDistance)
        options.maxDistance = *maxDistance;
    const std::vector<SimilarGroup> groups = GroupSimilarPhotos(signatures, options);
    qint64 similarPhotos = 0;
    // Group g is written into DuplicateTable with intGroup g, one row per member in the group's
    // order. The report then lists the similar groups the same way it lists byte-identical groups.
    for (size_t g = 0; g < groups.size(); ++g) {
        progress.setText(ScanProgress::Label::DuplicateGroup, QString::number(g + 1));
        for (const SimilarMember& m : groups[g]) {
            const FileRecord& f = data.FileTable[fileOf[size_t(m.index)]];
            data.DuplicateTable.append({f.strPath, f.size, qint32(g)});
        }
        // Every member except the first counts as a similar photo: a group of three adds 2.
        similarPhotos += qint64(groups[g].size()) - 1;
    }
    // Ends the progress line before anything else is printed.
    progress.hideStop();

    const QString report = buildReport(data);
    {
        QTextStream out(stdout);
        out << report;
        // A line break follows the report only when there is one, so an empty result prints
        // nothing.
        if (!report.isEmpty())
            out << '\n';
    }
    // This error count is the log's size, which holds the scan's errors and the pipeline's errors.
    QTextStream(stderr) << "photos " << paths.size() << ", decoded " << signed_.decoded
                        << ", from cache " << signed_.fromCache << ", groups " << groups.size()
                        << ", similar " << similarPhotos << ", errors " << log.size() << '\n';
    if (!quiet)
        printLog(log);
    return 0;
}
#else
// Runs quorvane-scan-similar with this program's arguments in this process's
// place: the one beside this program (a build folder), else the installed
// one. Returns only when neither can be started.
int runSimilarProgram(char* argv[]) {
    // /proc/self/exe is Linux's link to the running program, which gives the folder it was started
    // from.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString folder = QFileInfo(self).absolutePath();
    // First the program beside this one, then the path that QUORVANE_SIMILAR_FROM_BIN names
    // relative to this program's folder.
    const QStringList candidates{
        folder + QStringLiteral("/quorvane-scan-similar"),
        QDir::cleanPath(folder + QStringLiteral("/" QUORVANE_SIMILAR_FROM_BIN))};
    int error = ENOENT;
    for (const QString& candidate : candidates) {
        const QByteArray path = QFile::encodeName(candidate);
        ::execv(path.constData(), argv);
        // The error of the last failed attempt is the one reported.
        error = errno;
    }
    QTextStream(stderr) << "quorvane-scan: the similar-photo search cannot be started: "
                        << QString::fromLocal8Bit(std::strerror(error)) << '\n';
    // Exit code 2, the same code fail() gives.
    return 2;
}
#endif

// Every argument error ends with exit code 2 and a pointer to --help.
int fail(const QString& message) {
    QTextStream(stderr) << "quorvane-scan: " << message << "\n"
                        << "Try 'quorvane-scan --help'.\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    IgnoreFileSizeLimitSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-scan"));
    // QUORVANE_VERSION is a string macro given to the build.
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds duplicate photo files under FOLDER... and prints the list of "
                       "duplicate groups.\nFiles of equal length are compared at sampled byte "
                       "positions (the accuracy) and at as many leading bytes, or byte for "
                       "byte (exact).\nWith --similar, photos are decoded and grouped when they "
                       "show the same picture; their signatures are kept in a cache next to "
                       "the settings."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The default accuracy is low. The help text shows each level's number of compared positions,
    // taken from ComparedPositions.
    const QCommandLineOption accuracy(
        QStringLiteral("accuracy"),
        QStringLiteral(
            "Positions compared: low (%1), moderate (%2), high (%3) or exact (every byte).")
            .arg(ComparedPositions(Accuracy::Low))
            .arg(ComparedPositions(Accuracy::Moderate))
            .arg(ComparedPositions(Accuracy::High)),
        QStringLiteral("level"), AccuracyName(Accuracy::Low));
    // The default limit is 50000 files.
    const QCommandLineOption maxResults(
        QStringLiteral("max-results"),
        QStringLiteral("Stop collecting after N files (1000 to 900000; 0: no limit)."),
        QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption zeroByte(QStringLiteral("zero-byte"),
                                      QStringLiteral("Group the empty files too."));
    const QCommandLineOption hidden(QStringLiteral("hidden"),
                                    QStringLiteral("Search hidden files and folders."));
    const QCommandLineOption readOnly(QStringLiteral("read-only"),
                                      QStringLiteral("Search read-only files."));
    const QCommandLineOption noSubdirs(QStringLiteral("no-subdirs"),
                                       QStringLiteral("Search only the folders themselves."));
    const QCommandLineOption exclude(QStringLiteral("exclude"),
                                     QStringLiteral("Leave out DIR and everything below it."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption formats(
        QStringLiteral("formats"),
        QStringLiteral("File name patterns separated by \";\" (default: the formats checked "
                       "by default, %1 of them).")
            .arg(FormatCatalogue::defaultSelection().count(true)),
        QStringLiteral("patterns"));
    const QCommandLineOption noCrash(
        QStringLiteral("no-crash-protection"),
        QStringLiteral("Do not pause for events during the scan (as the setting off)."));
    const QCommandLineOption collectOnly(
        QStringLiteral("collect-only"),
        QStringLiteral("Only collect the files and print how many there are (for timing)."));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"),
        QStringLiteral("Leave out the lines of files and folders that could not be read."));
    const QCommandLineOption similar(
        QStringLiteral("similar"),
        QStringLiteral("Find similar photos instead of identical files: the same picture "
                       "resized, re-encoded, in another format, rotated or with edited "
                       "metadata."));
    const QCommandLineOption distance(
        QStringLiteral("distance"),
        QStringLiteral("With --similar: the largest signature distance still counted as "
                       "similar (0 to 256; larger finds looser matches; default: the search's "
                       "own)."),
        QStringLiteral("N"));
    const QCommandLineOption noCache(
        QStringLiteral("no-cache"),
        QStringLiteral("With --similar: neither read nor write the signature cache."));
    // Every option is registered in one loop; an option left out of this list would not be
    // recognised by the parser.
    for (const auto& o : {accuracy, maxResults, zeroByte, hidden, readOnly, noSubdirs, exclude,
                          formats, noCrash, collectOnly, quiet, similar, distance, noCache})
        parser.addOption(o);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Folders to search."),
                                 QStringLiteral("FOLDER..."));

    // parse() is used rather than process(), so a parse error goes through fail() with exit code
    // 2, and help and version are printed here with exit code 0.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "quorvane-scan " << QUORVANE_VERSION << '\n';
        return 0;
    }

    // An unknown level name yields no value.
    const std::optional<Accuracy> level = AccuracyFromName(parser.value(accuracy));
    if (!level)
        return fail(QStringLiteral("--accuracy must be low, moderate, high or exact, not '%1'.")
                        .arg(parser.value(accuracy)));
    bool ok = false;
    const int limit = parser.value(maxResults).toInt(&ok);
    // Either 0 (no limit) or a number from 1000 to 900000 is accepted. For example 500 and 900001
    // are refused, while 0 and 1000 pass.
    if (!ok || limit < 0 || limit > 900000 || (limit > 0 && limit < 1000))
        return fail(QStringLiteral("--max-results must be 0 or a whole number from 1000 to "
                                   "900000, not '%1'.")
                        .arg(parser.value(maxResults)));

    std::optional<int> maxDistance;
    // The value is checked in both builds, before the byte-only build hands over to the similar
    // program, so a bad value fails here without starting that program.
    if (parser.isSet(distance)) {
        const int n = parser.value(distance).toInt(&ok);
        if (!ok || n < 0 || n > 256)
            return fail(QStringLiteral("--distance must be a whole number from 0 to 256, not '%1'.")
                            .arg(parser.value(distance)));
        if (!parser.isSet(similar))
            return fail(QStringLiteral("--distance needs --similar."));
        maxDistance = n;
    }

    // Without --formats, the patterns of the catalogue's default selection are used.
    QString caption = FormatCatalogue::IncludePatterns(FormatCatalogue::defaultSelection());
    if (parser.isSet(formats)) {
        caption = parser.value(formats).trimmed();
        // An empty value or a lone ";" is refused.
        if (caption.isEmpty() || caption == QLatin1String(";"))
            return fail(QStringLiteral("--formats needs at least one pattern."));
        // A missing final ';' is added: "*.jpg;*.png" becomes "*.jpg;*.png;".
        if (!caption.endsWith(QLatin1Char(';')))
            caption += QLatin1Char(';');
    }

    const QStringList folders = parser.positionalArguments();
    if (folders.isEmpty())
        return fail(QStringLiteral("no folder given."));
    if (folders.size() > 100)
        return fail(QStringLiteral("at most 100 folders can be searched."));
    QStringList searchFolders;
    for (const QString& f : folders) {
        // The first folder that does not exist ends the program before any scan starts.
        if (!FolderExists(f))
            return fail(QStringLiteral("folder does not exist: %1").arg(f));
        // Each folder is made absolute and then normalised before it reaches the scan.
        searchFolders << NormaliseFolderPath(QDir(f).absolutePath());
    }
    const QStringList excluded = parser.values(exclude);
    if (excluded.size() > 100)
        return fail(QStringLiteral("at most 100 folders can be excluded."));
    QStringList excludeFolders;
    // Excluded folders are only normalised; they are not checked for existence.
    for (const QString& f : excluded)
        excludeFolders << NormaliseFolderPath(QDir(f).absolutePath());

#ifndef QUORVANE_SCAN_SIMILAR
    // Only after every argument has been checked does the byte-only build hand over. --similar
    // together with --collect-only stays here and only collects the files.
    if (parser.isSet(similar) && !parser.isSet(collectOnly))
        return runSimilarProgram(argv);
#endif

    const ScanOptions options{
        .searchFolders = searchFolders,
        .excludeFolders = excludeFolders,
        .includeFormats = caption,
        .checkSubFolders = !parser.isSet(noSubdirs),
        .groupZeroByte = parser.isSet(zeroByte),
        .includeHidden = parser.isSet(hidden),
        .includeReadOnly = parser.isSet(readOnly),
        .comparedPositions = ComparedPositions(*level),
        .maxResults = limit,
        .crashProtection = !parser.isSet(noCrash),
    };

    ScanData data;
    TerminalPrompts prompts;
    // A progress line is drawn only when standard error is a terminal, so a log redirected to a
    // file gets no carriage returns or escape codes.
    TerminalProgress progress(::isatty(STDERR_FILENO) == 1);
    EventLoopYield yield;
    ScanEngine engine(data, progress, prompts, yield);
    // For --similar the engine only collects the files, without comparing their bytes; the similar
    // search then works on the FileTable it builds.
    engine.setCollectOnly(parser.isSet(collectOnly) || parser.isSet(similar));
    std::vector<LogEntry> log;
    // Errors are gathered rather than printed, so that they come after the summary line.
    engine.setErrorObserver([&log](int number, const QString& reason, const QString& path) {
        log.push_back({number, reason, path});
    });
    engine.RunScan(options);
#ifdef QUORVANE_SCAN_SIMILAR
    // In the similar build, --similar without --collect-only goes to the similar search and never
    // reaches the byte summary below.
    if (parser.isSet(similar) && !parser.isSet(collectOnly))
        return runSimilarSearch(data, progress, maxDistance, !parser.isSet(noCache),
                                parser.isSet(quiet), log);
#endif

    const QString report = buildReport(data);
    {
        QTextStream out(stdout);
        out << report;
        if (!report.isEmpty())
            out << '\n';
    }
    qint64 spaceUsed = 0;  // every member of every group, as Step 2 counts it
    qint64 spaceFreed = 0; // what deleting all but the first of each group would free
    qint64 duplicates = 0;
    // Members of a group sit in consecutive rows, and the first row of each group is left out. For
    // example, a group of three 5-byte files and a group of two 7-byte files give 29 bytes used,
    // 17 bytes to free and 3 duplicates.
    for (qsizetype i = 0; i < data.DuplicateTable.size(); ++i) {
        const DuplicateRecord& r = data.DuplicateTable[i];
        spaceUsed += r.size;
        if (i > 0 && r.intGroup == data.DuplicateTable[i - 1].intGroup) {
            ++duplicates;
            spaceFreed += r.size;
        }
    }
    // Here the group and error counts come from the engine's state, each as the last number plus
    // one, not from the log.
    QTextStream(stderr) << "files " << data.FileTable.size() << ", groups "
                        << (data.state.intLastGroup + 1) << ", duplicates " << duplicates
                        << ", space used " << FormatSize(spaceUsed) << ", space to free "
                        << FormatSize(spaceFreed) << " (" << spaceFreed << " bytes), errors "
                        << (data.state.intLastScanError + 1) << '\n';
    // --quiet leaves out the error lines but keeps the summary.
    if (!parser.isSet(quiet))
        printLog(log);
    return 0;
}
