/*
 * Checks the duplicate scan from the folder walk to grouping, through FolderWalker, SizeOrdering,
 * ContentGrouper, FolderHandles, OpenCollectedFile and ScanEngine itself. Harness connects a
 * ScanEngine to a temporary tree, a clock the test moves by hand, a ScanRecorder for progress
 * texts, ScriptedPrompts for the stop question and a CallbackYield. Its run() turns relative
 * folders into ScanInputs, and the tables are read back as paths relative to the tree. Files are
 * changed during a scan from a yield callback, whose call count marks the stage reached.
 * SizeOrdering is compared entry by entry with referenceSort, and grouping with classes built from
 * the bytes at the compared positions; tests that lower process limits or may block run in a child
 * process and report an exit code.
 */
#include "ChildProcess.h"
#include "Cr3Sample.h"
#include "ScanRecorder.h"
#include "ScriptedPrompts.h"
#include "TestTree.h"

#include "core/Formatting.h"
#include "scan/CollectedFile.h"
#include "scan/ContentGrouper.h"
#include "scan/ScanEngine.h"
#include "scan/ScanPreparation.h"
#include "scan/SizeOrdering.h"
#include "settings/Accuracy.h"
#include "settings/FormatCatalogue.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Set when GCC reports AddressSanitizer through __SANITIZE_ADDRESS__. The memory-limit test reads
// it and skips, because the sanitizer's own reservations count against an address-space limit.
#define QUORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature instead, so the same macro is set on that path
// too.
#define QUORVANE_ASAN 1
#endif
#endif

using Label = ScanProgress::Label;

namespace {

// One scan over a temporary tree, with a clock the test moves by hand.
struct Harness {
    // The tree for one Harness. Every path run() passes, and every path the tables come to hold,
    // lies under it, and the whole tree is removed when the Harness goes.
    QTemporaryDir dir;
    ScanData data;
    // The settings each run starts from. Tests change single named fields such as intMaxResults,
    // intAccuracy, isSearchZeroByte or isCrashProtection before calling run().
    SettingsVariables settings{50000, 50, true, false, false, false};
    // Keeps every progress text by label (the last one and all of them), the progress values, the
    // step buttons and the finish calls, which the tests read after run().
    ScanRecorder progress;
    // Answers the stop question from a queue of booleans and runs whileAsking while it is asked,
    // so time spent in the prompt can be simulated and checked to stay out of the elapsed time.
    ScriptedPrompts prompts;
    // Called at each yield point the engine reaches. Tests hang onYield on it and use its call
    // count to act at a known stage, such as just after the first folder has been read.
    CallbackYield yield;
    // Milliseconds, as the engine reads them through setClock: adding 2000 shows as "Elapsed Time:
    // 00:00:02".
    qint64 clock = 1000;
    // Declared last, so data, progress, prompts and yield, which it is constructed from, are
    // already built when it is.
    ScanEngine engine{data, progress, prompts, yield};

    Harness() {
        // The engine takes its time only from this lambda, which reads the clock field through
        // this, so a test moves time by assigning to clock.
        engine.setClock([this] { return clock; });
    }

