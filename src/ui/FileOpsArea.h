#pragma once

#include <QObject>
#include <memory>

class FileCommands;
class MainWindow;
class PreviewPane;

// The file commands of Step 3 (delete, recycle, copy, move, rename, open
// folder) and the preview pane beside the grid.
class FileOpsArea : public QObject {
    Q_OBJECT
public:
    explicit FileOpsArea(MainWindow& window);
    ~FileOpsArea() override;

    // Releases the shown photo and clears the viewer; the texts stay.
    void ClearPreview();
    // Empties lblFile, lblDimension and lblModified.
    void clearPreviewTexts();

    // The grid's selection-changed notification: updates the preview for the
    // focused row, also when the same row is selected again.
    void selectionChanged();

    // Connects the manage menu's actions (found by objectName) to the
    // commands; actions already connected are left alone.
    void wireManageMenu();

    // The menu commands.
    void DeleteThisFile();
    void DeleteSelectedFiles();
    void CopySelectedFiles();
    void MoveSelectedFiles();
    void RenameThisFile();
    void OpenFolderContainingThisFile();

    FileCommands& commands() { return *m_commands; }
    PreviewPane& preview() { return *m_preview; }

private:
    void ShowStep3Summary();

    MainWindow& m_window;
    std::unique_ptr<FileCommands> m_commands;
    PreviewPane* m_preview = nullptr;
    bool m_focusChangedSinceClick = false;
};
