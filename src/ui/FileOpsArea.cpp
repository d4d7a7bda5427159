/*
 * Creates and owns the FileCommands that do Step 3's file work, and the PreviewPane on the Step 3
 * page, and turns each menu command into a modal dialog or a direct FileCommands call.
 * FileCommands reports changes through the summary callback set here; delete, rename and compare
 * also emit summaryRequested once their dialog returns. A flag set on every focus change and
 * cleared by each row click lets a click on the row that already has the focus reload its photo.
 */
#include "ui/FileOpsArea.h"

#include "fileops/FileCommands.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "settings/SettingsVariables.h"
#include "ui/CompareView.h"
#include "ui/DeleteDialog.h"
#include "ui/PreviewPane.h"
#include "ui/RenameDialog.h"

FileOpsArea::FileOpsArea(const Session& session, CommandGate& commands, ResultsModel& model,
                         Step3Display& display, QWidget* page, QWidget* dialogParent)
    : m_session(session), m_commandGate(commands), m_model(model), m_dialogParent(dialogParent) {
    m_commands = std::make_unique<FileCommands>(model, display, commands, m_session.prompts,
                                                m_session.yield);
    // The rules live in this object's own copy of the session, so the pointer stays valid for as
    // long as m_commands does.
    m_commands->setCleanupRules(&m_session.settings.cleanup);
    m_commands->setSummaryCallback([this] { emit summaryRequested(); });
    m_preview = new PreviewPane(page, model);
    connect(&model, &ResultsModel::focusedRowChanged, this, [this] {
        m_focusChangedSinceClick = true;
        m_preview->selectionChanged();
    });
}

FileOpsArea::~FileOpsArea() = default;

// Example: focus moves from row 4 to row 5, which sets the flag and updates the preview; the click
// that caused it sees the flag set and only clears it; a second click on row 5 sees it clear and
// reloads.
void FileOpsArea::rowClicked() {
    // A click on the row that already has the focus selects it again: reload its photo.
    if (!m_focusChangedSinceClick)
        m_preview->selectionChanged();
    m_focusChangedSinceClick = false;
}

void FileOpsArea::selectionChanged() {
    m_preview->selectionChanged();
}

void FileOpsArea::ClearPreview() {
    m_preview->ClearPreview();
}

void FileOpsArea::clearPreviewTexts() {
    m_preview->clearPreviewTexts();
}

void FileOpsArea::DeleteThisFile() {
    if (m_model.count() == 0)
        return;
    // With no focused row there is nothing to delete (as with Open Folder).
    if (!m_commands->canDeleteFocusedFile())
        return;
    // Action 1: the dialog works on the focused file.
    DeleteDialog dialog(*m_commands, 1, m_dialogParent);
    dialog.exec();
    emit summaryRequested();
}

void FileOpsArea::DeleteSelectedFiles() {
    if (!m_commands->canDeleteSelectedFiles())
        return;
    // Commands stay disabled for the whole dialog; the inner scope destroys the dialog before they
    // are enabled again.
    m_commandGate.DisableCommands();
    {
        DeleteDialog dialog(*m_commands, 2, m_dialogParent);
        dialog.exec();
    }
    m_commandGate.EnableCommands();
    emit summaryRequested();
}

void FileOpsArea::CopySelectedFiles() {
    m_commands->CopySelectedFiles();
}

void FileOpsArea::MoveSelectedFiles() {
    m_commands->MoveSelectedFiles();
}

void FileOpsArea::RestoreLastDeletedFiles() {
    m_commands->RestoreLastDeletedFiles();
}

void FileOpsArea::RenameThisFile() {
    const QString oldName = m_commands->renameOldName();
    // A null name means there is nothing to rename, and no dialog opens.
    if (oldName.isNull())
        return;
    RenameDialog dialog(*m_commands, oldName, m_dialogParent);
    dialog.exec();
    emit summaryRequested();
}

void FileOpsArea::CompareGroup(int row) {
    // Out-of-range and managed rows have no group to compare.
    if (row < 0 || row >= m_model.count() || m_model.isManaged(row))
        return;
    CompareView view(m_model, row, m_dialogParent);
    view.setWindowState(view.windowState() | Qt::WindowMaximized);
    view.exec();
    emit summaryRequested();
}

void FileOpsArea::OpenFolderContainingThisFile() {
    m_commands->OpenContainingFolder();
}
