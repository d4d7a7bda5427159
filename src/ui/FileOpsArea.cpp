#include "ui/FileOpsArea.h"

#include "fileops/DeleteDialog.h"
#include "fileops/FileCommands.h"
#include "fileops/RenameDialog.h"
#include "results/PreviewPane.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "ui/MainWindow.h"
#include "ui/ResultsArea.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>

namespace {

// Drives the Step 3 page's progress bar, pictures and grid, where they exist.
class PageStep3Display final : public Step3Display {
public:
    explicit PageStep3Display(MainWindow& window) : m_window(window) {}

    void setStatusLine(const QString& text) override {
        if (QLabel* l = m_window.step3Message())
            l->setText(text);
    }
    void setProgressMaximum(qint64 maximum) override {
        m_maximum = maximum;
        if (auto* bar = progressBar())
            bar->setMaximum(int(qMax<qint64>(maximum, 1)));
    }
    void setProgressValue(double value) override {
        if (auto* bar = progressBar())
            bar->setValue(int(qMin<double>(value, double(bar->maximum()))));
    }
    void showBusy(BusyPicture picture) override {
        static const char* const names[] = {"imgCreatingList", "imgDeletingFiles", "imgCopying",
                                            "imgMovingFiles"};
        for (int i = 0; i < 4; ++i) {
            if (QWidget* w = find(names[i]))
                w->setVisible(i == int(picture));
        }
        if (auto* bar = progressBar())
            bar->show();
        if (QWidget* grid = find("rptDuplicate"))
            grid->hide();
    }
    void hideBusy() override {
        for (const char* name :
             {"imgCreatingList", "imgDeletingFiles", "imgCopying", "imgMovingFiles"}) {
            if (QWidget* w = find(name))
                w->hide();
        }
        if (auto* bar = progressBar())
            bar->hide();
        if (QWidget* grid = find("rptDuplicate"))
            grid->show();
    }

private:
    QWidget* find(const char* name) const {
        return m_window.stepPage(3)->findChild<QWidget*>(QString::fromLatin1(name));
    }
    QProgressBar* progressBar() const {
        return m_window.findChild<QProgressBar*>(QStringLiteral("ProgressBarList"));
    }

    MainWindow& m_window;
    qint64 m_maximum = 0;
};

} // namespace

FileOpsArea::FileOpsArea(MainWindow& window)
    : m_window(window), m_ownDisplay(std::make_unique<PageStep3Display>(window)),
      m_display(m_ownDisplay.get()) {
    ResultsModel& model = m_window.results().model();
    m_commands = std::make_unique<FileCommands>(model, *m_display, m_window, m_window.prompts(),
                                                m_window.yield());
    m_commands->setSummaryCallback([this] { ShowStep3Summary(); });
    m_preview = new PreviewPane(m_window.stepPage(3), model);
    connect(&model, &ResultsModel::focusedRowChanged, m_preview, &PreviewPane::selectionChanged);
    wireManageMenu();
}

FileOpsArea::~FileOpsArea() = default;

void FileOpsArea::setStep3Display(Step3Display& display) {
    m_display = &display;
    ResultsModel& model = m_window.results().model();
    m_commands = std::make_unique<FileCommands>(model, display, m_window, m_window.prompts(),
                                                m_window.yield());
    m_commands->setSummaryCallback([this] { ShowStep3Summary(); });
}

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
            connect(action, &QAction::triggered, this, e.command);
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