    // Ends in '/', so stripping its length from a stored path leaves a relative path such as
    // "s/a.jpg".
    QString root() const { return dir.path() + QLatin1Char('/'); }
    QString path(const QString& rel) const { return root() + rel; }
    QString write(const QString& rel, const QByteArray& content) const {
        return TestTree::writeFile(dir.path(), rel, content);
    }
    // Turns folders relative to the tree into absolute search and exclude rows. The caption is a
    // semicolon-separated list of include patterns, JPG and PNG by default. A Harness may run more
    // than once, and each run sees the tree as it is at that moment.
    void run(const QStringList& searchRel, const QStringList& excludeRel = {}, bool subdirs = true,
             const QString& caption = QStringLiteral("*.JPG;*.PNG;")) {
        ScanInputs in;
        for (const QString& s : searchRel)
            in.searchRows << path(s);
        for (const QString& s : excludeRel)
            in.excludeRows << path(s);
        in.includeCaption = caption;
        in.isCheckSubFolders = subdirs;
        // ScanOptionsFrom merges the current settings with these inputs, so settings changed just
        // before run() take effect on that run.
        engine.RunScan(ScanOptionsFrom(settings, in));
    }
    QStringList rel(QStringList paths) const {
        // Assumes every path starts with the root, and mid() drops exactly that prefix.
        for (QString& p : paths)
            p = p.mid(root().size());
        return paths;
    }
    QStringList files() const {
        QStringList out;
        // FileTable keeps the order the scan leaves it in, after ordering by length;
        // differentFileBetweenTwoCopies relies on that order.
        for (const FileRecord& r : data.FileTable)
            out << r.strPath;
        return rel(out);
    }
    QStringList searchTable() const {
        QStringList out;
        for (const FolderEntry& e : data.SearchFolderTable)
            out << e.strPath;
        return rel(out);
    }
    // "group:path" per DuplicateTable entry.
    QStringList duplicates() const {
        QStringList out;
        for (const DuplicateRecord& r : data.DuplicateTable)
            out << QString::number(r.intGroup) + QLatin1Char(':') + r.strPath.mid(root().size());
        return out;
    }
};

// The partition scheme written plainly, as the reference order.
void referenceSort(std::vector<qint64>& v, std::vector<int>& id, qsizetype first, qsizetype last) {
    // Ranges are inclusive. An empty list therefore arrives as first 0 and last -1, and a single
    // entry as first == last; both return at once.
    if (first >= last)
        return;
    // The first entry of the range is the pivot. This scheme is what SizeOrdering is compared
    // with, and it is not a stable sort: equal sizes may change places.
    const qint64 x = v[size_t(first)];
    qsizetype lo = first, hi = last;
    while (lo < hi) {
        // lo stops at last so that it cannot run past the range when the pivot is the largest
        // value. hi needs no bound, because v[first] equals x and never exceeds it.
        while (v[size_t(lo)] <= x && lo < last)
            ++lo;
        while (v[size_t(hi)] > x)
            --hi;
        if (lo < hi) {
            std::swap(v[size_t(lo)], v[size_t(hi)]);
            // id moves together with v, so the final order of the original indexes can be compared
            // entry by entry, equal sizes included.
            std::swap(id[size_t(lo)], id[size_t(hi)]);
        }
    }
    // hi now holds the last entry not above the pivot, and the swap puts the pivot there, in its
    // final place. Trace {5,3,5,1}: lo runs to 3, hi stays at 3, and the swap gives 1 3 5 5 with
    // ids D B C A. The left part then stays D B C, so the result is "DBCA".
    std::swap(v[size_t(first)], v[size_t(hi)]);
    std::swap(id[size_t(first)], id[size_t(hi)]);
    // The pivot at hi is left out of both halves, so each call shrinks the range by at least one
    // entry.
    referenceSort(v, id, first, hi - 1);
    referenceSort(v, id, hi + 1, last);
}

// A sparse file of `size` bytes, zero but for a few marks at its start, middle
// and end: long files cost no disk and read at memory speed.
ContentGrouper::File sparseFile(const QString& path, qint64 size, qint64 changedOffset = -1) {
    // O_TRUNC empties any file left from an earlier use. ftruncate then sets the length as a hole,
    // so no data blocks are written apart from the marks.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        qFatal("cannot create %s", qPrintable(path));
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    // The same 16 bytes go into every file, so two sparse files of one length are identical unless
    // changedOffset is given.
    const QByteArray mark = TestTree::bytes(16, 9);
    // The marks at the first byte, at the middle and over the last 16 bytes give the compared
    // positions there content that is not zero.
    for (const qint64 at : {qint64(0), size / 2, size - mark.size()})
        ok = ok && ::pwrite(fd, mark.constData(), size_t(mark.size()), off_t(at)) == mark.size();
    // changedOffset is a 0-based offset. Writing 0x5A there inside a hole makes the file differ
    // from its unchanged twin at that one byte.
    if (changedOffset >= 0)
        ok = ok && ::pwrite(fd, "\x5a", 1, off_t(changedOffset)) == 1;
    // fstat before the close gives the device and inode the grouper checks the file against, as
    // collection would have recorded them.
    struct stat st;
    ok = ok && ::fstat(fd, &st) == 0;
    ::close(fd);
    // Any failed step ends the process through qFatal, so no test goes on with a partly written
    // file.
    if (!ok)
        qFatal("cannot write %s", qPrintable(path));
    // size is the requested length, which st_size equals after ftruncate.
    return {path, size, quint64(st.st_dev), quint64(st.st_ino)};
}

// `path` as collection records it: length, device and inode.
ContentGrouper::File collected(const QString& path) {
    // lstat does not follow a final symbolic link, so the record describes the name itself.
    // OpenCollectedFile later checks against these values.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return {path, qint64(st.st_size), quint64(st.st_dev), quint64(st.st_ino)};
}

// Changes a collected file the way a user might while a scan runs.
void changeFile(const QString& path, const QString& change, const QString& copyOf) {
    const QByteArray encoded = QFile::encodeName(path);
    // Each change string matches a row of openingInAHeldFolderChecksAsByPath_data; "unchanged"
    // leaves the file alone.
    if (change == QLatin1String("unchanged"))
        return;
    if (change == QLatin1String("grown")) {
        // Appending four bytes keeps the inode but changes the length, which then no longer
        // matches the collected size.
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write("more");
        return;
    }
    if (change == QLatin1String("shrunk")) {
        // Cutting the file to 100 bytes also keeps the inode, but the 3000-byte file is now
        // shorter than it was when collected.
        if (::truncate(encoded.constData(), 100) != 0)
            qFatal("cannot truncate %s", encoded.constData());
        return;
    }
    if (change == QLatin1String("copy")) {
        // Made beside it and renamed over it: another inode for certain.
        const QString made = path + QStringLiteral(".new");
        // A copy made beside the file and renamed over it has the same bytes and length but a
        // different inode.
        QFile::copy(copyOf, made);
        ::rename(QFile::encodeName(made).constData(), encoded.constData());
        return;
    }
    // Every other change, "delete" included, removes the file. "fifo" and "link" then put a FIFO,
    // or a symbolic link to copyOf, under the same name.
    QFile::remove(path);
    if (change == QLatin1String("fifo"))
        ::mkfifo(encoded.constData(), 0600);
    else if (change == QLatin1String("link"))
        ::symlink(QFile::encodeName(copyOf).constData(), encoded.constData());
}

// A folder for sparse files: in memory when /dev/shm is there, where reading
// a hole costs no disk look-up, else the usual temporary folder.
QString sparseFolderTemplate() {
    // QTemporaryDir fills in the XXXXXX. Either template gives a fresh folder that is removed
    // together with its QTemporaryDir.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/quorvane-test-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/quorvane-test-XXXXXX");
}

// Descriptors open in this process: all, or those of files only (a grouper
// holds the folders it opens files from until it goes).
int openDescriptorCount(bool filesOnly = false) {
    // Each entry of /proc/self/fd is one open descriptor of this process. stat follows the entry
    // to the object it refers to, which is how folders are told from files.
    const QString fds = QStringLiteral("/proc/self/fd/");
    int count = 0;
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        const bool folder =
            ::stat(QFile::encodeName(fds + fd).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // With filesOnly, descriptors of folders are left out, so counts taken before and after
        // grouping are not disturbed by the folders a grouper keeps.
        if (!filesOnly || !folder)
            ++count;
    }
    return count;
}
// Used during a grouper's life to check that its file descriptors are closed while its folders may
// still be held.
int openFileCount() {
    return openDescriptorCount(true);
}

QByteArray withByteChanged(QByteArray b, qsizetype position1) {
    // position1 is 1-based, as ComparePositions gives positions. XOR with 0x5A always changes the
    // byte, so withByteChanged(a, 100) changes a[99].
    b[position1 - 1] = char(b[position1 - 1] ^ 0x5A);
    return b;
}

// Sixty runs of equal-length files, each with three copies, two other equal
// files, a copy with one byte changed and a file of its own length: enough
// runs that the comparison is shared among threads.
struct ManyRuns {
    QStringList grow;   // a copy in some runs, to be lengthened after collection
    QStringList vanish; // a copy in others, to be removed after collection
};

// Each run k has its own length, 900 + 41k: 900 for run 0 and 3319 for run 59. lone has size + 7,
// a length no other file has, since 7 is not a multiple of 41. Each run adds seven collected
// files, 420 in all.
ManyRuns writeManyRuns(Harness& h) {
    ManyRuns runs;
    for (int k = 0; k < 60; ++k) {
        const qsizetype size = 900 + 41 * k;
        const QByteArray a = TestTree::bytes(size, 10 + k);
        const QByteArray b = TestTree::bytes(size, 500 + k);
        // Two-digit padding keeps the folder names in numeric order, r00 to r59.
        const QString dir = QStringLiteral("s/r%1/").arg(k, 2, 10, QLatin1Char('0'));
        QStringList copies;
        for (int c = 0; c < 3; ++c)
            copies << h.write(dir + QStringLiteral("a%1.jpg").arg(c), a);
        h.write(dir + QStringLiteral("b0.jpg"), b);
        h.write(dir + QStringLiteral("b1.jpg"), b);
        // twin differs from the copies at the 1-based byte size/2, for example byte 450 in run 0.
        // Whether that byte is compared depends on the accuracy.
        h.write(dir + QStringLiteral("twin.jpg"), withByteChanged(a, size / 2));
        h.write(dir + QStringLiteral("lone.jpg"), TestTree::bytes(size + 7, 900 + k));
        // Runs 3, 10, 17 and so on (k % 7 == 3) name a1 to be lengthened. Runs 5, 16, 27, 38 and
        // 49 name a0 to be removed.
        if (k % 7 == 3)
            runs.grow << copies[1];
        if (k % 11 == 5)
            runs.vanish << copies[0];
        // Runs 6, 19, 32, 45 and 58 also hold a file whose name is not UTF-8.
        if (k % 13 == 6) {
            // A name that is not UTF-8 is logged as the folder is read.
            const QByteArray bad = QFile::encodeName(h.path(dir)) + "bad\xff.jpg";
            // Created empty. The walk logs it and leaves it out of the file table.
            const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return runs;
}

} // namespace

// Each private slot is one Qt test, and each _data slot supplies the rows its namesake runs once
// per row.
class TestScanEngine : public QObject {
    Q_OBJECT
private slots:
    void mergeNestedFolders_data();
    void mergeNestedFolders();
    void excludeSparesSiblingWithSamePrefix();
    void excludeDoesNotApplyToSearchFolderItself();
    void maxResultsStoresExactlyN();
    void walkIsBreadthFirst();
    void walkerListsNamesIgnoringCaseAndFilters();
    void walkerPatternMatching_data();
    void walkerPatternMatching();
    void walkerOrdersMixedNamesIgnoringCase();
    void walkerLogsEveryNameNotValidUtf8();
    void settingsFiltersReachTheWalk_data();
    void settingsFiltersReachTheWalk();
    void pathsKeepTheirCase();
    void nameNotValidUtf8IsLoggedNotStored();
    void errorObserverSeesEachLogEntry();
    void orderingEdgeCases_data();
    void orderingEdgeCases();
    void orderingMatchesSchemeOnRandomInput();
    void orderingMatchesSchemeOnShapedInput_data();
    void orderingMatchesSchemeOnShapedInput();
    void orderingLargeAdverseInputs_data();
    void orderingLargeAdverseInputs();
    void comparePositions();
    void grouperMatchesPositionClasses_data();
    void grouperMatchesPositionClasses();
    void threeIdenticalFiles();
    void defaultFormatsFindNewerFormatCopies();
    void differentFileBetweenTwoCopies();
    void sampledPositionsDecide_data();
    void sampledPositionsDecide();
    void oneByteTwinIsApartOnlyAtExact_data();
    void oneByteTwinIsApartOnlyAtExact();
    void exactMatchesAPlainWholeFileComparison();
    void longEqualFiles_data();
    void longEqualFiles();
    void longEqualFilesStayWithinMemoryLimit();
    void manyCopiesOfOneFile_data();
    void manyCopiesOfOneFile();
    void failedSetClosesItsFiles_data();
    void failedSetClosesItsFiles();
    void coldReadsFindTheSameGroups_data();
    void coldReadsFindTheSameGroups();
    void fileShrinksUnderItsMapping_data();
    void fileShrinksUnderItsMapping();
    void folderHandlesStayBoundedAndFindNewFolders();
    void openingInAHeldFolderChecksAsByPath_data();
    void openingInAHeldFolderChecksAsByPath();
    void zeroByteFiles_data();
    void zeroByteFiles();
    void sameInodeIsOneFile();
    void symlinkBesideTargetIsNotListed();
    void fileDeletedOrChangedAfterCollection_data();
    void fileDeletedOrChangedAfterCollection();
    void stopInCollection_data();
    void stopInCollection();
    void stopInDetection_data();
    void stopInDetection();
    void stopWithinALargeSet_data();
    void stopWithinALargeSet();
    void workersFindWhatOneThreadFinds_data();
    void workersFindWhatOneThreadFinds();
    void noThreadToBeHadScansOnOne();
    void stopWithWorkersKeepsWhatCameBefore_data();
    void stopWithWorkersKeepsWhatCameBefore();
    void finishingTexts();
    void noYieldsWithoutCrashProtection();
    void closingWindowEndsScan();
};

// Each row gives the search rows, whether sub-folders are searched, the folder table expected
// after merging and the number of files collected. With sub-folders on, photos/2010/ lies inside
// photos/ and is dropped; with them off, both stay. photosB/ only shares a prefix and Photos/
// differs in case, so each stays apart and adds its own file: 3.
void TestScanEngine::mergeNestedFolders_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("files");
    QTest::newRow("nested, sub-directories on")
        << QStringList{QStringLiteral("photos/2010/"), QStringLiteral("photos/")} << true
        << QStringList{QStringLiteral("photos/")} << 2;
    QTest::newRow("nested, sub-directories off")
        << QStringList{QStringLiteral("photos/2010/"), QStringLiteral("photos/")} << false
        << QStringList{QStringLiteral("photos/"), QStringLiteral("photos/2010/")} << 2;
    QTest::newRow("same prefix is no nesting")
        << QStringList{QStringLiteral("photosB/"), QStringLiteral("photos/")} << true
        << QStringList{QStringLiteral("photos/"), QStringLiteral("photosB/")} << 3;
    QTest::newRow("case differs: two folders here")
        << QStringList{QStringLiteral("photos/"), QStringLiteral("Photos/")} << true
        << QStringList{QStringLiteral("photos/"), QStringLiteral("Photos/")} << 3;
}

void TestScanEngine::mergeNestedFolders() {
    QFETCH(QStringList, rows);
    QFETCH(bool, subdirs);
    QFETCH(QStringList, table);
    QFETCH(int, files);
    Harness h;
    // One file goes in each of photos/, photos/2010/, photosB/ and Photos/, so the file count
    // shows which folders were read.
    h.write(QStringLiteral("photos/a.jpg"), TestTree::bytes(10, 1));
    h.write(QStringLiteral("photos/2010/b.jpg"), TestTree::bytes(11, 2));
    h.write(QStringLiteral("photosB/c.jpg"), TestTree::bytes(12, 3));
    h.write(QStringLiteral("Photos/d.jpg"), TestTree::bytes(13, 4));
    h.run(rows, {}, subdirs);
    QCOMPARE(h.searchTable(), table);
    QCOMPARE(h.files().size(), files);
    QCOMPARE(h.data.state.isScanSubFolders, subdirs);
    // -1 is the last index of an empty exclude table: none of these runs has an exclude row.
    QCOMPARE(h.data.intLastExcludeFolder(), qsizetype(-1));
}

void TestScanEngine::excludeSparesSiblingWithSamePrefix() {
    Harness h;
    h.write(QStringLiteral("P/root.jpg"), TestTree::bytes(10, 1));
    h.write(QStringLiteral("P/A/a.jpg"), TestTree::bytes(11, 2));
    h.write(QStringLiteral("P/A/deep/d.jpg"), TestTree::bytes(12, 3));
    h.write(QStringLiteral("P/AB/ab.jpg"), TestTree::bytes(13, 4));
    // Excluding P/A/ removes P/A/ and everything under it. P/AB/, whose path starts with the same
    // characters, is still searched.
    h.run({QStringLiteral("P/")}, {QStringLiteral("P/A/")});
    QStringList got = h.files();
    got.sort();
    QCOMPARE(got, (QStringList{QStringLiteral("P/AB/ab.jpg"), QStringLiteral("P/root.jpg")}));

    // Without sub-directories the exclude list plays no part.
    Harness off;
    off.write(QStringLiteral("P/root.jpg"), TestTree::bytes(10, 1));
    off.write(QStringLiteral("P/A/a.jpg"), TestTree::bytes(11, 2));
    // The search folder P/A/ is read without its sub-folders, so a.jpg is found although the same
    // folder is also excluded.
    off.run({QStringLiteral("P/A/")}, {QStringLiteral("P/A/")}, false);
    QCOMPARE(off.files(), QStringList{QStringLiteral("P/A/a.jpg")});
}

void TestScanEngine::excludeDoesNotApplyToSearchFolderItself() {
    Harness h;
    h.write(QStringLiteral("P/A/a.jpg"), TestTree::bytes(11, 2));
    h.write(QStringLiteral("P/A/deep/d.jpg"), TestTree::bytes(12, 3));
    // An exclude row equal to the search row keeps the search folder's own files. With sub-folders
    // on, deep/ under it is not read.
    h.run({QStringLiteral("P/A/")}, {QStringLiteral("P/A/")});
    QCOMPARE(h.files(), QStringList{QStringLiteral("P/A/a.jpg")});
}

void TestScanEngine::maxResultsStoresExactlyN() {
    Harness h;
    // Four-digit names make name order equal number order, so the first 1000 names are 0000 to
    // 0999.
    for (int i = 0; i < 1500; ++i)
        h.write(QStringLiteral("f/%1.jpg").arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    h.settings.intMaxResults = 1000;
    h.run({QStringLiteral("f/")});
    QCOMPARE(h.data.FileTable.size(), qsizetype(1000));
    // The TotalFiles text counts the stored files, not the 1500 present.
    QCOMPARE(h.progress.last[Label::TotalFiles], QStringLiteral("1000"));
    // Names are taken in order, so the 1,000th name is the last stored.
    QVERIFY(h.files().contains(QStringLiteral("f/0999.jpg")));
    QVERIFY(!h.files().contains(QStringLiteral("f/1000.jpg")));
}

void TestScanEngine::walkIsBreadthFirst() {
    // The files have distinct lengths, so detection groups nothing; only the order in which
    // folders are read matters here.
    Harness h;
    h.write(QStringLiteral("r/c.jpg"), "1");
    h.write(QStringLiteral("r/b/x.jpg"), "22");
    h.write(QStringLiteral("r/a/z/y.jpg"), "333");
    h.write(QStringLiteral("r/a/w.jpg"), "4444");
    h.run({QStringLiteral("r/")});
    QStringList reading;
    // Each "Reading folder: " text stands for one folder read. 16 is the length of that prefix,
    // and the root is stripped after it.
    for (const QString& t : h.progress.all(Label::Step2Message)) {
        if (t.startsWith(QStringLiteral("Reading folder: ")))
            reading << t.mid(16 + h.root().size());
    }
    // Breadth first: r/ comes first, then its sub-folders a/ and b/ by name, and then a/z/ from
    // the next level down.
    QCOMPARE(reading, (QStringList{QStringLiteral("r/"), QStringLiteral("r/a/"),
                                   QStringLiteral("r/b/"), QStringLiteral("r/a/z/")}));
}

void TestScanEngine::walkerListsNamesIgnoringCaseAndFilters() {
    // FolderWalker is used directly here, over one folder, without a scan.
    QTemporaryDir dir;
    const QString d = dir.path();
    TestTree::writeFile(d, QStringLiteral("b.jpg"), "1");
    TestTree::writeFile(d, QStringLiteral("A.JPG"), "1");
    TestTree::writeFile(d, QStringLiteral("c.Jpg"), "1");
    TestTree::writeFile(d, QStringLiteral("notes.txt"), "1");
    TestTree::writeFile(d, QStringLiteral(".hidden.jpg"), "1");
    const QString ro = TestTree::writeFile(d, QStringLiteral("ro.jpg"), "1");
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadUser);
    TestTree::writeFile(d, QStringLiteral("Sub/x.jpg"), "1");
    TestTree::writeFile(d, QStringLiteral("sub2/x.jpg"), "1");
    TestTree::writeFile(d, QStringLiteral(".hid/x.jpg"), "1");
    // One link to a folder and one link to a file; neither appears in the lists below.
    QVERIFY(QFile::link(d + QStringLiteral("/Sub"), d + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(d + QStringLiteral("/b.jpg"), d + QStringLiteral("/link.jpg")));

    FolderWalker w;
    // All three flags are false here. .hidden.jpg, the .hid folder and the read-only ro.jpg are
    // left out, and so is notes.txt, which the pattern does not match.
    w.setFilter({QStringLiteral("*.JPG"), false, false, false});
    QVERIFY(w.OpenFolder(d));
    QStringList names;
    for (const WalkerFile& f : w.ListFiles())
        names << f.name().toString();
    // Names are sorted ignoring case, so A.JPG comes before b.jpg and c.Jpg. The pattern matches
    // the extension in any case.
    QCOMPARE(names, (QStringList{QStringLiteral("A.JPG"), QStringLiteral("b.jpg"),
                                 QStringLiteral("c.Jpg")}));
    // Sub-folders come back as full paths, also in case-insensitive order: Sub before sub2.
    QCOMPARE(w.ListSubfolders(),
             (QStringList{d + QStringLiteral("/Sub"), d + QStringLiteral("/sub2")}));
    // The first file, A.JPG, holds one byte. Each listed file carries its size and an inode from
    // the folder read.
    QCOMPARE(w.ListFiles().front().size, qint64(1));
    QVERIFY(w.ListFiles().front().inode != 0);

    // With the second and third flags set, the hidden file, the read-only file and the hidden
    // folder are listed as well.
    w.setFilter({QStringLiteral("*.JPG"), true, true, false});
    QVERIFY(w.OpenFolder(d));
    names.clear();
    for (const WalkerFile& f : w.ListFiles())
        names << f.name().toString();
    QCOMPARE(names, (QStringList{QStringLiteral(".hidden.jpg"), QStringLiteral("A.JPG"),
                                 QStringLiteral("b.jpg"), QStringLiteral("c.Jpg"),
                                 QStringLiteral("ro.jpg")}));
    QCOMPARE(w.ListSubfolders(),
             (QStringList{d + QStringLiteral("/.hid"), d + QStringLiteral("/Sub"),
                          d + QStringLiteral("/sub2")}));

    // A folder that does not exist makes OpenFolder fail and leaves exactly one error to take.
    QVERIFY(!w.OpenFolder(d + QStringLiteral("/missing")));
    QCOMPARE(w.takeErrors().size(), size_t(1));
}

void TestScanEngine::walkerPatternMatching_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("match");
    // The rows set out the pattern rules. Patterns split at ';' and ignore case. '?' matches
    // exactly one character and '*' matches any run. The text after '*' must end the name, so
    // "photo.jpeg" and "a.png.bak" fail.
    QTest::newRow("suffix ignoring case") << "*.JPG"
                                          << "photo.jpg" << true;
    QTest::newRow("longer extension") << "*.JPG"
                                      << "photo.jpeg" << false;
    QTest::newRow("second pattern") << "*.BMP;*.PNG"
                                    << "x.Png" << true;
    QTest::newRow("question mark") << "?.PNG"
                                   << "a.png" << true;
    QTest::newRow("question mark needs one") << "?.PNG"
                                             << "ab.png" << false;
    QTest::newRow("star in the middle") << "IMG*.JPG"
                                        << "img_001.jpg" << true;
    QTest::newRow("no match") << "*.TIF;*.TIFF"
                              << "a.jpg" << false;
    QTest::newRow("non-ASCII name") << "*.JPG" << QString::fromUtf8("Ärger.JPG") << true;
    QTest::newRow("every name") << "*"
                                << "notes" << true;
    QTest::newRow("no extension") << "*.JPG"
                                  << "JPG" << false;
    QTest::newRow("plain suffix with two dots") << "*.TAR.GZ"
                                                << "a.Tar.gz" << true;
    QTest::newRow("plain suffix longer than the name") << "*.TAR.GZ"
                                                       << "r.gz" << false;
    QTest::newRow("wildcard after a dot") << "*.JP?"
                                          << "a.jpe" << true;
    // Case is folded one character at a time: Ä matches its own lower case ä but not the ASCII a.
    QTest::newRow("non-ASCII extension, ASCII name")
        << QString::fromUtf8("*.ÄRW") << "x.arw" << false;
    QTest::newRow("non-ASCII extension, its lower case")
        << QString::fromUtf8("*.ÄRW") << QString::fromUtf8("x.ärw") << true;
    QTest::newRow("last dot counts") << "*.PNG"
                                     << "a.png.bak" << false;
}

void TestScanEngine::walkerPatternMatching() {
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, match);
    FolderWalker w;
    w.setFilter({pattern, false, false, false});
    // matches() takes a QString, while during the walk ASCII names are checked on their raw bytes
    // through matchesAscii.
    QCOMPARE(w.matches(name), match);
    // ASCII names are matched on their bytes during the walk: the same answer.
    const QByteArray utf8 = name.toUtf8();
    // Only names made wholly of bytes below 0x80 go to matchesAscii, and its answer must equal
    // that of matches().
    if (std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; }))
        QCOMPARE(w.matchesAscii(utf8.constData(), size_t(utf8.size())), match);
}

