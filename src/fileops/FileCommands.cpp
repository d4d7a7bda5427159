/*
 * Carries out the Step 3 file commands on the rows of the results model: recycle, delete, restore,
 * copy, move, rename and open folder. Each command first checks the rows and the protection rules.
 * Commands that take files from their place then build a RemovalGuard, so that a group still keeps
 * a copy of each file. The per-row loops run inside a BusyScope and yield after each row so that
 * the user can stop them. Rows that were handled become managed, and the outcome is reported
 * through the prompts. Each recycle batch is remembered in m_lastTrashed so that
 * RestoreLastDeletedFiles can send it back.
 */
#include "fileops/FileCommands.h"

#include "core/PathHelpers.h"
#include "core/UserPrompts.h"
#include "core/Yield.h"
#include "fileops/RemovalGuard.h"
#include "fileops/ShellOperations.h"
#include "results/ResultsModel.h"
#include "results/Step3Display.h"
#include "settings/CleanupRules.h"

#include <QDesktopServices>

namespace {

const QString kDeleteFailed = QStringLiteral(
    "Unable to delete the selected file. Please make sure the file is not write protected!");
const QString kProtectedFile =
    QStringLiteral("This file is in a protected folder and cannot be changed.");
const QString kRenameFailed = QStringLiteral("Failed to rename file. Please make sure the file is "
                                             "exists or you have the necessary permission!");

// Removes leading and trailing blanks only (not tabs or line breaks).
QString trimBlanks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    // Example: "  ab " gives begin 2 and end 4, so mid(2, 2) is "ab"; an all-blank string ends
    // with begin equal to end and returns an empty string.
    while (begin < end && s.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

// Puts the grid back and hides the progress indicators however the loop ends.
class BusyScope {
public:
    // Resets the bar to 0 before setting its maximum and showing the busy picture, so no value
    // from an earlier command shows through.
    BusyScope(Step3Display& display, Step3Display::BusyPicture picture, qint64 maximum)
        : m_display(display), m_maximum(maximum) {
        m_display.setProgressValue(0);
        m_display.setProgressMaximum(maximum);
        m_display.showBusy(picture);
    }
    // Runs on break, return or exception alike: the bar is filled to its maximum and the busy
    // state is hidden before any message box appears.
    ~BusyScope() {
        m_display.setProgressValue(double(m_maximum));
        m_display.hideBusy();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Step3Display& m_display;
    qint64 m_maximum;
};

// Some network and foreign file systems refuse to set a file's times; the copy is kept.
QString timesNotKeptMessage(int count) {
    // Only called with a positive count; a count of 3 gives "The modification time of 3 files
    // could not be kept."
    return count == 1
               ? QStringLiteral("The modification time of 1 file could not be kept.")
               : QStringLiteral("The modification time of %1 files could not be kept.").arg(count);
}

} // namespace

bool IsRenameKeyAllowed(QChar c) {
    switch (c.unicode()) {
    case 92:  // backslash
    case 47:  // slash
    case 58:  // colon
    case 63:  // question mark
    case 42:  // asterisk
    case 34:  // double quote
    case 60:  // less-than
    case 62:  // greater-than
    case 124: // vertical bar
        return false;
    default:
        // Every other character passes the key filter, dots included; IsSafeNewName turns down "."
        // and ".." on their own.
        return true;
    }
}

bool IsSafeNewName(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both slash kinds are refused explicitly, as well as whatever IsSeparator accepts and the
    // null character. An empty name passes, but renameYes turns down blank input before this
    // point.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || IsSeparator(c) || c.isNull())
            return false;
    }
    return true;
}

// m_openUrl hands folders to the desktop's file manager until setFolderOpener replaces it.
FileCommands::FileCommands(ResultsModel& model, Step3Display& display, CommandGate& gate,
                           UserPrompts& prompts, Yield& yield)
    : m_model(model), m_display(display), m_gate(gate), m_prompts(prompts), m_yield(yield),
      m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

int FileCommands::GetSelectedCount() const {
    return m_model.selectedCount();
}

int FileCommands::CountCheckedRows() {
    int n = 0;
    for (int i = 0; i < m_model.count(); ++i) {
        if (m_model.isChecked(i))
            ++n;
        // Yields on every row, even unchecked ones, so a long list keeps events running while the
        // rows are counted.
        m_yield();
    }
    return n;
}

void FileCommands::ShowStep3Summary() {
    // Does nothing until setSummaryCallback has been called.
    if (m_showStep3Summary)
        m_showStep3Summary();
}

bool FileCommands::canDeleteFocusedFile() const {
    const int row = m_model.focusedRow();
    // False on an empty model, or when the focused row is negative or past the end.
    return m_model.count() > 0 && row >= 0 && row < m_model.count();
}

bool FileCommands::canDeleteSelectedFiles() {
    // An empty model refuses silently; a model with rows but nothing selected tells the user why.
    if (m_model.count() == 0)
        return false;
    if (GetSelectedCount() == 0) {
        m_prompts.information(QStringLiteral("Please select files to be deleted!"));
        return false;
    }
    return true;
}

const CleanupRules& FileCommands::rules() const {
    // Used while no rules have been set. The pointer is not owned, so the rules that were set must
    // outlive this object or be reset.
    static const CleanupRules defaults;
    return m_rules ? *m_rules : defaults;
}

std::vector<int> FileCommands::unlockedSelectedRows() const {
    std::vector<int> rows;
    // Rows are pushed in ascending grid order, which RemovalGuard's fetching ahead relies on.
    for (int i = 0; i < m_model.count(); ++i) {
        // The lock is looked up again: a folder may have been protected since the list was built.
        if (m_model.isSelected(i) && !m_model.isLocked(i) &&
            !rules().isProtectedFile(m_model.fullPath(i)))
            rows.push_back(i);
    }
    return rows;
}

bool FileCommands::mayRemove(RemovalGuard& guard, int row) {
    // A row the guard kept, or one never in its list, is refused without reading any file.
    if (!guard.isRemoving(row))
        return false;
    return guard.mayRemove(row, [this, row](qint64 done, qint64 total) {
        // The row's slot fills with the bytes read: at row 4 with 25 of 100 bytes done, the value
        // is 4.25.
        m_display.setProgressValue(double(row) + (total > 0 ? double(done) / double(total) : 0));
    });
}

void FileCommands::reportKept(const RemovalGuard& guard) {
    if (guard.keptCount() > 0)
        m_prompts.information(KeptFilesMessage(guard.keptCount()));
}

void FileCommands::RecycleFocusedFile() {
    focusedFileOperation(Operation::Recycle);
}

void FileCommands::DeleteFocusedFile() {
    focusedFileOperation(Operation::Delete);
}

void FileCommands::focusedFileOperation(Operation op) {
    if (!canDeleteFocusedFile())
        return;
    const int row = m_model.focusedRow();
    const QString path = m_model.fullPath(row);
    // Checks the lock before the guard, so a protected file shows its message and nothing is read.
    if (m_model.isLocked(row) || rules().isProtectedFile(path)) {
        m_prompts.information(kProtectedFile);
        return;
    }
    // A managed row's file has already gone from its place: nothing to guard.
    if (!m_model.isManaged(row)) {
        // With just this row, the guard keeps it when it is its group's only unmanaged member;
        // isRemoving is then false and reportKept says so.
        RemovalGuard guard(m_model, {row}, rules().confirmCopies, m_yield);
        bool allowed = guard.isRemoving(row);
        // Without confirmation, mayRemove would return true anyway, so the busy display is
        // skipped.
        if (allowed && rules().confirmCopies) {
            // Reading the copies can take a while: the delete's own progress shows it.
            BusyScope busy(m_display, Step3Display::BusyPicture::DeletingFiles, 1);
            allowed = mayRemove(guard, row);
        }
        reportKept(guard);
        if (!allowed)
            return;
    }
    std::vector<TrashedFile> trashed;
    if (!removeFile(op, path, trashed)) {
        m_prompts.information(kDeleteFailed);
        return;
    }
    // A permanent delete leaves the trash record alone, so the previous recycle batch stays
    // restorable; a recycled file replaces that batch.
    if (!trashed.empty())
        m_lastTrashed = std::move(trashed);
    // Only this row is redrawn; the model is not repopulated.
    m_model.setManaged(row);
    m_model.rowChanged(row);
    m_prompts.information(op == Operation::Recycle
                              ? QStringLiteral("File successfully sent to recycle bin!")
                              : QStringLiteral("File successfully deleted!"));
}

void FileCommands::RecycleCheckedFiles() {
    checkedFilesOperation(Operation::Recycle);
}

void FileCommands::DeleteCheckedFiles() {
    checkedFilesOperation(Operation::Delete);
}

bool FileCommands::removeFile(Operation op, const QString& path,
                              std::vector<TrashedFile>& trashed) {
    // A permanent delete records nothing; a recycle records the original path next to its trash
    // path for a later restore.
    if (op == Operation::Delete)
        return DeleteFilePermanently(path);
    QString pathInTrash;
    if (!RecycleFile(path, &pathInTrash))
        return false;
    trashed.push_back({path, pathInTrash});
    return true;
}

void FileCommands::checkedFilesOperation(Operation op) {
    bool handled = false;
    // Selected rows that are locked or protected are left out of the guard's list. mayRemove then
    // refuses them, and they are skipped without a message.
    RemovalGuard guard(m_model, unlockedSelectedRows(), rules().confirmCopies, m_yield);
    std::vector<TrashedFile> trashed;
    {
        // Scoped to the loop so that the progress display is gone before the messages below
        // appear.
        BusyScope busy(m_display, Step3Display::BusyPicture::DeletingFiles, CountCheckedRows());
        for (int i = 0; i < m_model.count(); ++i) {
            if (m_model.isSelected(i)) {
                m_display.setProgressValue(i);
                if (mayRemove(guard, i)) {
                    if (removeFile(op, m_model.fullPath(i), trashed)) {
                        m_model.setManaged(i);
                        handled = true;
                    } else {
                        // The failed row stays in place, so later rows of its group may count it
                        // as their kept copy.
                        guard.removalFailed(i);
                    }
                }
            }
            m_yield();
            // Stopping ends the loop at once; rows not reached keep their state.
            if (m_yield.stopRequested())
                break;
        }
    }
    reportKept(guard);
    if (!trashed.empty())
        m_lastTrashed = std::move(trashed);
    if (handled)
        m_prompts.information(QStringLiteral("File successfully deleted!"));
    // Rebuilds the list so that the managed rows show their new state.
    m_model.populate();
}

void FileCommands::RestoreLastDeletedFiles() {
    if (m_lastTrashed.empty())
        return;
    // Commands stay disabled while the loop yields, so no other command can change m_lastTrashed
    // during the restore.
    m_gate.DisableCommands();
    int restored = 0;
    QStringList notRestored;
    std::vector<TrashedFile> stillInTrash;
    {
        BusyScope busy(m_display, Step3Display::BusyPicture::MovingFiles,
                       qint64(m_lastTrashed.size()));
        for (size_t i = 0; i < m_lastTrashed.size(); ++i) {
            const TrashedFile& file = m_lastTrashed[i];
            // After a stop the loop goes on without trying the remaining files, so that each of
            // them is still collected as restorable.
            if (m_yield.stopRequested()) {
                stillInTrash.push_back(file); // not tried: still restorable
                continue;
            }
            m_display.setProgressValue(double(i));
            // InTheWay and Failed keep the entry for a later attempt; NotInTrash drops it, since
            // nothing is left to restore.
            switch (RestoreFromTrash(file.pathInTrash, file.path)) {
            case RestoreResult::Restored:
                ++restored;
                markRestored(file.path);
                break;
            case RestoreResult::InTheWay:
                notRestored << file.path + QStringLiteral(" (another file has its name)");
                stillInTrash.push_back(file);
                break;
            case RestoreResult::NotInTrash:
                notRestored << file.path + QStringLiteral(" (no longer in the trash)");
                break;
            case RestoreResult::Failed:
                notRestored << file.path + QStringLiteral(" (could not be written)");
                stillInTrash.push_back(file);
                break;
            }
            m_yield();
        }
    }
    // A second restore retries only the files that are still in the trash.
    m_lastTrashed = std::move(stillInTrash);
    m_model.populate();
    // With 0 restored, the message reads "0 files were restored."
    QString message = restored == 1 ? QStringLiteral("1 file was restored.")
                                    : QStringLiteral("%1 files were restored.").arg(restored);
    if (!notRestored.isEmpty())
        message += QStringLiteral("\nThese files could not be restored:\n") +
                   notRestored.join(QLatin1Char('\n'));
    m_prompts.information(message);
    m_gate.EnableCommands();
    ShowStep3Summary();
}

void FileCommands::markRestored(const QString& path) {
    for (int i = 0; i < m_model.count(); ++i) {
        // Every managed row with this path becomes unmanaged again, not only the first one found.
        if (m_model.isManaged(i) && m_model.fullPath(i) == path)
            m_model.setManaged(i, false);
    }
}

void FileCommands::CopySelectedFiles() {
    copyOrMoveSelected(false);
}

void FileCommands::MoveSelectedFiles() {
    copyOrMoveSelected(true);
}

bool FileCommands::copyOrMoveSelected(bool move) {
    // Returns false only when no command ran; a cancelled picker still returns true.
    if (m_model.count() == 0)
        return false;
    if (GetSelectedCount() == 0) {
        m_prompts.information(move ? QStringLiteral("Please select files to be moved!")
                                   : QStringLiteral("Please select files to be copied!"));
        return false;
    }
    m_gate.DisableCommands();
    // Whatever throws in the picker or the loop, the gate is re-enabled and the summary is
    // rewritten below.
    try {
        // PickCopyTarget / PickMoveTarget
        const QString picked = m_prompts.pickFolder(QStringLiteral("Select folder"));
        // An empty result means the picker was cancelled. The loop appends file names directly, so
        // the folder passed on must end in a separator.
        if (!picked.isEmpty())
            copyOrMoveCheckedFilesTo(NormaliseFolderPath(picked), move);
    } catch (...) {
        // An unexpected error ends the command silently; BusyScope has put the grid back.
    }
    m_gate.EnableCommands();
    ShowStep3Summary();
    return true;
}

void FileCommands::CopyCheckedFilesTo(const QString& folder) {
    copyOrMoveCheckedFilesTo(folder, false);
}

void FileCommands::MoveCheckedFilesTo(const QString& folder) {
    copyOrMoveCheckedFilesTo(folder, true);
}

void FileCommands::copyOrMoveCheckedFilesTo(const QString& folder, bool move) {
    bool handled = false;
    bool sourceKept = false; // a moved file was copied but its source could not be removed
    int timesNotKept = 0;    // copies whose file system refused the modification time
    // A copy leaves every file in place; a move takes them, as a delete does.
    RemovalGuard guard(m_model, move ? unlockedSelectedRows() : std::vector<int>{},
                       rules().confirmCopies, m_yield);
    {
        BusyScope busy(m_display,
                       move ? Step3Display::BusyPicture::MovingFiles
                            : Step3Display::BusyPicture::Copying,
                       GetSelectedCount());
        for (int i = 0; i < m_model.count(); ++i) {
            // For a move, the guard's verdict comes first and may compare file contents before
            // anything is moved.
            if (m_model.isSelected(i) && (!move || mayRemove(guard, i))) {
                m_display.setProgressValue(i);
                const QString source = m_model.fullPath(i);
                // Finding a free name yields, so a stop is checked before any file is touched.
                const QString target = UniqueTargetName(folder + GetFileName(source), m_yield);
                if (m_yield.stopRequested())
                    break;
                // No free name among the counters: the file is skipped.
                CopyNotes notes;
                bool copied = false;
                if (!target.isEmpty()) {
                    if (move) {
                        const MoveResult result = ShellMoveFile(source, target, &notes);
                        // Everything except Failed leaves a copy at the target, so the row counts
                        // as handled.
                        copied = result != MoveResult::Failed;
                        if (result == MoveResult::SourceKept)
                            sourceKept = true;
                        // A source that did not leave its place still counts as a kept copy for
                        // the later rows of its group.
                        if (result != MoveResult::Moved)
                            guard.removalFailed(i);
                    } else {
                        copied = ShellCopyFile(source, target, &notes);
                    }
                }
                if (copied) {
                    // Only files that were actually copied can miss their modification time.
                    if (!notes.modificationTimeKept)
                        ++timesNotKept;
                    m_model.setManaged(i);
                    handled = true;
                }
            }
            m_yield();
            if (m_yield.stopRequested())
                break;
        }
    }
    reportKept(guard);
    if (handled) {
        QString message;
        // The move message turns into a warning once any single move kept its source.
        if (!move)
            message = QStringLiteral("Files successfully copied!");
        else if (!sourceKept)
            message = QStringLiteral("Files successfully moved!");
        else
            message = QStringLiteral(
                "Some files were copied but could not be removed from their original folder.");
        if (timesNotKept > 0)
            message += QLatin1Char('\n') + timesNotKeptMessage(timesNotKept);
        m_prompts.information(message);
    }
    m_model.populate();
}

QString FileCommands::renameOldName() const {
    const int row = m_model.focusedRow();
    if (m_model.count() == 0 || row < 0 || row >= m_model.count())
        return {};
    // Only the row's name is used here; the extension is added back by renameYes.
    const QString name = GetBaseName(m_model.fileName(row));
    // A name is never null, so that an empty base name still opens the dialog.
    return name.isNull() ? QString(QLatin1String("")) : name;
}

FileCommands::RenameResult FileCommands::renameYes(const QString& strOldName,
                                                   const QString& typed) {
    const QString trimmed = trimBlanks(typed);
    // The trimmed input is compared: with old name "a", typing " a " keeps the dialog open as
    // Unchanged.
    if (trimmed == strOldName) {
        m_prompts.information(QStringLiteral("Please enter a new file name!"));
        return RenameResult::Unchanged;
    }
    if (trimmed.isEmpty())
        return RenameResult::Blank;
    const int row = m_model.focusedRow();
    if (row < 0 || row >= m_model.count())
        return RenameResult::Blank;

    // The name as typed, untrimmed; a separator, "." or ".." would take the
    // file out of its folder, so such a name fails like any refused rename.
    const QString fullPath = m_model.fullPath(row);
    if (m_model.isLocked(row) || rules().isProtectedFile(fullPath)) {
        m_prompts.information(kProtectedFile);
        return RenameResult::Failed;
    }
    // The untrimmed input is joined to the folder, and the old extension, as GetExtension returns
    // it, is added back, so only the base name changes.
    const QString newPath = GetFolderPath(fullPath) + typed + GetExtension(m_model.fileName(row));
    // An unsafe name never reaches ShellRenameFile and gets the same message as a refused rename.
    if (!IsSafeNewName(typed) || !ShellRenameFile(fullPath, newPath)) {
        m_prompts.information(kRenameFailed);
        return RenameResult::Failed;
    }
    // The row is marked managed before the model is repopulated, and the result closes the dialog.
    m_model.setManaged(row);
    m_prompts.information(QStringLiteral("File successfully renamed!"));
    m_model.populate();
    return RenameResult::Renamed;
}

bool FileCommands::OpenContainingFolder() {
    const int row = m_model.focusedRow();
    if (m_model.count() == 0 || row < 0 || row >= m_model.count())
        return false;
    // The folder must still exist. Success here means the folder was handed to the opener,
    // whatever the opener itself returns.
    const QString folder = m_model.folderPath(row);
    if (!FileExists(folder))
        return false;
    m_openUrl(QUrl::fromLocalFile(folder));
    return true;
}
