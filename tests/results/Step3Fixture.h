/*
 * Builds the Step 3 commands (selection summary, list builder, clearing, export) around one
 * ScanData and one ResultsModel, with fakes for the display, prompts, yield and clipboard. A test
 * fills scan.DuplicateTable with addDuplicate or addGroups, calls build() and reads the model back
 * through paths() and groups(). Members are constructed in declaration order, so context comes
 * after everything it refers to, and the commands come after context.
 */
#pragma once

#include "RecordingDisplay.h"
#include "ScriptedPrompts.h"
#include "core/ScanTables.h"
#include "core/Yield.h"
#include "results/DuplicateListBuilder.h"
#include "results/DuplicateListExport.h"
#include "results/ResolvedClearing.h"
#include "results/ResultsModel.h"
#include "results/SelectionSummary.h"
#include "results/Step3Context.h"
#include "results/Step3Display.h"

#include <QDir>
#include <QStringList>
#include <functional>

// The Step 3 commands over one model, with fakes for the window's parts.
struct Step3Fixture {
    ScanData scan;
    ResultsModel model;
    RecordingDisplay display;
    NoYield yield;
    ScriptedPrompts prompts;
    QString totalFiles = QStringLiteral("1250");
    // The lambda reads totalFiles each time it is called, so a test can change the count after
    // construction.
    Step3Context context{model, display, yield, prompts, scan, [this] { return totalFiles; }};
    SelectionSummary selection{context};
    DuplicateListBuilder builder{context, selection};
    ResolvedClearing clearing{context, selection};
    QString clipboard;
    bool clipboardRefuses = false;
    // The clipboard fake fails while clipboardRefuses is set; otherwise it stores the text and
    // reports success.
    DuplicateListExport exporter{context, selection, [this](const QString& text) {
                                     if (clipboardRefuses)
                                         return false;
                                     clipboard = text;
                                     return true;
                                 }};

    // A path in this platform's spelling from one written with '/'.
    static QString nat(const QString& path) { return QDir::toNativeSeparators(path); }

    void addDuplicate(const QString& path, qint64 size, qint32 group) {
        scan.DuplicateTable.append({nat(path), size, group});
    }
    // Groups of `perGroup` files each, sizes 1000 * (group + 1).
    void addGroups(int groups, int perGroup) {
        for (int g = 0; g < groups; ++g) {
            for (int f = 0; f < perGroup; ++f)
                addDuplicate(QStringLiteral("/p/g%1/f%2.jpg").arg(g).arg(f), 1000 * (g + 1), g);
        }
    }
    void build() { builder.CreateDuplicateList(); }

    QStringList paths() const {
        // Lists the model's paths in row order.
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out << model.fullPath(i);
        return out;
    }
    QList<qint32> groups() const {
        QList<qint32> out;
        for (int i = 0; i < model.count(); ++i)
            out << model.row(i).group;
        return out;
    }
};