void TestScanEngine::walkerOrdersMixedNamesIgnoringCase() {
    // ASCII names are sorted on their bytes, the others as strings: one order for both.
    QTemporaryDir dir;
    // The names mix ASCII and non-ASCII, include a name with no extension, and include names that
    // are prefixes of others.
    const QStringList names{QStringLiteral("b.jpg"),     QString::fromUtf8("Ärger.jpg"),
                            QStringLiteral("a.jpg"),     QStringLiteral("Z.jpg"),
                            QStringLiteral("arger.jpg"), QStringLiteral("A.JPG"),
                            QStringLiteral("_x.jpg"),    QString::fromUtf8("ärger.jpg"),
                            QStringLiteral("a"),         QStringLiteral("A.JPG.jpg")};
    for (const QString& n : names)
        TestTree::writeFile(dir.path(), n, "1");
    FolderWalker w;
    w.setFilter({QStringLiteral("*"), false, false, false});
    QVERIFY(w.OpenFolder(dir.path()));
    QStringList got;
    for (const WalkerFile& f : w.ListFiles()) {
        got << f.name().toString();
        // Each listed file's path is the folder, a '/' and its name.
        QCOMPARE(f.path, dir.path() + QLatin1Char('/') + f.name());
    }
    // The order ignores case. "_x.jpg" sorts first because '_' is below the lower-case letters.
    // "a" precedes "A.JPG" as its prefix, and '.' sorts before 'r', so "A.JPG.jpg" precedes
    // "arger.jpg". Both non-ASCII names come after every ASCII one.
    QCOMPARE(got, (QStringList{QStringLiteral("_x.jpg"), QStringLiteral("a"),
                               QStringLiteral("A.JPG"), QStringLiteral("a.jpg"),
                               QStringLiteral("A.JPG.jpg"), QStringLiteral("arger.jpg"),
                               QStringLiteral("b.jpg"), QStringLiteral("Z.jpg"),
                               QString::fromUtf8("Ärger.jpg"), QString::fromUtf8("ärger.jpg")}));
}

void TestScanEngine::walkerLogsEveryNameNotValidUtf8() {
    // Logged whatever the formats: a file the patterns leave out and a folder too.
    QTemporaryDir dir;
    // Both names are built as raw bytes, since they hold bytes that are not valid UTF-8.
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    // QTemporaryDir cannot remove what it cannot name.
    const auto removeRaw = qScopeGuard([&base] {
        ::unlink(QByteArray(base + "notes\xff.txt").constData());
        ::rmdir(QByteArray(base + "fold\xe9r").constData());
    });
    const int fd = ::open(QByteArray(base + "notes\xff.txt").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(::mkdir(QByteArray(base + "fold\xe9r").constData(), 0755), 0);
    TestTree::writeFile(dir.path(), QStringLiteral("ok.jpg"), "1");
    FolderWalker w;
    w.setFilter({QStringLiteral("*.JPG"), false, false, false});
    QVERIFY(w.OpenFolder(dir.path()));
    // Only ok.jpg is listed. The .txt name fails the pattern and the folder is neither listed nor
    // followed, yet both are logged.
    QCOMPARE(w.ListFiles().size(), size_t(1));
    QVERIFY(w.ListSubfolders().isEmpty());
    const std::vector<FolderWalker::Error> errors = w.takeErrors();
    // One EILSEQ error for the file and one for the folder, each with a path under the temporary
    // folder.
    QCOMPARE(errors.size(), size_t(2));
    for (const FolderWalker::Error& e : errors) {
        QCOMPARE(e.number, EILSEQ);
        QVERIFY(e.path.startsWith(dir.path() + QLatin1Char('/')));
    }
}

void TestScanEngine::settingsFiltersReachTheWalk_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("found");
    // "hidden" adds both the hidden file and the file inside the hidden folder; "read-only" adds
    // ro.jpg.
    QTest::newRow("neither") << false << false << QStringList{QStringLiteral("s/a.jpg")};
    QTest::newRow("hidden") << true << false
                            << QStringList{QStringLiteral("s/.h.jpg"),
                                           QStringLiteral("s/.hid/b.jpg"),
                                           QStringLiteral("s/a.jpg")};
    QTest::newRow("read-only") << false << true
                               << QStringList{QStringLiteral("s/a.jpg"),
                                              QStringLiteral("s/ro.jpg")};
    QTest::newRow("both") << true << true
                          << QStringList{QStringLiteral("s/.h.jpg"), QStringLiteral("s/.hid/b.jpg"),
                                         QStringLiteral("s/a.jpg"), QStringLiteral("s/ro.jpg")};
}

// The settings' file filters are what the scan's walk applies.
void TestScanEngine::settingsFiltersReachTheWalk() {
    QFETCH(bool, hidden);
    QFETCH(bool, readOnly);
    QFETCH(QStringList, found);
    Harness h;
    h.write(QStringLiteral("s/a.jpg"), TestTree::bytes(10, 1));
    h.write(QStringLiteral("s/.h.jpg"), TestTree::bytes(11, 2));
    h.write(QStringLiteral("s/.hid/b.jpg"), TestTree::bytes(12, 3));
    QVERIFY(QFile::setPermissions(h.write(QStringLiteral("s/ro.jpg"), TestTree::bytes(13, 4)),
                                  QFile::ReadOwner | QFile::ReadUser));
    // Both settings overwrite the Harness defaults for this row only.
    h.settings.isSearchHidden = hidden;
    h.settings.isSearchReadOnly = readOnly;
    h.run({QStringLiteral("s/")});
    QStringList got = h.files();
    got.sort();
    QCOMPARE(got, found);
    // fileFilter() reports the filter the engine built for this run, which must carry the
    // settings' values.
    QCOMPARE(h.engine.fileFilter().Hidden, hidden);
    QCOMPARE(h.engine.fileFilter().ReadOnly, readOnly);
}

void TestScanEngine::pathsKeepTheirCase() {
    Harness h;
    // Both files hold the same 20 bytes, so they form one group of 2, and their stored paths must
    // still open as written.
    h.write(QStringLiteral("Root/Sub Folder/IMG.JPG"), TestTree::bytes(20, 1));
    h.write(QStringLiteral("Root/Sub Folder/img2.JPG"), TestTree::bytes(20, 1));
    h.run({QStringLiteral("Root/")});
    QStringList got = h.files();
    got.sort();
    QCOMPARE(got, (QStringList{QStringLiteral("Root/Sub Folder/IMG.JPG"),
                               QStringLiteral("Root/Sub Folder/img2.JPG")}));
    for (const FileRecord& r : h.data.FileTable)
        QVERIFY(QFile::exists(r.strPath));
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(2));
}

void TestScanEngine::nameNotValidUtf8IsLoggedNotStored() {
    Harness h;
    h.write(QStringLiteral("d/good.jpg"), "abc");
    const QByteArray bad =
        QFile::encodeName(h.path(QStringLiteral("d/"))) + QByteArray("bad\xff.jpg");
    // QTemporaryDir cannot remove what it cannot name.
    const auto removeBad = qScopeGuard([&bad] { ::unlink(bad.constData()); });
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    h.run({QStringLiteral("d/")});
    QCOMPARE(h.files(), QStringList{QStringLiteral("d/good.jpg")});
    // intLastScanError is the index of the last log entry: 0 here, with the single entry for the
    // bad name.
    QCOMPARE(h.data.state.intLastScanError, 0);
    QVERIFY(h.data.state.strScanErrors.contains(QStringLiteral("not valid UTF-8")));
}

// Each log entry reaches the observer with its number, reason and path apart,
// while the log text keeps its layout.
void TestScanEngine::errorObserverSeesEachLogEntry() {
    Harness h;
    // x.jpg and y.jpg start as equal 4000-byte files; y is appended to before the two are
    // compared.
    const QByteArray x = TestTree::bytes(4000, 1);
    h.write(QStringLiteral("s/x.jpg"), x);
    const QString y = h.write(QStringLiteral("s/y.jpg"), x);
    // A folder name that contains a newline. The bad file inside it gives the first log entry.
    QVERIFY(QDir().mkpath(h.path(QStringLiteral("s/a\nb"))));
    const QByteArray bad =
        QFile::encodeName(h.path(QStringLiteral("s/a\nb/"))) + QByteArray("bad\xff.jpg");
    // QTemporaryDir cannot remove what it cannot name.
    const auto removeBad = qScopeGuard([&bad] { ::unlink(bad.constData()); });
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // After the first folder is read, y grows: detection finds it changed.
    h.yield.onYield = [&] {
        if (h.yield.calls != 1)
            return;
        QFile f(y);
        QVERIFY(f.open(QIODevice::Append));
        f.write("more");
    };
    struct Entry {
        int number;
        QString reason, path;
    };
    std::vector<Entry> seen;
    // The observer receives each entry's error number, reason and path as separate values.
    h.engine.setErrorObserver([&](int number, const QString& reason, const QString& path) {
        seen.push_back({number, reason, path});
    });
    h.run({QStringLiteral("s/")});

    QCOMPARE(seen.size(), size_t(2));
    // Two entries, so the last index is 1.
    QCOMPARE(h.data.state.intLastScanError, 1);
    QCOMPARE(seen[0].number, EILSEQ);
    QCOMPARE(seen[0].reason, QStringLiteral("The name is not valid UTF-8 and was left out"));
    QVERIFY2(seen[0].path.startsWith(h.path(QStringLiteral("s/a\nb/bad"))),
             qPrintable(seen[0].path));
    // The first entry is one line, "Error: number reason: path".
    QVERIFY(h.data.state.strScanErrors.startsWith(
        QStringLiteral("Error: %1 %2: %3").arg(EILSEQ).arg(seen[0].reason, seen[0].path)));
    QCOMPARE(seen[1].number, ESTALE);
    QCOMPARE(seen[1].reason, QStringLiteral("The file changed since it was collected"));
    QCOMPARE(seen[1].path, y);
    // The second entry is laid out differently, with CRLF before "Error number", the reason and
    // "File: path".
    QVERIFY(h.data.state.strScanErrors.endsWith(
        QStringLiteral("\r\nError %1\r\n%2\r\nFile: %3").arg(ESTALE).arg(seen[1].reason, y)));
}

