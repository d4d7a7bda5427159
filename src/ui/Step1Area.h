#pragma once

#include <QObject>
#include <QStringList>

class MainWindow;

// Step 1 of the main window: the settings store and dialog, the photo formats
// and their dialog, the search and exclude folder lists, the sub-directories
// option and the Scan button. Creates its controls on the Step 1 page.
class Step1Area : public QObject {
    Q_OBJECT
public:
    explicit Step1Area(MainWindow& window);
    ~Step1Area() override;

    // Load steps: setLogPath and the settings file's path, LoadSettings,
    // LoadSubFolderOption, RemoveListBorders.
    void loadSettings();
    void RemoveListBorders();

    // What the scan takes from Step 1.
    QStringList searchFolderRows() const;  // lstFolders, in list order
    QStringList excludeFolderRows() const; // lstFoldersEx, in list order
    QString includeFormatsCaption() const; // lblIncludeFormats
    // Copies the settings dialog's controls into MainWindow::settings().
    void ApplySettings();
    // "&Settings..." of the main menu.
    void openSettingsDialog();

signals:
    // imgScan was clicked.
    void scanClicked();

private:
    MainWindow& m_window;
};
