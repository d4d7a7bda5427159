#pragma once

#include "scope/FolderList.h"
#include "ui/Session.h"

#include <QObject>
#include <QStringList>
#include <memory>

class PictureButton;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QWidget;
class SettingsDialog;
class SettingsStore;

// Step 1 of the main window: the settings store and dialog, the photo formats
// and their dialog, the search and exclude folder lists, the sub-directories
// option and the Scan button. Creates its controls on the Step 1 page and its
// status line on the Step 1 status strip; its dialogs open over `dialogParent`.
class Step1Area : public QObject {
    Q_OBJECT
public:
    Step1Area(const Session& session, QWidget* page, QWidget* status, QWidget* dialogParent);
    ~Step1Area() override;

    // Load steps: setLogPath and the settings file's path, LoadSettings,
    // LoadSubFolderOption, RemoveListBorders.
    void loadSettings();
    void RemoveListBorders();

    // What the scan takes from Step 1.
    QStringList searchFolderRows() const;  // lstFolders, in list order
    QStringList excludeFolderRows() const; // lstFoldersEx, in list order
    QString includeFormatsCaption() const; // lblIncludeFormats
    // Copies the settings dialog's controls into the session's settings.
    void ApplySettings();
    // "&Settings..." of the main menu.
    void openSettingsDialog();

    // The folder lists' commands.
    void AddSearchFolder();
    void AddExcludeFolder();
    void RemoveSelectedSearchFolders();
    void RemoveSelectedExcludeFolders();
    void addTypedFolder();
    // The photo formats dialog, opened by either format button.
    void openFormatsDialog();
    // Click of imgCheckSubFolders or lblSubFolder.
    void toggleSubFolders();
    // "Protect this folder" / "Unprotect this folder" on a row of the search list.
    void toggleProtectedFolder(int row);

    // Loads the settings from settings.ini in this folder instead of the
    // program's data folder; for tests. Call before loadSettings().
    void useDataFolder(const QString& folder);
    SettingsStore& settingsStore() { return store(); }
    SettingsDialog* settingsDialog() const { return m_settingsDialog; }

signals:
    // imgScan was clicked.
    void scanClicked();
    // A folder was protected or unprotected (already stored).
    void protectedFoldersChanged();
    // Restoring the sub-directories option forgets the highlighted button.
    void hoverKeyResetRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls(QWidget* page);
    void buildStatus(QWidget* status);
    QGroupBox* buildFolderFrame(bool exclude, QWidget* page);
    void LoadSettings();
    void LoadSubFolderOption();
    void ensureSettingsDialog();
    SettingsStore& store();
    void addFolder(FolderList& list, QListWidget* view);
    void removeSelected(FolderList& list, QListWidget* view);
    void clearList(FolderList& list, QListWidget* view);
    void setFormatCaptions(const QString& include, const QString& exclude);
    // The padlock beside each protected row of the search list.
    void showProtectedFolders();
    // Before the search list's menu opens: the row it acts on and the protect entry's caption.
    void prepareFolderMenu(const QPoint& viewportPos);

    Session m_session;
    QWidget* m_dialogParent;
    QString m_dataFolder;
    std::unique_ptr<SettingsStore> m_store;
    SettingsDialog* m_settingsDialog = nullptr;
    FolderList m_searchFolders{FolderList::Kind::Search};
    FolderList m_excludeFolders{FolderList::Kind::Exclude};

    PictureButton* m_imgSelectFolder = nullptr;
    QLineEdit* m_txtFolderPatch = nullptr;
    PictureButton* m_picAddFolderSmall = nullptr;
    PictureButton* m_picRemoveFolderSmall = nullptr;
    QListWidget* m_lstFolders = nullptr;
    QListWidget* m_lstFoldersEx = nullptr;
    QMenu* m_mnuFolders = nullptr;
    QMenu* m_mnuExcludeFolders = nullptr;
    QAction* m_mnuProtectFolder = nullptr;
    int m_menuRow = -1; // the search list row the menu acts on
    PictureButton* m_imgCheckSubFolders = nullptr;
    QLabel* m_lblSubFolder = nullptr;
    QLabel* m_lblIncludeFormats = nullptr;
    QLabel* m_lblExcludeFormats = nullptr;
    PictureButton* m_imgScan = nullptr;
};