void TestScanEngine::orderingEdgeCases_data() {
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QString>("order");
    // "all equal" shows that equal sizes are not kept in order. With pivot 7 every scan runs to
    // the end of its range, so each swap moves the first entry to the end: ABCD becomes DBCA, then
    // CBDA, then BCDA.
    QTest::newRow("5 3 5 1") << QList<qint64>{5, 3, 5, 1} << "DBCA";
    QTest::newRow("all equal") << QList<qint64>{7, 7, 7, 7} << "BCDA";
    // {1,1,2,3,3,3} comes out as BACEFD: each block of equal sizes is rotated by the same scheme.
    QTest::newRow("in order, equal blocks") << QList<qint64>{1, 1, 2, 3, 3, 3} << "BACEFD";
    QTest::newRow("single") << QList<qint64>{4} << "A";
    QTest::newRow("empty") << QList<qint64>{} << "";
}

void TestScanEngine::orderingEdgeCases() {
    QFETCH(QList<qint64>, sizes);
    QFETCH(QString, order);
    // Each record holds a one-letter name and a size.
    ScanTable<FileRecord> table(100);
    for (int i = 0; i < sizes.size(); ++i)
        table.append({QString(QChar('A' + i)), sizes[i]});
    int elapsedCalls = 0;
    // The second argument counts elapsed-time calls and the third is a yield that always answers
    // true. Even the empty and single-entry tables must make the first call at least once.
    SizeOrdering o(
        table, [&] { ++elapsedCalls; }, [] { return true; });
    o.Sort(0, table.lastIndex());
    QString got;
    for (const FileRecord& r : table)
        got += r.strPath;
    QCOMPARE(got, order);
    QVERIFY(elapsedCalls >= 1);

    // The partition itself, as the scheme describes it.
    if (sizes == QList<qint64>{5, 3, 5, 1}) {
        ScanTable<FileRecord> t(4);
        for (int i = 0; i < 4; ++i)
            t.append({QString(QChar('A' + i)), sizes[i]});
        SizeOrdering p(
            t, [] {}, [] { return true; });
        // Partition returns the pivot's final index, 3 for {5,3,5,1}, after moving D to the front
        // and A to the end, just as the reference trace does.
        QCOMPARE(p.Partition(0, 3), qsizetype(3));
        QCOMPARE(t[0].strPath, QStringLiteral("D"));
        QCOMPARE(t[3].strPath, QStringLiteral("A"));
    }
}

void TestScanEngine::orderingMatchesSchemeOnRandomInput() {
    // A linear congruential generator with widely used constants. Shifting out the low 8 bits
    // drops its shortest-period bits, and the fixed seed gives every run the same 200 inputs.
    quint32 x = 12345;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        // Up to 299 entries with sizes from 0 to spread - 1, where spread is 1 to 8. Ties are
        // common, and an empty table occurs when n is 0.
        const int n = int(next() % 300);
        const int spread = 1 + int(next() % 8);
        std::vector<qint64> v;
        std::vector<int> id;
        ScanTable<FileRecord> table(1000);
        for (int i = 0; i < n; ++i) {
            v.push_back(qint64(next() % quint32(spread)));
            id.push_back(i);
            table.append({QString::number(i), v.back()});
        }
        // For n == 0 this is referenceSort(..., 0, -1), which returns at once, as the empty table
        // needs.
        referenceSort(v, id, 0, n - 1);
        SizeOrdering o(
            table, [] {}, [] { return true; });
        o.Sort(0, table.lastIndex());
        for (int i = 0; i < n; ++i)
            QCOMPARE(table[i].strPath, QString::number(id[size_t(i)]));
    }
}

void TestScanEngine::orderingMatchesSchemeOnShapedInput_data() {
    QTest::addColumn<QList<qint64>>("sizes");
    // 3000 entries in each shape.
    constexpr int n = 3000;
    QList<qint64> sortedWithTies, nearlySorted, descendingPairs, smallLast, sortedBlocks, allEqual,
        random;
    quint32 x = 777;
    for (int i = 0; i < n; ++i) {
        sortedWithTies << i / 5;
        nearlySorted << i / 3;
        descendingPairs << (i % 2 == 0 ? i / 2 + 1 : i / 2); // 1 0 2 1 3 2 ...
        // Ascending except for a -1 at the end, which must move to the front.
        smallLast << (i == n - 1 ? -1 : i / 4);
        // Blocks of 100 rising from block to block, each ending below its own start.
        const qint64 base = (i / 100) * 40;
        // Block 0 holds 1 to 33 and then 0; block 1 holds 41 to 73 and then 40, and so on. Each
        // block ascends except for its last entry.
        sortedBlocks << (i % 100 == 99 ? base : base + (i % 100) / 3 + 1);
        allEqual << 7;
        x = x * 1664525u + 1013904223u;
        random << qint64((x >> 8) % 50);
    }
    // Every 97th entry swaps with the one five places on: 0 with 5, 97 with 102, and so on.
    for (int i = 0; i + 5 < n; i += 97)
        std::swap(nearlySorted[i], nearlySorted[i + 5]);
    QTest::newRow("sorted with ties") << sortedWithTies;
    QTest::newRow("nearly sorted") << nearlySorted;
    QTest::newRow("descending pairs") << descendingPairs;
    QTest::newRow("sorted, smallest last") << smallLast;
    QTest::newRow("sorted blocks, each with a small last entry") << sortedBlocks;
    QTest::newRow("all equal") << allEqual;
    QTest::newRow("random with many ties") << random;
}

// Inputs the scheme splits badly but still sorts in a moment come out in
// exactly its order, equal sizes included (every path is distinct).
void TestScanEngine::orderingMatchesSchemeOnShapedInput() {
    QFETCH(QList<qint64>, sizes);
    const int n = int(sizes.size());
    std::vector<qint64> v(sizes.begin(), sizes.end());
    std::vector<int> id;
    ScanTable<FileRecord> table(n);
    for (int i = 0; i < n; ++i) {
        id.push_back(i);
        // Distinct paths let every entry be told apart, equal sizes included.
        table.append({QStringLiteral("/p/%1.jpg").arg(i), v[size_t(i)]});
    }
    referenceSort(v, id, 0, n - 1);
    SizeOrdering o(
        table, [] {}, [] { return true; });
    o.Sort(0, table.lastIndex());
    QStringList got, expected;
    for (int i = 0; i < n; ++i) {
        got << table[i].strPath;
        expected << QStringLiteral("/p/%1.jpg").arg(id[size_t(i)]);
    }
    QCOMPARE(got, expected);
}

void TestScanEngine::orderingLargeAdverseInputs_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("all zero") << 0;
    QTest::newRow("ascending") << 1;
    QTest::newRow("descending") << 2;
    QTest::newRow("ascending, smallest last") << 3;
}

void TestScanEngine::orderingLargeAdverseInputs() {
    QFETCH(int, kind);
    // 300,000 entries. Sorted, reversed and all-equal inputs are the ones that split worst around
    // a first-entry pivot.
    const int n = 300000;
    ScanTable<FileRecord> table(n);
    for (int i = 0; i < n; ++i) {
        qint64 s = 0;
        if (kind == 1)
            s = i;
        else if (kind == 2)
            s = n - i;
        else if (kind == 3)
            s = i == n - 1 ? -1 : i;
        table.append({QString(), s});
    }
    SizeOrdering o(
        table, [] {}, [] { return true; });
    o.Sort(0, table.lastIndex());
    // Only that the sizes never decrease is checked here, not the scheme's exact order.
    for (int i = 1; i < n; ++i)
        QVERIFY(table[i - 1].size <= table[i].size);
}

void TestScanEngine::comparePositions() {
    // For 1000 bytes at 50 positions there are 100 positions: first every 20th byte (20, 40, ...,
    // 1000), then the leading bytes 1 to 50.
    const std::vector<qint64> p1000 = ContentGrouper::ComparePositions(1000, 50);
    QCOMPARE(p1000.size(), size_t(100));
    for (int k = 1; k <= 50; ++k) {
        QCOMPARE(p1000[size_t(k - 1)], qint64(20 * k));
        QCOMPARE(p1000[size_t(49 + k)], qint64(k));
    }
    const std::vector<qint64> p57 = ContentGrouper::ComparePositions(57, 50);
    QCOMPARE(p57[49], qint64(56)); // 57 / 50 * 50 falls just short of 57
    QCOMPARE(p57[0], qint64(1));
    // A file no longer than the count, 30 bytes at 50, gets exactly 30 positions, the last being
    // byte 30: the whole file is compared.
    const std::vector<qint64> p30 = ContentGrouper::ComparePositions(30, 50);
    QCOMPARE(p30.size(), size_t(30));
    QCOMPARE(p30.back(), qint64(30));
}

void TestScanEngine::grouperMatchesPositionClasses_data() {
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<int>("count");
    // Sets of 7 and of 90 files at 50 and at 30000 positions. The whole-file row uses 20,000 bytes
    // at 30000, so every byte is compared and no uncompared position exists.
    QTest::newRow("Low, small set") << 50 << 7;
    QTest::newRow("Low, large set") << 50 << 90;
    QTest::newRow("High, small set") << 30000 << 7;
    QTest::newRow("High, large set") << 30000 << 90;
    QTest::newRow("whole file, large set") << 30000 << 40;
    // Copies each changed at its own position that is not compared: many
    // representatives whose bytes differ and that all agree.
    QTest::newRow("High, many variants") << 30000 << 150;
    QTest::newRow("Moderate, many variants") << 5000 << 150;
}

// Files of one length in many kinds: copies, copies changed at a position that
// is not compared (they agree), changed at one that is (they do not), and
// unrelated files. The groups must be exactly the classes of equal bytes at
// the compared positions, whatever the order.
void TestScanEngine::grouperMatchesPositionClasses() {
    QFETCH(int, accuracy);
    QFETCH(int, count);
    // The data tag picks the length: 20,000 bytes for the whole-file row and 100,000 bytes
    // otherwise.
    const qint64 size = QByteArray(QTest::currentDataTag()).startsWith("whole") ? 20000 : 100000;
    const bool variants = QByteArray(QTest::currentDataTag()).endsWith("variants");
    const std::vector<qint64> positions = ContentGrouper::ComparePositions(size, accuracy);
    const std::set<qint64> compared(positions.begin(), positions.end());
    std::vector<qint64> notComparedOnes; // from the end
    // Collects up to 64 positions that are never compared, searching from the last byte down. The
    // list is empty when every byte is compared.
    for (qint64 p = size; p >= 1 && notComparedOnes.size() < 64; --p) {
        if (!compared.count(p))
            notComparedOnes.push_back(p);
    }
    // 0 means no such position exists, and the case-2 files are then plain copies.
    const qint64 notCompared = notComparedOnes.empty() ? 0 : notComparedOnes.front();
    // Taken from the list of compared positions itself, so a change there is always compared.
    const qint64 comparedLate = positions[positions.size() / 2 - 1];

    QTemporaryDir dir;
    const QByteArray a = TestTree::bytes(size, 1);
    const QByteArray b = TestTree::bytes(size, 2);
    std::vector<ContentGrouper::File> files;
    std::vector<QByteArray> contents;
    for (int i = 0; i < count; ++i) {
        QByteArray c;
        // i % 6 picks the kind: 0 a copy of a, 1 a copy of b, 2 a changed where it is not
        // compared, 3 a changed where it is, 4 an unrelated file. Kind 5 is a copy of b when i % 4
        // == 1 (i = 5, 17, ...) and an unrelated file otherwise.
        switch (i % 6) {
        case 0:
            c = a;
            break;
        case 1:
            c = b;
            break;
        case 2:
            // Variants cycle through the uncompared positions, one per copy. Many case-2 files
            // then differ from each other yet all agree at the compared positions.
            if (variants && !notComparedOnes.empty())
                c = withByteChanged(a, notComparedOnes[size_t(i / 6) % notComparedOnes.size()]);
            else
                c = notCompared ? withByteChanged(a, notCompared) : a;
            break;
        case 3:
            c = withByteChanged(a, comparedLate);
            break;
        case 4:
            c = TestTree::bytes(size, 100 + i);
            break;
        default:
            c = i % 4 == 1 ? b : TestTree::bytes(size, 500 + i);
            break;
        }
        const QString path = TestTree::writeFile(dir.path(), QStringLiteral("f%1.jpg").arg(i), c);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // stat supplies the device and inode the grouper checks each file against.
        files.push_back({path, size, quint64(st.st_dev), quint64(st.st_ino)});
        contents.push_back(c);
    }
    // The reference: classes of equal bytes at the compared positions.
    std::map<QByteArray, std::vector<int>> classes;
    for (int i = 0; i < count; ++i) {
        QByteArray key;
        // Positions are 1-based, hence p - 1.
        for (qint64 p : positions)
            key.append(contents[size_t(i)][p - 1]);
        classes[key].push_back(i);
    }
    std::vector<std::vector<int>> expected;
    for (const auto& c : classes) {
        // Only classes of two or more are groups. Sorting the index lists gives the order group()
        // must return them in.
        if (c.second.size() >= 2)
            expected.push_back(c.second);
    }
    std::sort(expected.begin(), expected.end());

    int yields = 0;
    // An error from any file fails the test. The yield counts its calls and always lets the work
    // go on.
    ContentGrouper grouper([](int, const QString&, const QString&) { QFAIL("no error expected"); },
                           [&yields] {
                               ++yields;
                               return true;
                           });
    const auto got = grouper.group(files, accuracy, false);
    QVERIFY(got == expected);
    // Even these sets pass through at least one yield.
    QVERIFY(yields > 0);
}

