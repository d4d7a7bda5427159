#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

class CommandGate;
class RemovalGuard;
struct CleanupRules;
class ResultsModel;
class Step3Display;
class UserPrompts;
class Yield;

// The Step 3 commands that change files: delete, recycle, copy, move, rename
// and open folder, on the rows of the results model. Widget-free: the
// dialogs only collect the user's choice and call in here.
class FileCommands {
public:
    FileCommands(ResultsModel& model, Step3Display& display, CommandGate& gate,
                 UserPrompts& prompts, Yield& yield);

    // Rewrites the status line at the end of a command (ShowStep3Summary).
    void setSummaryCallback(std::function<void()> showStep3Summary) {
        m_showStep3Summary = std::move(showStep3Summary);
    }
    // Protected folders and the confirmation of identical copies; the
    // defaults (confirming, nothing protected) until the window sets its own.
    void setCleanupRules(const CleanupRules* rules) { m_rules = rules; }
    // Opens a folder in the file manager; QDesktopServices::openUrl by default.
    void setFolderOpener(std::function<bool(const QUrl&)> open) { m_openUrl = std::move(open); }

    // Checked and unmanaged rows.
    int GetSelectedCount() const;
    // Rows whose check mark is set, managed or not; yields after each row.
    int CountCheckedRows();
    void ShowStep3Summary();

    // Delete this file: true when the dialog may open (rows and a focused row).
    bool canDeleteFocusedFile() const;
    // Delete Selected Files: true when the dialog may open; says why not otherwise.
    bool canDeleteSelectedFiles();

    // The four operations of the delete dialog.
    void RecycleFocusedFile();
    void DeleteFocusedFile();
    void RecycleCheckedFiles();
    void DeleteCheckedFiles();

    // Restore Last Deleted Files: the files that the last recycle sent to the
    // trash go back to their paths and their rows become unmanaged again. Files
    // that could not come back but are still in the trash stay restorable.
    bool canRestoreLastDeleted() const { return !m_lastTrashed.empty(); }
    void RestoreLastDeletedFiles();

    // Copy / Move Selected Files to Folder: checks, picker, loop, summary.
    void CopySelectedFiles();
    void MoveSelectedFiles();
    // The per-file loops; folder ends in a separator.
    void CopyCheckedFilesTo(const QString& folder);
    void MoveCheckedFilesTo(const QString& folder);

    // Rename this file: the focused file's name without extension, or a null
    // string when there is no row to rename.
    QString renameOldName() const;
    enum class RenameResult { Unchanged, Blank, Renamed, Failed };
    // The Yes of the rename dialog. Unchanged keeps the dialog open; every
    // other result closes it.
    RenameResult renameYes(const QString& strOldName, const QString& typed);

    // Open the Folder Containing this file. True when a folder was handed to the opener.
    bool OpenContainingFolder();

private:
    enum class Operation { Recycle, Delete };
    struct TrashedFile {
        QString path;
        QString pathInTrash;
    };
    bool removeFile(Operation op, const QString& path, std::vector<TrashedFile>& trashed);
    void markRestored(const QString& path);
    void focusedFileOperation(Operation op);
    void checkedFilesOperation(Operation op);
    bool copyOrMoveSelected(bool move);
    void copyOrMoveCheckedFilesTo(const QString& folder, bool move);
    const CleanupRules& rules() const;
    // The rows a command means to take from their place, protected ones left out.
    std::vector<int> unlockedSelectedRows() const;
    // The guard's verdict on one row, the row's progress moving with the bytes read.
    bool mayRemove(RemovalGuard& guard, int row);
    // Says how many files the guard kept, if any.
    void reportKept(const RemovalGuard& guard);

    ResultsModel& m_model;
    Step3Display& m_display;
    CommandGate& m_gate;
    UserPrompts& m_prompts;
    Yield& m_yield;
    std::function<void()> m_showStep3Summary;
    std::function<bool(const QUrl&)> m_openUrl;
    const CleanupRules* m_rules = nullptr;
    std::vector<TrashedFile> m_lastTrashed; // the last batch sent to the trash
};

// The rename box's key filter: false for the characters a file name cannot
// hold on Windows (\ / : ? * " < > |).
bool IsRenameKeyAllowed(QChar c);
// A typed or pasted new name that keeps the file in its folder: no separator,
// not "." or "..".
bool IsSafeNewName(const QString& name);
