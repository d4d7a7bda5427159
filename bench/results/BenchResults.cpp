// Step 3 at full scale: 900,000 rows through the build, the selection
// commands, clearing and the export, with the grid view attached as in the
// program. Prints times and the resident memory.
#include "ScriptedPrompts.h"
#include "core/Clock.h"
#include "core/ScanTables.h"
#include "core/Yield.h"
#include "results/DuplicateListBuilder.h"
#include "results/DuplicateListExport.h"
#include "results/ResolvedClearing.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "results/Step3Context.h"
#include "results/Step3Display.h"
#include "ui/ResultsGridView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Counts status-line writes and drops progress and busy pictures, so the timings cover the model,
// the view and the commands alone.
class NullDisplay final : public Step3Display {
public:
    qint64 statusWrites = 0;
    void setStatusLine(const QString&) override { ++statusWrites; }
    void setProgressMaximum(qint64) override {}
    void setProgressValue(double) override {}
    void showBusy(BusyPicture) override {}
    void hideBusy() override {}
};

// Joins the VmRSS (resident now) and VmHWM (resident peak) lines, whitespace collapsed and two
// spaces apart; gives "n/a" where /proc/self/status cannot be opened, as off Linux.
QString memory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    QString out;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS") || line.startsWith("VmHWM"))
            out += QString::fromLatin1(line.simplified()) + QStringLiteral("  ");
    }
    return out;
}

// Runs the events the work queued before stopping the clock, so repaints and layout of the
// attached grid view count in the figure; the flush shows each line as soon as it is timed.
template <typename F> void timed(const char* what, F&& work) {
    const qint64 start = TickCount();
    work();
    QApplication::processEvents();
    std::printf("%-44s %7lld ms\n", what, static_cast<long long>(TickCount() - start));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    // Lets the grid view be shown without a display unless the caller picked a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument gives 0 rows and empty tables.
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 900000;

    ScanData scan;
    std::printf("rows: %d\nstart: %s\n", rows, qPrintable(memory()));
    // The scan's tables as a scan leaves them: every file collected, each
    // duplicate sharing its path text with its FileTable entry; groups of two
    // and three, a hundred files a folder.
    scan.FileTable.reserve(rows);
    scan.DuplicateTable.reserve(rows);
    qint32 group = 0;
    int inGroup = 0;
    // Year changes every 50,000 rows and album every 100; the name (i*7919) mod 1000003 is padded
    // to seven digits, e.g. row 2 gives IMG_0015838.JPG.
    for (int i = 0; i < rows; ++i) {
        const QString path = QDir::toNativeSeparators(
            QStringLiteral("/home/user/Pictures/Archive/%1/Album %2/IMG_%3.JPG")
                .arg(2000 + i / 50000)
                .arg(i / 100, 4, 10, QLatin1Char('0'))
                .arg((i * 7919) % 1000003, 7, 10, QLatin1Char('0')));
        // All files of a group share one size and groups differ by 37 bytes, so the size alone
        // tells groups apart.
        const qint64 size = 1000000 + qint64(group) * 37;
        scan.FileTable.append({path, size, true, 0, 0});
        scan.DuplicateTable.append({path, size, group});
        // Groups whose number is divisible by three take three files, the others two: rows 0-2 are
        // group 0, 3-4 group 1, 5-6 group 2, 7-9 group 3, so three groups cover seven rows.
        if (++inGroup == (group % 3 == 0 ? 3 : 2)) {
            ++group;
            inGroup = 0;
        }
    }
    // group here is the count of groups begun, one more than the last number when the last group
    // is left short.
    std::printf("tables filled (%d groups): %s\n", group, qPrintable(memory()));

    ResultsModel model;
    ResultsGridView view;
    view.setResultsModel(&model);
    view.resize(800, 600);
    view.show();
    NullDisplay display;
    EventLoopYield yield;
    ScriptedPrompts prompts;
    Step3Context context{model,   display, yield,
                         prompts, scan,    [] { return QStringLiteral("900000"); }};
    SelectionSummary selection(context);
    DuplicateListBuilder builder(context, selection);
    ResolvedClearing clearing(context, selection);
    QString clipboard;
    DuplicateListExport exporter(context, selection, [&](const QString& text) {
        clipboard = text;
        return true;
    });

    // The flag stays on after this loop, so the exports below run with crash protection on, as
    // their labels say.
    for (bool protection : {false, true}) {
        scan.state.isScanCrashProtection = protection;
        timed(protection ? "build, crash protection on (with Select All Dup.)"
                         : "build, crash protection off (with Select All Dup.)",
              [&] { builder.CreateDuplicateList(); });
    }
    std::printf("after build: %s\n", qPrintable(memory()));
    timed("Select All", [&] { selection.SelectAll(); });
    timed("Select None", [&] { selection.SelectNone(); });
    timed("Select All Duplicates", [&] { selection.SelectAllDuplicates(); });
    timed("status line (as after a check toggle)", [&] { selection.ShowStep3Summary(); });
    // The same path a click in the grid takes: the check state through the model, then the summary
    // recomputed.
    timed("one check toggle by the user", [&] {
        model.setData(model.index(rows / 2, 0), Qt::Checked, Qt::CheckStateRole);
        selection.ShowStep3Summary();
    });

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    timed("export to clipboard (crash protection on)",
          [&] { exporter.ExportDuplicateList(DuplicateListExport::Kind::Clipboard); });
    // Measured and cleared before the file export, so the clipboard text is not held during it.
    const qsizetype reportLength = clipboard.size();
    clipboard.clear();
    // ScriptedPrompts hands this name to the save dialog the text export opens.
    prompts.fileNames.enqueue(file);
    timed("export to a text file (crash protection on)",
          [&] { exporter.ExportDuplicateList(DuplicateListExport::Kind::Txt); });
    std::printf("  report: %lld characters, file %lld bytes\n",
                static_cast<long long>(reportLength), static_cast<long long>(QFile(file).size()));

    // A third of the groups lose one file: groups of two are resolved.
    for (int i = 0; i < model.count(); i += 6)
        model.setManaged(i);
    timed("Clear Resolved", [&] { clearing.ClearResolvedDuplicates(); });
    std::printf("  rows left: %d\n", model.count());
    // Times the pass over the rows that are left when no group is resolved any more.
    timed("Clear Resolved again (nothing to do)", [&] { clearing.ClearResolvedDuplicates(); });
    std::printf("end: %s\n", qPrintable(memory()));
    return 0;
}