void TestScanEngine::threeIdenticalFiles() {
    Harness h;
    // Three 100,000-byte copies and a file one byte shorter, which shares its length with no other
    // file.
    const QByteArray content = TestTree::bytes(100000, 7);
    h.write(QStringLiteral("s/A.jpg"), content);
    h.write(QStringLiteral("s/B.jpg"), content);
    h.write(QStringLiteral("s/C.jpg"), content);
    h.write(QStringLiteral("s/other.jpg"), TestTree::bytes(99999, 8));
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(3));
    for (const DuplicateRecord& r : h.data.DuplicateTable)
        QCOMPARE(r.intGroup, 0);
    // One group, numbered 0, while the DuplicateGroup text counts groups from 1.
    QCOMPARE(h.data.state.intLastGroup, 0);
    QCOMPARE(h.progress.last[Label::DuplicateGroup], QStringLiteral("1"));
    QCOMPARE(h.progress.last[Label::Duplicates], QStringLiteral("3"));
    // 3 × 100,000 bytes; 300,000 / 1,024 is 292.97, which is shown as "292 KB".
    QCOMPARE(h.progress.last[Label::SpaceUsed], FormatSize(300000));
    QCOMPARE(h.progress.last[Label::SpaceUsed], QStringLiteral("292 KB"));
    int grouped = 0;
    for (const FileRecord& r : h.data.FileTable)
        grouped += r.isGrouped ? 1 : 0;
    // isGrouped marks the three records that went into the group, not the fourth.
    QCOMPARE(grouped, 3);
}

// A scan with the default formats finds copies among the newer photo formats,
// whatever the case of their names; a copy of a file outside the list is not read.
// The CR3s are real ones, as Canon's cameras lay them out.
void TestScanEngine::defaultFormatsFindNewerFormatCopies() {
    Harness h;
    // Each extension is written once in the case listed and once, in a copies folder, in lower
    // case.
    const QStringList extensions =
        QStringLiteral("heic HEIF avif webp JXL dng CR3 arw SR2 orf RW2 raf PEF srw 3FR iiq X3F")
            .split(QLatin1Char(' '));
    QImage photo(648, 432, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // The CR3 pair is a real CR3 built around a 648x432 picture. The others get generated bytes
    // whose length grows by one per extension, so no two extensions share a length.
    const QByteArray cr3 = Cr3Sample::bytes(QSize(648, 432), Cr3Sample::picturesOf(photo));
    QVERIFY(!cr3.isEmpty());
    quint32 seed = 20;
    for (const QString& ext : extensions) {
        const QByteArray content =
            ext == QLatin1String("CR3") ? cr3 : TestTree::bytes(3000 + int(seed), seed);
        h.write(QStringLiteral("s/IMG.") + ext, content);
        h.write(QStringLiteral("s/copies/IMG copy.") + ext.toLower(), content);
        ++seed;
    }
    // The .xyz pair is identical too, but .xyz is not among the default formats, so it must form
    // no group.
    h.write(QStringLiteral("s/IMG.xyz"), TestTree::bytes(9000, 99));
    h.write(QStringLiteral("s/copies/IMG copy.xyz"), TestTree::bytes(9000, 99));
    // The include caption comes from the default format selection instead of the Harness default.
    h.run({QStringLiteral("s/")}, {}, true,
          FormatCatalogue::IncludePatterns(FormatCatalogue::defaultSelection()));
    std::map<int, QStringList> groups;
    for (const DuplicateRecord& r : h.data.DuplicateTable)
        groups[r.intGroup] << r.strPath.mid(h.root().size());
    // One group per extension and nothing else, each group holding exactly the two names.
    QCOMPARE(groups.size(), size_t(extensions.size()));
    QStringList found;
    for (auto& [group, paths] : groups) {
        paths.sort();
        QCOMPARE(paths.size(), 2);
        const QString ext = paths[0].section(QLatin1Char('.'), -1);
        QVERIFY2(extensions.contains(ext), qPrintable(paths.join(QStringLiteral(", "))));
        QCOMPARE(paths, (QStringList{QStringLiteral("s/IMG.") + ext,
                                     QStringLiteral("s/copies/IMG copy.") + ext.toLower()}));
        found << ext;
    }
    found.sort();
    QStringList expected = extensions;
    expected.sort();
    QCOMPARE(found, expected);
}

void TestScanEngine::differentFileBetweenTwoCopies() {
    Harness h;
    // a and b are copies; c differs at byte 100, which is sampled.
    const QByteArray x = TestTree::bytes(5000, 1);
    // Collected as X2, X, Y; the ordering moves the first to the end: X, Y, X2.
    h.write(QStringLiteral("s/a.jpg"), x);                       // X2
    h.write(QStringLiteral("s/b.jpg"), x);                       // X
    h.write(QStringLiteral("s/c.jpg"), withByteChanged(x, 100)); // Y: differs at a sampled position
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.files(), (QStringList{QStringLiteral("s/b.jpg"), QStringLiteral("s/c.jpg"),
                                     QStringLiteral("s/a.jpg")}));
    // b.jpg is listed before a.jpg in the group, following FileTable's order.
    QCOMPARE(h.duplicates(),
             (QStringList{QStringLiteral("0:s/b.jpg"), QStringLiteral("0:s/a.jpg")}));
}

void TestScanEngine::sampledPositionsDecide_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("changed"); // 1-based byte that differs; 0: none
    QTest::addColumn<bool>("grouped");
    // The 1000-byte rows match the positions comparePositions checks for 50: bytes 1 to 50 and
    // every 20th byte. Bytes 1000 and 50 are compared; bytes 999 and 51 are not. For 57 bytes the
    // last compared byte is 56, and 30 bytes are compared whole.
    QTest::newRow("1000: last sampled byte") << 1000 << 1000 << false;
    QTest::newRow("1000: between samples") << 1000 << 999 << true;
    QTest::newRow("1000: end of leading bytes") << 1000 << 50 << false;
    QTest::newRow("1000: after leading bytes") << 1000 << 51 << true;
    QTest::newRow("57: last byte never compared") << 57 << 57 << true;
    QTest::newRow("57: last sampled position") << 57 << 56 << false;
    QTest::newRow("30 at Low: compared whole, last byte") << 30 << 30 << false;
    QTest::newRow("30 at Low: identical") << 30 << 0 << true;
}

void TestScanEngine::sampledPositionsDecide() {
    QFETCH(int, size);
    QFETCH(int, changed);
    QFETCH(bool, grouped);
    Harness h;
    const QByteArray a = TestTree::bytes(size, 3);
    h.write(QStringLiteral("s/a.jpg"), a);
    // changed 0 leaves the second file an exact copy.
    h.write(QStringLiteral("s/b.jpg"), changed ? withByteChanged(a, changed) : a);
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(grouped ? 2 : 0));
}

// A 200,000-byte photo, its copy and a copy with one byte changed at offset
// 195,001: the sampled accuracies group all three, Exact only the true pair.
void TestScanEngine::oneByteTwinIsApartOnlyAtExact_data() {
    QTest::addColumn<Accuracy>("accuracy");
    QTest::addColumn<int>("grouped");
    QTest::newRow("Low") << Accuracy::Low << 3;
    QTest::newRow("Moderate") << Accuracy::Moderate << 3;
    QTest::newRow("High") << Accuracy::High << 3;
    QTest::newRow("Exact") << Accuracy::Exact << 2;
}

void TestScanEngine::oneByteTwinIsApartOnlyAtExact() {
    QFETCH(Accuracy, accuracy);
    QFETCH(int, grouped);
    Harness h;
    // ComparedPositions turns the accuracy level into the count of positions the scan compares.
    h.settings.intAccuracy = ComparedPositions(accuracy);
    const QByteArray photo = TestTree::bytes(200000, 5);
    h.write(QStringLiteral("s/a.jpg"), photo);
    h.write(QStringLiteral("s/b.jpg"), photo);
    // 195001 + 1 is the 1-based position of the byte at offset 195,001.
    h.write(QStringLiteral("s/c.jpg"), withByteChanged(photo, 195001 + 1));
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(grouped));
    // When only two files are grouped, the first record is never the changed c.jpg.
    QVERIFY(!h.data.DuplicateTable[0].strPath.endsWith(QStringLiteral("c.jpg")) || grouped == 3);
}

// Exact on a tree of photos, copies, near copies and hard links gives the
// groups a plain comparison of whole files gives, in the scan's order.
void TestScanEngine::exactMatchesAPlainWholeFileComparison() {
    Harness h;
    h.settings.intAccuracy = ComparedPositions(Accuracy::Exact);
    std::vector<QByteArray> contents;
    // Four unrelated 70,000-byte contents come first. Then come two near copies of the first, one
    // changed in the middle and one in its last byte, and finally a 12-byte file.
    for (int seed = 1; seed <= 4; ++seed)
        contents.push_back(TestTree::bytes(70000, seed));
    contents.push_back(withByteChanged(contents[0], 35001)); // a near copy of X
    contents.push_back(withByteChanged(contents[0], 70000)); // its last byte differs
    contents.push_back(TestTree::bytes(12, 9));              // tiny
    QStringList paths;
    int n = 0;
    for (int copy = 0; copy < 3; ++copy) {
        for (size_t c = 0; c < contents.size(); ++c) {
            // A content is skipped when (c + copy) % 3 == 2. Each of the seven contents therefore
            // lands in exactly two of d0, d1 and d2: content 0 in d0 and d1, content 1 in d0 and
            // d2, content 2 in d1 and d2, and so on.
            if ((c + size_t(copy)) % 3 == 2)
                continue; // not every content has every copy
            paths << h.write(QStringLiteral("s/d%1/f%2.jpg").arg(copy).arg(n++), contents[c]);
        }
    }
    // A hard link is one file reached twice: never a duplicate of itself.
    const QString link = QFileInfo(paths.first()).path() + QStringLiteral("/link.jpg");
    // The link shares the first file's inode and sits in the same folder, d0.
    QVERIFY(::link(QFile::encodeName(paths.first()).constData(),
                   QFile::encodeName(link).constData()) == 0);
    h.run({QStringLiteral("s/")});

    // The groups from the scan, the link standing for the file it reaches
    // (whichever of the two names the scan met first), and from whole files.
    std::map<qint32, std::set<QString>> scanned;
    for (qsizetype i = 0; i < h.data.DuplicateTable.size(); ++i) {
        const DuplicateRecord& r = h.data.DuplicateTable[i];
        const QString path = QDir::fromNativeSeparators(r.strPath);
        // insert() fails if the same file appears twice in one group. The scan must therefore list
        // the link or the first file, never both.
        QVERIFY(scanned[r.intGroup].insert(path == link ? paths.first() : path).second);
    }
    std::map<QByteArray, std::set<QString>> byContent;
    for (const QString& path : paths) {
        // Whole files are read into memory, and std::map keys them by their full contents, so
        // equal files share one entry.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        byContent[f.readAll()].insert(path);
    }
    std::set<std::set<QString>> expected, got;
    for (const auto& [content, members] : byContent)
        if (members.size() >= 2)
            expected.insert(members);
    for (const auto& [group, members] : scanned)
        got.insert(members);
    // At least three groups must come from the tree; with each content written twice it yields
    // seven.
    QVERIFY(expected.size() >= 3);
    QCOMPARE(got, expected);
}

void TestScanEngine::longEqualFiles_data() {
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<qint64>("changedOffset"); // -1: the files are identical
    QTest::addColumn<bool>("grouped");
    // 3 << 30 bytes is 3 GiB, 3,221,225,472 bytes.
    constexpr qint64 size = 3LL << 30;
    for (const int accuracy : {50, 5000, 30000}) {
        const QByteArray level = QByteArray::number(accuracy);
        // The last sampled position is the last byte or the one before it.
        const qint64 lastSampled =
            ContentGrouper::ComparePositions(size, accuracy)[size_t(accuracy - 1)] - 1;
        // accuracy - 1 indexes the last of the spread samples, which come first in the list, and
        // subtracting 1 turns that 1-based position into the 0-based offset sparseFile expects.
        QTest::newRow(QByteArray(level + ", identical")) << accuracy << qint64(-1) << true;
        QTest::newRow(QByteArray(level + ", last sampled byte differs"))
            << accuracy << lastSampled << false;
        // One offset earlier is the 1-based position lastSampled itself, which these rows take as
        // not compared.
        QTest::newRow(QByteArray(level + ", byte before it differs, not compared"))
            << accuracy << lastSampled - 1 << true;
    }
    // Exact reads both files through: one byte anywhere keeps them apart.
    const int exact = ComparedPositions(Accuracy::Exact);
    QTest::newRow("exact, identical") << exact << qint64(-1) << true;
    // One offset lies inside a hole, halfway in and past the middle mark; the other is the last
    // byte, inside the final mark.
    QTest::newRow("exact, a middle byte differs") << exact << size / 2 + 12345 << false;
    QTest::newRow("exact, the last byte differs") << exact << size - 1 << false;
}

