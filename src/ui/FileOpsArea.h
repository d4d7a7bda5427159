#pragma once

#include <QObject>

class MainWindow;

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

private:
    MainWindow& m_window;
};
