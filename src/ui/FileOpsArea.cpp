#include "ui/FileOpsArea.h"

#include "ui/DeleteDialog.h"
#include "fileops/FileCommands.h"
#include "ui/RenameDialog.h"
#include "ui/PreviewPane.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "ui/MainWindow.h"
#include "ui/ResultsArea.h"
#include "ui/ResultsGridView.h"

#include <QAction>

FileOpsArea::FileOpsArea(MainWindow& window) : m_window(window) {
    ResultsArea& results = m_window.results();
    ResultsModel& model = results.model();
    m_commands = std::make_unique<FileCommands>(model, results.display(), m_window,
                                                m_window.prompts(), m_window.yield());
    m_commands->setSummaryCallback([this] { ShowStep3Summary(); });
    m_preview = new PreviewPane(m_window.stepPage(3), model);
    connect(&model, &ResultsModel::focusedRowChanged, this, [this] {
        m_focusChangedSinceClick = true;
        m_preview->selectionChanged();
    });
    // A click on the row that already has the focus selects it again: reload its photo.
    connect(results.grid(), &QAbstractItemView::clicked, this, [this] {
        if (!m_focusChangedSinceClick)
            m_preview->selectionChanged();
        m_focusChangedSinceClick = false;
    });
    wireManageMenu();
}

FileOpsArea::~FileOpsArea() = default;

void FileOpsArea::wireManageMenu() {
    const struct {
        const char* name;
        void (FileOpsArea::*command)();
    } entries[] = {
        {"mnuOpenFolderFile", &FileOpsArea::OpenFolderContainingThisFile},
        {"mnuRenameFile", &FileOpsArea::RenameThisFile},
        {"mnuDeleteFile", &FileOpsArea::DeleteThisFile},
        {"mnuCopySelectedFiles", &FileOpsArea::CopySelectedFiles},
        {"mnuMoveSelectedFilesFolder", &FileOpsArea::MoveSelectedFiles},
        {"mnuDeleteSelectedFiles", &FileOpsArea::DeleteSelectedFiles},
    };
    for (const auto& e : entries) {
        const auto actions = m_window.findChildren<QAction*>(QString::fromLatin1(e.name));
        for (QAction* action : actions) {
            // One connection per action, however often this runs.
            if (action->property("quorvaneFileOpsWired").toBool())
                continue;
            action->setProperty("quorvaneFileOpsWired", true);
            connect(action, &QAction::triggered, this, [this, command = e.command] {
                m_window.results().runCommand([this, command] { (this->*command)(); });
            });
        }
    }
}

void FileOpsArea::ShowStep3Summary() {
    m_window.results().ShowStep3Summary();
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
    if (m_window.results().model().count() == 0)
        return;
    // With no focused row there is nothing to delete (as with Open Folder).
    if (!m_commands->canDeleteFocusedFile())
        return;
    DeleteDialog dialog(*m_commands, 1, &m_window);
    dialog.exec();
    ShowStep3Summary();
}

void FileOpsArea::DeleteSelectedFiles() {
    if (!m_commands->canDeleteSelectedFiles())
        return;
    m_window.DisableCommands();
    {
        DeleteDialog dialog(*m_commands, 2, &m_window);
        dialog.exec();
    }
    m_window.EnableCommands();
    ShowStep3Summary();
}

void FileOpsArea::CopySelectedFiles() {
    m_commands->CopySelectedFiles();
}

void FileOpsArea::MoveSelectedFiles() {
    m_commands->MoveSelectedFiles();
}

void FileOpsArea::RenameThisFile() {
    const QString oldName = m_commands->renameOldName();
    if (oldName.isNull())
        return;
    RenameDialog dialog(*m_commands, oldName, &m_window);
    dialog.exec();
    ShowStep3Summary();
}

void FileOpsArea::OpenFolderContainingThisFile() {
    m_commands->OpenContainingFolder();
}