// Two files of 3 GiB (sparse) are read through to their end in bounded ranges.
void TestScanEngine::longEqualFiles() {
    QFETCH(int, accuracy);
    QFETCH(qint64, changedOffset);
    QFETCH(bool, grouped);
    constexpr qint64 size = 3LL << 30;
    // Before any file is made, each sampled row's claim is checked against ComparePositions: a
    // change is compared exactly when the files must stay apart.
    if (changedOffset >= 0 && accuracy != kEveryByte) {
        const std::vector<qint64> positions = ContentGrouper::ComparePositions(size, accuracy);
        QCOMPARE(std::count(positions.begin(), positions.end(), changedOffset + 1) > 0, !grouped);
    }
    // The sparse files go in a memory folder when one is available, as sparseFolderTemplate
    // chooses.
    QTemporaryDir dir(sparseFolderTemplate());
    const std::vector<ContentGrouper::File> files{
        sparseFile(dir.filePath(QStringLiteral("a.jpg")), size),
        sparseFile(dir.filePath(QStringLiteral("b.jpg")), size, changedOffset)};
    qint64 yields = 0;
    // Any error, such as a file whose length no longer matches its record, fails the row with that
    // file's path.
    ContentGrouper grouper([](int, const QString&, const QString& p) { QFAIL(qPrintable(p)); },
                           [&yields] {
                               ++yields;
                               return true;
                           });
    const auto got = grouper.group(files, accuracy, false);
    std::vector<std::vector<int>> expected;
    if (grouped)
        expected.push_back({0, 1});
    QCOMPARE(got, expected);
    // Reading 3 GiB must pass through yields.
    QVERIFY(yields > 0);
}

// The work of a set takes memory by its members and the fixed largest range,
// never by the length of its files: two 3 GiB files and a thousand 2 MB ones
// are grouped in a child whose address space may grow by only 512 MiB.
void TestScanEngine::longEqualFilesStayWithinMemoryLimit() {
#ifdef QUORVANE_ASAN
    QSKIP("AddressSanitizer reserves more address space than the limit allows");
#else
    QTemporaryDir dir(sparseFolderTemplate());
    const std::vector<ContentGrouper::File> pair{
        sparseFile(dir.filePath(QStringLiteral("a.jpg")), 3LL << 30),
        sparseFile(dir.filePath(QStringLiteral("b.jpg")), 3LL << 30)};
    std::vector<ContentGrouper::File> copies;
    std::vector<int> all;
    // A thousand 2 MiB copies (2 << 20 bytes), with all their indexes in one expected group.
    for (int i = 0; i < 1000; ++i) {
        copies.push_back(sparseFile(dir.filePath(QStringLiteral("c%1.jpg").arg(i)), 2 << 20));
        all.push_back(i);
    }
    // The limit counts what is mapped already (libraries, the heap so far).
    qint64 mapped = 0;
    {
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        for (const QByteArray& line : status.readAll().split('\n')) {
            // VmSize is given in kB, so the first number after the label times 1024 is the address
            // space in use now.
            if (line.startsWith("VmSize:"))
                mapped = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    QVERIFY(mapped > 0);

    // The limit is set in a forked child so the runner keeps its own address space, and the child
    // reports through its exit code.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Both the soft and the hard limit are set to what is mapped plus 512 MiB; an allocation
        // past that fails.
        const rlimit limit{rlim_t(mapped + (512LL << 20)), rlim_t(mapped + (512LL << 20))};
        // 3 means the limit could not be set.
        int code = ::setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : 3;
        try {
            ContentGrouper grouper([](int, const QString&, const QString&) {}, [] { return true; });
            // Low, 30000 and every byte, each on both sets. The first failure keeps its code and
            // skips the later checks.
            for (const int accuracy : {50, 30000, int(kEveryByte)}) {
                if (code == 0 &&
                    grouper.group(pair, accuracy, false) != std::vector<std::vector<int>>{{0, 1}})
                    code = 1;
                if (code == 0 &&
                    grouper.group(copies, accuracy, false) != std::vector<std::vector<int>>{all})
                    code = 1;
            }
        } catch (const std::bad_alloc&) {
            // bad_alloc means memory grew past the limit.
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 1: wrong groups, 2: out of memory
#endif
}

void TestScanEngine::manyCopiesOfOneFile_data() {
    QTest::addColumn<int>("accuracy");
    QTest::newRow("Low") << 50;
    QTest::newRow("Moderate") << 5000;
    QTest::newRow("High") << 30000;
}

void TestScanEngine::manyCopiesOfOneFile() {
    QFETCH(int, accuracy);
    QTemporaryDir dir(sparseFolderTemplate());
    std::vector<ContentGrouper::File> files;
    std::vector<int> all;
    for (int i = 0; i < 1000; ++i) {
        // One copy differs at its last byte, a sampled position at every accuracy.
        files.push_back(sparseFile(dir.filePath(QStringLiteral("c%1.jpg").arg(i)), 2 << 20,
                                   i == 500 ? (2 << 20) - 1 : -1));
        // Copy 500 is left out of the expected group of 999.
        if (i != 500)
            all.push_back(i);
    }
    ContentGrouper grouper([](int, const QString&, const QString& p) { QFAIL(qPrintable(p)); },
                           [] { return true; });
    // One group of all the other indexes, at every accuracy.
    QCOMPARE(grouper.group(files, accuracy, false), std::vector<std::vector<int>>{all});
}

void TestScanEngine::failedSetClosesItsFiles_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("the yield throws") << "throw in yield";
    QTest::newRow("the error sink throws") << "throw in error sink";
    QTest::newRow("stopped") << "stop";
}

// Files kept open from stage to stage are closed however the set ends.
void TestScanEngine::failedSetClosesItsFiles() {
    QFETCH(QString, failure);
    QTemporaryDir dir;
    constexpr qint64 size = 4 << 20; // several stages
    std::vector<ContentGrouper::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(sparseFile(dir.filePath(QStringLiteral("f%1.jpg").arg(i)), size));
    // The last file has grown since it was collected: an error, after the others are open.
    files.push_back(sparseFile(dir.filePath(QStringLiteral("grown.jpg")), size + 1));
    // The record keeps the common length, so the file joins the set and fails only when it is
    // checked.
    files.back().size = size;

    int yields = 0;
    // Counted before the grouper exists, to compare with after the grouper and the folders it
    // holds are gone.
    const int descriptorsBefore = openDescriptorCount();
    {
        ContentGrouper grouper(
            [&](int, const QString&, const QString&) {
                if (failure == QLatin1String("throw in error sink"))
                    throw std::runtime_error("sink failed");
            },
            [&] {
                ++yields;
                // On the seventh yield the yield row throws bad_alloc; the stop row answers false
                // from that call on.
                if (failure == QLatin1String("throw in yield") && yields == 7)
                    throw std::bad_alloc();
                return failure != QLatin1String("stop") || yields < 7;
            });
        const int before = openFileCount();
        bool threw = false;
        try {
            // A stopped grouper returns no groups. The two throwing rows leave through the catch,
            // since both exceptions derive from std::exception.
            const auto groups = grouper.group(files, 30000, false);
            QVERIFY(groups.empty());
        } catch (const std::exception&) {
            threw = true;
        }
        QCOMPARE(threw, failure != QLatin1String("stop"));
        // stopped() is true only in the row whose yield answered false.
        QCOMPARE(grouper.stopped(), failure == QLatin1String("stop"));
        QVERIFY(yields >= 4);
        // While the grouper lives only its files must be closed; the folders it holds are counted
        // after it is destroyed.
        QCOMPARE(openFileCount(), before);
    }
    // The folders it held go with the grouper.
    QCOMPARE(openDescriptorCount(), descriptorsBefore);
}

void TestScanEngine::coldReadsFindTheSameGroups_data() {
    // Low and Exact, each with no change, a truncation and an in-place overwrite.
    QTest::addColumn<qint32>("accuracy");
    QTest::addColumn<QString>("change");
    for (const Accuracy a : {Accuracy::Low, Accuracy::Exact}) {
        for (const char* change : {"none", "truncated", "overwritten"})
            QTest::addRow("%s, %s", qPrintable(AccuracyName(a)), change)
                << ComparedPositions(a) << QString::fromLatin1(change);
    }
}

// Files whose bytes are not in the page cache are read ahead, and grouped as
// a plain comparison of their bytes groups them; a file truncated or
// overwritten while its set is compared never matches what it was.
void TestScanEngine::coldReadsFindTheSameGroups() {
    QFETCH(qint32, accuracy);
    QFETCH(QString, change);
    QTemporaryDir dir;
    constexpr qsizetype kSize = 300 * 1024; // several stages
    const QByteArray x = TestTree::bytes(kSize, 1);
    const QByteArray y = TestTree::bytes(kSize, 2);
    std::vector<ContentGrouper::File> files;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 20; ++i) {
        // Indexes 3, 8, 13 and 18 hold y; indexes 4, 9, 14 and 19 hold contents of their own; the
        // rest hold x.
        contents.push_back(i % 5 == 4 ? TestTree::bytes(kSize, 10 + i) : i % 5 == 3 ? y : x);
        files.push_back(
            {TestTree::writeFile(dir.path(), QStringLiteral("f%1.jpg").arg(i), contents.back()),
             kSize, 0, 0});
    }
    // Out of the page cache: every first read goes to the disk.
    for (const ContentGrouper::File& f : files) {
        // fdatasync writes the pages out first, because POSIX_FADV_DONTNEED cannot drop unwritten
        // ones. Dropping them makes the grouper's first read miss the cache.
        const int fd = ::open(QFile::encodeName(f.path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    constexpr size_t kChanged = 5; // a copy of x, changed once the second stage is under way
    int yields = 0;
    QStringList errors;
    ContentGrouper grouper(
        [&](int, const QString& reason, const QString& path) { errors << reason + path; },
        [&] {
            // The change happens at the 25th yield only. Every other call, and every call in the
            // "none" row, changes nothing.
            if (++yields != 25 || change == QLatin1String("none"))
                return true;
            const QByteArray path = QFile::encodeName(files[kChanged].path);
            if (change == QLatin1String("truncated")) {
                ::truncate(path.constData(), kSize / 2);
            } else {
                QFile f(files[kChanged].path);
                if (f.open(QIODevice::ReadWrite)) // in place: the same file, other bytes
                    f.write(TestTree::bytes(kSize, 99));
            }
            return true;
        });
    const std::vector<std::vector<int>> groups = grouper.group(files, accuracy, false);
    // readingCold() tells whether the grouper met reads that missed the cache; if it did not, the
    // row cannot show read-ahead and is skipped.
    if (!grouper.readingCold())
        QSKIP("Reads here never miss the page cache (a memory file system?)");

    std::map<QByteArray, std::vector<int>> byContent;
    for (size_t i = 0; i < files.size(); ++i) {
        // A changed file is left out of the expected groups, so it must match neither x nor what
        // it became.
        if (change == QLatin1String("none") || i != kChanged)
            byContent[contents[i]].push_back(int(i));
    }
    std::vector<std::vector<int>> expected;
    for (const auto& [bytes, members] : byContent) {
        if (members.size() >= 2)
            expected.push_back(members);
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(groups, expected);
    // A truncation is reported as the file ending early. An overwrite gives other bytes at the
    // same length and no error.
    if (change == QLatin1String("truncated"))
        QCOMPARE(errors,
                 QStringList{QStringLiteral("The file ended early") + files[kChanged].path});
    else
        QCOMPARE(errors, QStringList());
}

void TestScanEngine::fileShrinksUnderItsMapping_data() {
    QTest::addColumn<qint32>("accuracy");
    QTest::addColumn<int>("shrinking");
    QTest::addColumn<qint64>("newLength");
    for (const Accuracy a : {Accuracy::Low, Accuracy::High, Accuracy::Exact}) {
        const qint32 count = ComparedPositions(a);
        // Shrinks index 0 or 2, to 100 KiB (a third of 300 KiB) or to nothing.
        QTest::addRow("%s, the first copy, to a third", qPrintable(AccuracyName(a)))
            << count << 0 << qint64(100 * 1024);
        QTest::addRow("%s, the first copy, to nothing", qPrintable(AccuracyName(a)))
            << count << 0 << qint64(0);
        QTest::addRow("%s, a later copy, to a third", qPrintable(AccuracyName(a)))
            << count << 2 << qint64(100 * 1024);
    }
}

namespace {
// True when `path` is mapped into this process.
bool isMappedHere(const QString& path) {
    // /proc/self/maps lists mapped files by their resolved path, so the path is made canonical
    // first.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) &&
           maps.readAll().contains(QFile::encodeName(QFileInfo(path).canonicalFilePath()));
}
} // namespace

// Cached files are read through a mapping. One that shrinks after it was
// mapped, while the others are being compared with it, fails its read and
// leaves the set; the others still group, and the process lives on.
void TestScanEngine::fileShrinksUnderItsMapping() {
    QFETCH(qint32, accuracy);
    QFETCH(int, shrinking);
    QFETCH(qint64, newLength);
    // Runs in a child. On Linux, touching a mapped page past a shrunk file's end raises SIGBUS,
    // which here ends only the child, and the return codes name each failed check.
    const int code = runInChild(
        [&] {
            QTemporaryDir dir;
            constexpr qsizetype kSize = 300 * 1024; // several stages
            const QByteArray x = TestTree::bytes(kSize, 1);
            std::vector<ContentGrouper::File> files;
            for (int i = 0; i < 5; ++i)
                files.push_back(
                    {TestTree::writeFile(dir.path(), QStringLiteral("f%1.jpg").arg(i), x), kSize, 0,
                     0});
            const QString shrunk = files[size_t(shrinking)].path;
            int yields = 0;
            bool mappedWhenShrunk = false;
            QStringList errors;
            ContentGrouper grouper(
                [&](int, const QString& reason, const QString& path) { errors << reason + path; },
                [&] {
                    // The first stage has mapped every file, the second read the
                    // first file: it shrinks before the others are compared with it.
                    if (++yields == int(files.size()) + 1) {
                        // Records whether the file was still mapped when it was cut, so the row
                        // proves the mapping case.
                        mappedWhenShrunk = isMappedHere(shrunk);
                        // A failed truncate stops the grouper by answering false, and the group
                        // check below then reports it.
                        if (::truncate(QFile::encodeName(shrunk).constData(), newLength) != 0)
                            return false;
                    }
                    return true;
                });
            std::vector<int> others;
            for (int i = 0; i < int(files.size()); ++i) {
                if (i != shrinking)
                    others.push_back(i);
            }
            // Only the four unchanged copies form a group; the shrunk file leaves the set with one
            // error.
            if (grouper.group(files, accuracy, false) != std::vector<std::vector<int>>{others})
                return 2;
            if (!mappedWhenShrunk)
                return 3;
            if (errors != QStringList{QStringLiteral("The file ended early") + shrunk})
                return 4;
            return 0;
        },
        60);
    QCOMPARE(code,
             0); // 2: wrong groups, 3: never mapped, 4: wrong errors; a signal ends it otherwise
}

// Files are opened by name in a held folder. However many folders there are,
// the held ones stay within a quarter of the descriptors allowed; a folder
// made again under its old path is the one opened.
void TestScanEngine::folderHandlesStayBoundedAndFindNewFolders() {
    const int code = runInChild(
        [] {
            // RLIMIT_NOFILE is lowered to 64 in the child only, so the runner's limit stays. 9
            // means the limit could not be read or set.
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 9;
            limit.rlim_cur = 64;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 9;
            QTemporaryDir dir;
            QStringList paths;
            // 100 folders, each with one file whose content is its index: more folders than the 64
            // descriptors allowed.
            for (int i = 0; i < 100; ++i)
                paths << TestTree::writeFile(dir.path(), QStringLiteral("d%1/f.jpg").arg(i),
                                             QByteArray::number(i));
            const int before = openDescriptorCount();
            FolderHandles folders;
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < int(paths.size()); ++i) {
                    // open() takes a file's full path and opens it by name inside a held handle
                    // for its folder.
                    const int fd = folders.open(paths[i], O_RDONLY | O_CLOEXEC);
                    if (fd < 0)
                        return 2; // out of descriptors: the held folders grew unbounded
                    char buf[8] = {};
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    ::close(fd);
                    // The file opened must be the right one: its bytes equal its index.
                    if (QByteArray(buf, int(std::max<ssize_t>(n, 0))) != QByteArray::number(i))
                        return 3;
                    // 16 is a quarter of 64, and the held folders may add no more than that to
                    // what was open before.
                    if (openDescriptorCount() > before + 16)
                        return 4;
                }
            }
            // The folder of the first file, removed and made again with a new file.
            QDir(QFileInfo(paths[0]).path()).removeRecursively();
            TestTree::writeFile(dir.path(), QStringLiteral("d0/f.jpg"), "new");
            // The handle held for d0 refers to the removed folder, so "new" is read only if the
            // path is looked up again.
            const int fd = folders.open(paths[0], O_RDONLY | O_CLOEXEC);
            char buf[8] = {};
            const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
            if (fd >= 0)
                ::close(fd);
            if (QByteArray(buf, int(std::max<ssize_t>(n, 0))) != "new")
                return 5;
            return 0;
        },
        30);
    QCOMPARE(code, 0); // 2: out of descriptors, 3: wrong file, 4: too many held, 5: old folder
}

void TestScanEngine::openingInAHeldFolderChecksAsByPath_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason");
    // Each row gives a change and the error number and reason expected from both ways of opening;
    // 0 stands for success.
    QTest::newRow("unchanged") << "unchanged" << 0 << QString();
    QTest::newRow("grown") << "grown" << int(ESTALE) << "The file changed since it was collected";
    QTest::newRow("shrunk") << "shrunk" << int(ESTALE) << "The file changed since it was collected";
    QTest::newRow("replaced by a copy")
        << "copy" << int(ESTALE) << "The file changed since it was collected";
    // A deleted file gives ENOENT with no reason text.
    QTest::newRow("deleted") << "delete" << int(ENOENT) << QString();
    QTest::newRow("replaced by a FIFO")
        << "fifo" << int(EIO) << "The file cannot be read as a regular file";
    // A link in the file's place fails with ELOOP and the system's own text for that number.
    QTest::newRow("replaced by a link")
        << "link" << int(ELOOP) << QString::fromLocal8Bit(std::strerror(ELOOP));
}

// A file opened by its name in a held folder is checked as one opened by its
// whole path: a file changed since it was collected is reported with the same
// number and text, a FIFO in its place does not block, a link is not followed.
void TestScanEngine::openingInAHeldFolderChecksAsByPath() {
    QFETCH(QString, change);
    QFETCH(int, number);
    QFETCH(QString, reason);
    const int code = runInChild(
        [&] {
            QTemporaryDir dir;
            const QByteArray content = TestTree::bytes(3000, 4);
            const QString copy =
                TestTree::writeFile(dir.path(), QStringLiteral("copy.jpg"), content);
            const QString path =
                TestTree::writeFile(dir.path(), QStringLiteral("sub/f.jpg"), content);
            // The record is taken while the file is as written, as collection would take it.
            const ContentGrouper::File file = collected(path);
            FolderHandles folders;
            FileFailure before; // the folder is held from here on
            // This first open makes the folder held, so the second pass below really opens through
            // a held handle.
            const int first = OpenCollectedFile(file, before, &folders);
            if (first < 0)
                return 2;
            ::close(first);
            changeFile(path, change, copy);
            // The file is opened once by its whole path (nullptr) and once through the held
            // folder, and both must give the same number, reason and bytes.
            for (FolderHandles* through : {static_cast<FolderHandles*>(nullptr), &folders}) {
                FileFailure failure;
                const int fd = OpenCollectedFile(file, failure, through);
                // One byte larger than the content, so a longer file would show.
                QByteArray read(content.size() + 1, '\0');
                const ssize_t n = fd >= 0 ? ::read(fd, read.data(), size_t(read.size())) : -1;
                if (fd >= 0)
                    ::close(fd);
                if (failure.number != number || failure.reason != reason)
                    return 3;
                // A descriptor is allowed only when success was expected, and it must then read
                // exactly the original bytes.
                if ((fd >= 0) != (number == 0) || (fd >= 0 && read.left(int(n)) != content))
                    return 4;
            }
            return 0;
        },
        30);
    QCOMPARE(code, 0); // 2: first open failed, 3: other failure, 4: other file or bytes
}

void TestScanEngine::zeroByteFiles_data() {
    QTest::addColumn<bool>("zeroByte");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestScanEngine::zeroByteFiles() {
    QFETCH(bool, zeroByte);
    Harness h;
    // Three empty files, one of them in a sub-folder, and a one-byte file with a length of its
    // own.
    h.write(QStringLiteral("z/a.jpg"), "");
    h.write(QStringLiteral("z/b.jpg"), "");
    h.write(QStringLiteral("z/sub/c.jpg"), "");
    h.write(QStringLiteral("z/d.jpg"), "1");
    h.settings.isSearchZeroByte = zeroByte;
    h.run({QStringLiteral("z/")});
    // With zero-byte files searched, the three empty ones form group 0; otherwise there is no
    // group and intLastGroup stays -1.
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(zeroByte ? 3 : 0));
    QCOMPARE(h.data.state.intLastGroup, zeroByte ? 0 : -1);
}

void TestScanEngine::sameInodeIsOneFile() {
    Harness h;
    const QString a = h.write(QStringLiteral("s/a.jpg"), TestTree::bytes(3000, 1));
    // b.jpg is a hard link to a.jpg: two names, one inode.
    QVERIFY(::link(QFile::encodeName(a).constData(),
                   QFile::encodeName(h.path(QStringLiteral("s/b.jpg"))).constData()) == 0);
    // The same folder searched twice without sub-directories meets each file twice too.
    h.run({QStringLiteral("s/")});
    // Both names are collected, but an inode is never its own duplicate.
    QCOMPARE(h.data.FileTable.size(), qsizetype(2));
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(0));

    // With a real copy beside them, only one of the two names joins it.
    h.write(QStringLiteral("s/c.jpg"), TestTree::bytes(3000, 1));
    // c.jpg has the same bytes in an inode of its own.
    h.run({QStringLiteral("s/")});
    // Two records: c.jpg and one of a.jpg and b.jpg.
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(2));
    QStringList names;
    for (const DuplicateRecord& r : h.data.DuplicateTable)
        names << r.strPath.section(QLatin1Char('/'), -1);
    QVERIFY(names.contains(QStringLiteral("c.jpg")));
}

