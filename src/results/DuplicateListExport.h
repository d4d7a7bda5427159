#pragma once

#include "results/Step3Context.h"

#include <QString>
#include <functional>

class CommandGate;
class ResolvedClearing;
class ResultsModel;
class SelectionSummary;

// "Export All Duplicates List to": the grid as a text report, grouped by
// duplicate group, to the clipboard or to a text file.
class DuplicateListExport {
public:
    enum class Kind { Clipboard, Txt };

    // Puts plain text on the clipboard; false when the clipboard refused it.
    using ClipboardWriter = std::function<bool(const QString&)>;

    DuplicateListExport(Step3Context& context, SelectionSummary& selection,
                        ClipboardWriter clipboard)
        : m_ctx(context), m_selection(selection), m_clipboard(std::move(clipboard)) {}

    // The menu entry: offers to clear resolved duplicates first, then exports
    // between DisableCommands and EnableCommands.
    void exportCommand(Kind kind, ResolvedClearing& clearing, CommandGate& gate);

    // Reports to the user itself; does nothing on an empty grid.
    void ExportDuplicateList(Kind kind);

    // The report: CR LF line ends, an empty line before every group but group
    // 0, four blanks before each path, no line end after the last one.
    // `progress` receives each row's share of the work in percent.
    static QString exportText(const ResultsModel& model,
                              const std::function<bool(double)>& progress = {});

    // Writes the report and one line end, in the system's 8-bit encoding,
    // atomically: a failed write leaves an existing file as it was.
    static bool writeExportFile(const QString& fileName, const QString& text);

private:
    Step3Context& m_ctx;
    SelectionSummary& m_selection;
    ClipboardWriter m_clipboard;
};
