/*
 * Turns the results grid into a text report and sends it to the clipboard or to a file the user
 * picks. exportCommand offers to clear resolved duplicates first, then keeps commands disabled
 * only while ExportDuplicateList runs. The report text comes from DuplicateReportText; its
 * progress callback updates the status line and, with crash protection on, yields and can stop the
 * build. A file export is encoded and written atomically.
 */
#include "results/DuplicateListExport.h"

#include "core/AtomicFile.h"
#include "core/Formatting.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "results/DuplicateReport.h"
#include "results/ResolvedClearing.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "results/Step3Display.h"

#include <QStringEncoder>

namespace {

QString creatingListText(qint64 percent) {
    return QStringLiteral("Creating list - ") + QString::number(percent) + QLatin1Char('%');
}

} // namespace

// The clearing runs before commands are disabled, so it happens with commands still enabled.
void DuplicateListExport::exportCommand(Kind kind, ResolvedClearing& clearing, CommandGate& gate) {
    if (m_ctx.prompts.askYesNo(
            QStringLiteral("Clear Resolved Duplicates from the list before proceed?"),
            UserPrompts::Icon::None))
        clearing.ClearResolvedDuplicates();
    gate.DisableCommands();
    ExportDuplicateList(kind);
    gate.EnableCommands();
}

QString DuplicateListExport::exportText(const ResultsModel& model,
                                        const std::function<bool(double)>& progress) {
    return DuplicateReportText(model.rows(), progress);
}

bool DuplicateListExport::writeExportFile(const QString& fileName, const QString& text) {
    // The system's encoding: UTF-8 here, the ANSI code page on Windows.
    QStringEncoder encoder(QStringEncoder::System);
    // The line end is added to the bytes: a copy of a report of 900,000 paths would cost 150 MB.
    QByteArray bytes = encoder.encode(text);
    bytes.append("\r\n");
    return WriteFileAtomically(fileName, bytes);
}

void DuplicateListExport::ExportDuplicateList(Kind kind) {
    ResultsModel& model = m_ctx.model;
    Step3Display& display = m_ctx.display;
    // An empty grid changes nothing, not even the status line.
    if (model.count() == 0)
        return;
    display.setStatusLine(QStringLiteral("Creating list. Please wait..."));

    const bool yields = m_ctx.crashProtection();
    qint64 lastPercent = -1;
    // The status line changes only when the rounded percentage does: 12.5 rounds half to even,
    // giving 12. Returning false asks the report to stop.
    const QString text = exportText(model, [&](double value) {
        const qint64 percent = RoundHalfEven(value);
        if (percent != lastPercent) {
            lastPercent = percent;
            display.setStatusLine(creatingListText(percent));
        }
        if (yields) {
            m_ctx.yield();
            if (m_ctx.yield.stopRequested())
                return false;
        }
        return true;
    });
    // A stop leaves without writing, without a message and without showing the summary again; the
    // status line keeps its last percentage.
    if (m_ctx.yield.stopRequested())
        return;

    bool ok = true;
    if (kind == Kind::Clipboard) {
        // A missing clipboard callback counts as a failure and gets the error message.
        ok = m_clipboard && m_clipboard(text);
        if (ok) {
            const QString done =
                QStringLiteral("Duplicate files list copied to clipboard succesfully!");
            display.setStatusLine(done);
            m_ctx.prompts.information(done, UserPrompts::Icon::None);
        }
    } else {
        const QString fileName = m_ctx.prompts.saveFileName(
            QStringLiteral("Export Duplicate List"), QStringLiteral("Text File *.txt | *.txt"));
        // A cancelled dialog writes nothing and shows no message; only the summary comes back.
        if (fileName.isEmpty()) {
            m_selection.ShowStep3Summary();
            return;
        }
        ok = writeExportFile(fileName, text);
        if (ok) {
            const QString done =
                QStringLiteral("Duplicate files list saved succesfully to: ") + fileName;
            display.setStatusLine(done);
            m_ctx.prompts.information(done, UserPrompts::Icon::None);
        }
    }
    // A failure is reported both on the status line and in a prompt.
    if (!ok) {
        const QString failed =
            QStringLiteral("An unexpected error has accured! Please make sure the disk is not "
                           "full or write protected.");
        display.setStatusLine(failed);
        m_ctx.prompts.information(failed, UserPrompts::Icon::Information);
        m_selection.ShowStep3Summary();
        return;
    }
    // The success prompt has already been shown; the status line reads 100 % before the summary is
    // shown.
    display.setStatusLine(creatingListText(100));
    m_selection.ShowStep3Summary();
}
