#pragma once

#include "ui/Session.h"

#include <QObject>
#include <memory>

class CommandGate;
class FileCommands;
class PreviewPane;
class ResultsModel;
class Step3Display;
class QWidget;

// The file commands of Step 3 (delete, recycle, copy, move, rename, open
// folder) and the preview pane beside the grid. They work on the grid's
// records and show their progress on the Step 3 display; the preview is
// created on the Step 3 page and the dialogs open over `dialogParent`.
class FileOpsArea : public QObject {
    Q_OBJECT
public:
    FileOpsArea(const Session& session, CommandGate& commands, ResultsModel& model,
                Step3Display& display, QWidget* page, QWidget* dialogParent);
    ~FileOpsArea() override;

    // Releases the shown photo and clears the viewer; the texts stay.
    void ClearPreview();
    // Empties lblFile, lblDimension and lblModified.
    void clearPreviewTexts();

    // The grid's selection-changed notification: updates the preview for the
    // focused row, also when the same row is selected again.
    void selectionChanged();
    // A click on a grid row: the row that already has the focus loads its photo again.
    void rowClicked();

    // The menu commands.
    void DeleteThisFile();
    void DeleteSelectedFiles();
    void CopySelectedFiles();
    void MoveSelectedFiles();
    void RestoreLastDeletedFiles();
    void RenameThisFile();
    void OpenFolderContainingThisFile();
    // Opens the compare view on the group of `row` (a double click on the row
    // or on the preview).
    void CompareGroup(int row);

    FileCommands& commands() { return *m_commands; }
    PreviewPane& preview() { return *m_preview; }

signals:
    // The records or their files changed: the Step 3 status line is out of date.
    void summaryRequested();

private:
    Session m_session;
    CommandGate& m_commandGate;
    ResultsModel& m_model;
    QWidget* m_dialogParent;
    std::unique_ptr<FileCommands> m_commands;
    PreviewPane* m_preview = nullptr;
    bool m_focusChangedSinceClick = false;
};