void TestScanEngine::symlinkBesideTargetIsNotListed() {
    Harness h;
    const QString t = h.write(QStringLiteral("s/target.jpg"), TestTree::bytes(2000, 1));
    // A link to the file beside it and a link back to the folder itself. Neither is followed, so
    // the walk does not loop.
    QVERIFY(QFile::link(t, h.path(QStringLiteral("s/link.jpg"))));
    QVERIFY(QFile::link(h.path(QStringLiteral("s")), h.path(QStringLiteral("s/loop"))));
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.files(), QStringList{QStringLiteral("s/target.jpg")});
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(0));
}

void TestScanEngine::fileDeletedOrChangedAfterCollection_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("logged");
    // Each row names what takes b.jpg's place after collection and a piece of text the error log
    // must contain.
    QTest::newRow("deleted") << "delete" << QString();
    QTest::newRow("grown") << "grow"
                           << "changed since it was collected";
    QTest::newRow("replaced by a FIFO") << "fifo"
                                        << "cannot be read as a regular file";
    QTest::newRow("replaced by a link to its copy") << "link"
                                                    << "File: ";
}

// A file that changes between collection and comparison is never compared as
// it was collected; a FIFO in its place does not stop the scan for ever.
void TestScanEngine::fileDeletedOrChangedAfterCollection() {
    QFETCH(QString, change);
    QFETCH(QString, logged);
    // Runs in a child process, and its return codes name each failed check.
    const int code = runInChild(
        [&] {
            Harness h;
            const QByteArray x = TestTree::bytes(4000, 1);
            const QString a = h.write(QStringLiteral("s/a.jpg"), x);
            const QString b = h.write(QStringLiteral("s/b.jpg"), x);
            // c.jpg in a sub-folder has another length; reading its folder comes after the first
            // yield.
            h.write(QStringLiteral("s/sub/c.jpg"), TestTree::bytes(10, 2));
            // The first yield comes after the first folder has been read.
            h.yield.onYield = [&] {
                if (h.yield.calls != 1)
                    return;
                const QByteArray path = QFile::encodeName(b);
                QFile::remove(b);
                if (change == QLatin1String("grow"))
                    TestTree::writeFile(QFileInfo(b).path(), QFileInfo(b).fileName(), x + "more");
                else if (change == QLatin1String("fifo"))
                    ::mkfifo(path.constData(), 0600);
                else if (change == QLatin1String("link"))
                    ::symlink(QFile::encodeName(a).constData(), path.constData());
            };
            h.run({QStringLiteral("s/")});
            // a, b and c are all collected. With b changed, a has no partner, so no group forms.
            if (h.data.FileTable.size() != 3 || h.data.DuplicateTable.size() != 0)
                return 2;
            // The scan must still run to completion.
            if (h.progress.last[Label::Step2Message] != ScanEngine::completedText())
                return 3;
            if (!h.data.state.strScanErrors.contains(logged))
                return 4;
            return 0;
        },
        30);
    QCOMPARE(code, 0);
}

void TestScanEngine::stopInCollection_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestScanEngine::stopInCollection() {
    QFETCH(bool, answer);
    Harness h;
    const QByteArray x = TestTree::bytes(3000, 1);
    h.write(QStringLiteral("s/a.jpg"), x);
    h.write(QStringLiteral("s/sub/b.jpg"), x);
    h.yield.onYield = [&] {
        // The first yield comes after s/ has been read and before s/sub/ is.
        if (h.yield.calls == 1) {
            h.clock += 2000;
            h.data.state.isStopRequested = true;
        }
    };
    h.prompts.answers.enqueue(answer);
    // The minute spent answering must not reach the elapsed time.
    h.prompts.whileAsking = [&] { h.clock += 60000; }; // a minute in the prompt
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    // The request is cleared once it has been answered.
    QVERIFY(!h.data.state.isStopRequested);
    QCOMPARE(h.data.state.isAborted, answer);
    // The minute in the prompt never counts.
    QCOMPARE(h.progress.last[Label::ElapsedTime], QStringLiteral("Elapsed Time: 00:00:02"));
    if (answer) {
        QVERIFY(h.progress.all(Label::Step2Message)
                    .contains(QStringLiteral("Aborting the search. Please wait...")));
        // Yes stops before s/sub/ is read: only a.jpg is collected and no detection runs.
        QCOMPARE(h.files(), QStringList{QStringLiteral("s/a.jpg")});
        QCOMPARE(h.data.DuplicateTable.size(), qsizetype(0));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::abortedText());
    } else {
        QCOMPARE(h.data.FileTable.size(), qsizetype(2));
        QCOMPARE(h.data.DuplicateTable.size(), qsizetype(2));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::completedText());
    }
}

