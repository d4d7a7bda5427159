#pragma once

#include <QDialog>
#include <QLineEdit>

class FileCommands;

// txtFilename: drops typed characters that a file name cannot hold. Pasted
// text is not filtered here; the rename refuses unsafe names itself.
class FileNameEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Edits the focused file's name without its extension.
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    RenameDialog(FileCommands& commands, const QString& strOldName, QWidget* parent = nullptr);

    QString strOldName() const { return m_strOldName; }
    QLineEdit* txtFilename() const { return m_txtFilename; }
    // Yes: validates and renames; closes unless the name is unchanged.
    void yes();

private:
    FileCommands& m_commands;
    QString m_strOldName;
    FileNameEdit* m_txtFilename = nullptr;
};