void TestScanEngine::stopInDetection_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestScanEngine::stopInDetection() {
    QFETCH(bool, answer);
    Harness h;
    // Two pairs of different lengths. Ordering puts the 100-byte pair first, so its group is
    // emitted first.
    h.write(QStringLiteral("s/a1.jpg"), TestTree::bytes(100, 1));
    h.write(QStringLiteral("s/a2.jpg"), TestTree::bytes(100, 1));
    h.write(QStringLiteral("s/b1.jpg"), TestTree::bytes(200, 2));
    h.write(QStringLiteral("s/b2.jpg"), TestTree::bytes(200, 2));
    bool asked = false;
    h.yield.onYield = [&] {
        // After the first group has been emitted, Stop is pressed.
        if (!asked && h.data.DuplicateTable.size() == 2) {
            // Two records in the table mean the first group is complete, and asked keeps the
            // request to a single one.
            asked = true;
            h.clock += 3000;
            h.data.state.isStopRequested = true;
        }
    };
    h.prompts.answers.enqueue(answer);
    h.prompts.whileAsking = [&] { h.clock += 60000; };
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    // After Yes nothing more is timed; after No the minute in the prompt is left out.
    QCOMPARE(h.progress.last[Label::ElapsedTime], answer
                                                      ? QStringLiteral("Elapsed Time: 00:00:00")
                                                      : QStringLiteral("Elapsed Time: 00:00:03"));
    if (answer) {
        QCOMPARE(h.duplicates(),
                 (QStringList{QStringLiteral("0:s/a2.jpg"), QStringLiteral("0:s/a1.jpg")}));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::abortedText());
        QVERIFY(h.progress.finishedAborted);
    } else {
        // The scheme reverses each equal pair. On sizes 100 100 200 200 the first pass swaps a1
        // and a2 and the second swaps b1 and b2, so each group lists the later name first.
        QCOMPARE(h.duplicates(),
                 (QStringList{QStringLiteral("0:s/a2.jpg"), QStringLiteral("0:s/a1.jpg"),
                              QStringLiteral("1:s/b2.jpg"), QStringLiteral("1:s/b1.jpg")}));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::completedText());
    }
}

void TestScanEngine::stopWithinALargeSet_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

// Stop pressed while the files of one long set are being compared is asked at
// once, not when the whole set is done.
void TestScanEngine::stopWithinALargeSet() {
    QFETCH(bool, answer);
    Harness h;
    // 120 copies of one 3000-byte file, all in one set.
    constexpr int kCopies = 120;
    const QByteArray x = TestTree::bytes(3000, 1);
    for (int i = 0; i < kCopies; ++i)
        h.write(QStringLiteral("s/c%1.jpg").arg(i, 3, 10, QLatin1Char('0')), x);
    const QString finding = QStringLiteral("Finding duplicate files. Please wait...");
    qint64 yieldsInDetection = 0;
    qsizetype groupedWhenAsked = -1;
    h.yield.onYield = [&] {
        // Only yields made while "Finding duplicate files" is shown are counted, and the tenth
        // sets the stop request.
        if (h.progress.last[Label::Step2Message] == finding && ++yieldsInDetection == 10)
            h.data.state.isStopRequested = true;
    };
    h.prompts.answers.enqueue(answer);
    // Records how many records the table held when the question was asked.
    h.prompts.whileAsking = [&] { groupedWhenAsked = h.data.DuplicateTable.size(); };
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    // Asked in the middle of the set: none of its files grouped yet.
    QCOMPARE(groupedWhenAsked, qsizetype(0));
    QVERIFY(!h.data.state.isStopRequested);
    if (answer) {
        QCOMPARE(h.data.DuplicateTable.size(), qsizetype(0));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::abortedText());
        QVERIFY(h.progress.finishedAborted);
    } else {
        QCOMPARE(h.data.DuplicateTable.size(), qsizetype(kCopies));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::completedText());
    }
}

void TestScanEngine::workersFindWhatOneThreadFinds_data() {
    QTest::addColumn<qint32>("positions");
    QTest::addColumn<int>("workers");
    QTest::newRow("low, one worker") << ComparedPositions(Accuracy::Low) << 1;
    QTest::newRow("low, three workers") << ComparedPositions(Accuracy::Low) << 3;
    QTest::newRow("exact, one worker") << ComparedPositions(Accuracy::Exact) << 1;
    QTest::newRow("exact, three workers") << ComparedPositions(Accuracy::Exact) << 3;
}

// Threads that share the comparison leave the groups, their order, the log
// and every text shown just as one thread leaves them, with files that grow
// or vanish after collection among them.
void TestScanEngine::workersFindWhatOneThreadFinds() {
    QFETCH(qint32, positions);
    QFETCH(int, workers);
    // What a scan shows: the groups, the log, every progress text and every progress value.
    struct Seen {
        QStringList duplicates;
        QString errors;
        QStringList texts;
        QList<double> progress;
    };
    // threads is passed to setGroupingWorkers; 0 runs the comparison on the scan's own thread.
    auto scan = [&](int threads) {
        Harness h;
        h.settings.intAccuracy = positions;
        const ManyRuns runs = writeManyRuns(h);
        bool changed = false;
        h.yield.onYield = [&] {
            // While the files are put in order of length: after collection,
            // before any file is read, for any number of threads.
            if (changed || h.data.FileTable.size() < 60 * 7)
                return;
            QVERIFY(h.progress.last[Label::Step2Message] !=
                    QStringLiteral("Finding duplicate files. Please wait..."));
            changed = true;
            // The grow paths get six bytes more and the vanish paths are removed, once only and
            // before any file is compared.
            for (const QString& path : runs.grow) {
                QFile f(path);
                if (f.open(QIODevice::Append))
                    f.write("longer");
            }
            for (const QString& path : runs.vanish)
                QFile::remove(path);
        };
        h.engine.setGroupingWorkers(threads);
        h.run({QStringLiteral("s/")});
        Seen seen;
        seen.duplicates = h.duplicates();
        // The root differs between the two Harness folders, so it is replaced by "<>/" before
        // comparing.
        seen.errors = QString(h.data.state.strScanErrors).replace(h.root(), QStringLiteral("<>/"));
        // Each text is prefixed with its label's number, so texts of different labels cannot be
        // mistaken for each other.
        for (const auto& [label, text] : h.progress.texts)
            seen.texts << QString::number(int(label)) + QLatin1Char(' ') +
                              QString(text).replace(h.root(), QStringLiteral("<>/"));
        seen.progress = h.progress.progress;
        return seen;
    };
    const Seen one = scan(0);
    const Seen shared = scan(workers);
    QCOMPARE(shared.duplicates, one.duplicates);
    QCOMPARE(shared.errors, one.errors);
    QCOMPARE(shared.texts, one.texts);
    QCOMPARE(shared.progress, one.progress);
    // The tree is what it should be: groups in every run, a grown file logged.
    QVERIFY(one.duplicates.size() >= 60 * 4);
    // r03/a1 grew and is logged as changed. r05/a0 vanished and adds no entry, as a deleted file
    // does not. r06 holds a name that is not UTF-8.
    QVERIFY(one.errors.contains(QStringLiteral("s/r03/a1.jpg")));
    QVERIFY(!one.errors.contains(QStringLiteral("s/r05/a0.jpg")));
    QVERIFY(one.errors.contains(QStringLiteral("s/r06/bad")));
}

// A process that may start no thread (a limit, a filter) still scans, on its
// own thread, to the same result.
void TestScanEngine::noThreadToBeHadScansOnOne() {
    QStringList onOne;
    {
        Harness h;
        writeManyRuns(h);
        // 0 workers: the reference result, computed on one thread.
        h.engine.setGroupingWorkers(0);
        h.run({QStringLiteral("s/")});
        onOne = h.duplicates();
    }
    QVERIFY(!onOne.isEmpty());
    const int code = runInChild([&] {
        // Every new thread would ask for a stack of a terabyte, which no
        // machine grants.
        pthread_attr_t huge;
        // pthread_setattr_default_np, a GNU extension, sets the attributes of threads created
        // afterwards in this process. A 1 TiB stack makes every such creation fail.
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 40);
        if (pthread_setattr_default_np(&huge) != 0)
            return 3;
        try {
            // std::thread throws std::system_error when it cannot start a thread.
            std::thread([] {}).join();
            return 4; // the limit did not take: the test proves nothing
        } catch (const std::system_error&) {
        }
        Harness h;
        writeManyRuns(h);
        // Two workers are asked for and none can be had: the scan must still complete on its own
        // thread, with the same groups.
        h.engine.setGroupingWorkers(2);
        h.run({QStringLiteral("s/")});
        if (h.progress.last[Label::Step2Message] != ScanEngine::completedText())
            return 2;
        return h.duplicates() == onOne ? 0 : 1;
    });
    QCOMPARE(code, 0);
}

void TestScanEngine::stopWithWorkersKeepsWhatCameBefore_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

// Stop while threads share the comparison: Yes keeps the groups shown before
// the question and adds none after it; No goes on to the whole result.
void TestScanEngine::stopWithWorkersKeepsWhatCameBefore() {
    QFETCH(bool, answer);
    QStringList whole;
    {
        Harness h;
        writeManyRuns(h);
        h.engine.setGroupingWorkers(0);
        h.run({QStringLiteral("s/")});
        whole = h.duplicates();
    }
    Harness h;
    writeManyRuns(h);
    h.engine.setGroupingWorkers(2);
    bool pressed = false;
    qsizetype shownWhenAsked = -1;
    h.yield.onYield = [&] {
        // The stop is requested once 40 records are shown, while the workers are still comparing.
        if (!pressed && h.data.DuplicateTable.size() >= 40) {
            pressed = true;
            h.data.state.isStopRequested = true;
        }
    };
    h.prompts.answers.enqueue(answer);
    h.prompts.whileAsking = [&] { shownWhenAsked = h.data.DuplicateTable.size(); };
    h.run({QStringLiteral("s/")});
    QVERIFY(pressed);
    QCOMPARE(h.prompts.messages(), QStringList{QStringLiteral("Do you want to stop the search?")});
    if (answer) {
        // Yes keeps exactly what was shown when the question came, and that must be a leading part
        // of the full result.
        QCOMPARE(h.data.DuplicateTable.size(), shownWhenAsked);
        QVERIFY(h.duplicates().size() < whole.size());
        QCOMPARE(h.duplicates(), whole.mid(0, h.duplicates().size()));
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::abortedText());
    } else {
        QCOMPARE(h.duplicates(), whole);
        QCOMPARE(h.progress.last[Label::Step2Message], ScanEngine::completedText());
    }
}

void TestScanEngine::finishingTexts() {
    Harness h;
    h.write(QStringLiteral("s/a.jpg"), "x");
    h.run({QStringLiteral("s/")});
    // The recorded step-button states are false and then true.
    QCOMPARE(h.progress.stepButtons, (QList<bool>{false, true}));
    QCOMPARE(h.progress.finishCalls, 1);
    QVERIFY(!h.progress.finishedAborted);
    QVERIFY(h.progress.stopHidden);
    QCOMPARE(h.progress.progress.first(), 0.0);
    QCOMPARE(h.progress.progress.last(), 100.0);
    // The last TimeRemaining text shows zero.
    QCOMPARE(h.progress.last[Label::TimeRemaining], QStringLiteral("Time Remaining: 00:00:00"));
    QCOMPARE(h.progress.last[Label::Step2Message],
             QStringLiteral("Scan completed. Click on Step 3 to fix the duplicates."));
    QVERIFY(h.progress.all(Label::Step2Message)
                .contains(QStringLiteral("Finding duplicate files. Please wait...")));
    // While the rate is still 0, one second remains.
    QVERIFY(
        h.progress.all(Label::TimeRemaining).contains(QStringLiteral("Time Remaining: 00:00:01")));
    // One file and no group, so both last indexes are -1.
    QCOMPARE(h.data.intLastDuplicateIndex(), qsizetype(-1));
    QCOMPARE(h.data.state.intLastGroup, -1);

    // An empty folder still goes through ordering and detection.
    Harness empty;
    // An empty folder: nothing is collected, yet the scan ends with the completed text.
    QDir().mkpath(empty.path(QStringLiteral("e")));
    empty.run({QStringLiteral("e/")});
    QCOMPARE(empty.data.intLastFileIndex(), qsizetype(-1));
    QCOMPARE(empty.progress.last[Label::Step2Message], ScanEngine::completedText());
}

void TestScanEngine::noYieldsWithoutCrashProtection() {
    Harness h;
    h.write(QStringLiteral("s/a.jpg"), TestTree::bytes(500, 1));
    h.write(QStringLiteral("s/b.jpg"), TestTree::bytes(500, 1));
    h.write(QStringLiteral("s/sub/c.jpg"), TestTree::bytes(500, 1));
    // With crash protection off no yields are made at all, yet the three equal files are still
    // grouped.
    h.settings.isCrashProtection = false;
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.yield.calls, qint64(0));
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(3));
    h.settings.isCrashProtection = true;
    h.run({QStringLiteral("s/")});
    QVERIFY(h.yield.calls > 0);
}

void TestScanEngine::closingWindowEndsScan() {
    Harness h;
    h.write(QStringLiteral("s/a.jpg"), TestTree::bytes(500, 1));
    h.write(QStringLiteral("s/b.jpg"), TestTree::bytes(500, 1));
    h.write(QStringLiteral("s/sub/c.jpg"), TestTree::bytes(500, 1));
    // requestStop at the first yield, after s/ has been read, ends the scan there. a and b are
    // collected, sub/ is never read, no detection runs and no further yield is made.
    h.yield.onYield = [&] { h.yield.requestStop(); };
    h.run({QStringLiteral("s/")});
    QCOMPARE(h.yield.calls, qint64(1));
    QCOMPARE(h.data.FileTable.size(), qsizetype(2));
    QCOMPARE(h.data.DuplicateTable.size(), qsizetype(0));
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication and runs every slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestScanEngine)
#include "TestScanEngine.moc"
