/*
 * Builds the rename dialog: a caption, a file-name box filled with the old name, a bold
 * confirmation line and Yes/No picture buttons, each placed in twips. The box is a FileNameEdit,
 * which swallows any key whose text holds a character that IsRenameKeyAllowed refuses. Yes passes
 * the old and the typed name to FileCommands::renameYes and keeps the dialog open only when that
 * reports Unchanged; No rejects.
 */
#include "ui/RenameDialog.h"

#include "fileops/FileCommands.h"
#include "ui/FixedDialog.h"
#include "ui/PictureButton.h"
#include "ui/Twips.h"

#include <QKeyEvent>
#include <QLabel>

// Every character the key produces is checked, and a single refused one ignores the whole key
// press, so the line edit never inserts any of it. Keys whose text is empty, such as arrows, skip
// the loop and reach the base class.
void FileNameEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    for (const QChar c : text) {
        if (!IsRenameKeyAllowed(c)) {
            event->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

RenameDialog::RenameDialog(FileCommands& commands, const QString& strOldName, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), m_commands(commands), m_strOldName(strOldName) {
    SetUpFixedDialog(*this, QStringLiteral("frmRename"), QStringLiteral("Rename Selected File"),
                     6510, 1935, true);

    auto* lblNewfilename = new QLabel(QStringLiteral("Rename as:"), this);
    lblNewfilename->setObjectName(QStringLiteral("lblNewfilename"));
    PlaceTwips(lblNewfilename, 120, 240, 1215, 255);

    m_txtFilename = new FileNameEdit(this);
    m_txtFilename->setObjectName(QStringLiteral("txtFilename"));
    // The box holds at most 150 characters, so setText below cuts a longer old name to that
    // length.
    m_txtFilename->setMaxLength(150);
    QPalette boxPal = m_txtFilename->palette();
    boxPal.setColor(QPalette::Base, QColor(0xE4, 0xF1, 0xF8));
    m_txtFilename->setPalette(boxPal);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(9.75);
    m_txtFilename->setFont(font);
    m_txtFilename->setText(strOldName);
    PlaceTwips(m_txtFilename, 1440, 120, 4935, 495);

    auto* sure =
        new QLabel(QStringLiteral("Are you sure you want to rename the selected file?"), this);
    sure->setObjectName(QStringLiteral("lblAreyousure"));
    sure->setAlignment(Qt::AlignCenter);
    QFont bold = sure->font();
    bold.setBold(true);
    sure->setFont(bold);
    PlaceTwips(sure, 0, 840, 6490, 255);

    auto* imgYes =
        new PictureButton(QStringLiteral("imgYes"), QStringLiteral("imgYesNormal"), this);
    imgYes->setToolTipText(QStringLiteral("Yes"));
    PlaceTwips(imgYes, 1215, 1200, 1755, 555);
    auto* imgNo = new PictureButton(QStringLiteral("imgNo"), QStringLiteral("imgNoNormal"), this);
    imgNo->setToolTipText(QStringLiteral("No"));
    PlaceTwips(imgNo, 3525, 1200, 1755, 555);

    connect(imgYes, &PictureButton::clicked, this, &RenameDialog::yes);
    connect(imgNo, &PictureButton::clicked, this, &RenameDialog::reject);
}

// When renameYes answers Unchanged, the dialog stays open so the name can be edited again. Any
// other result closes it through accept, so the caller sees an accepted dialog.
void RenameDialog::yes() {
    if (m_commands.renameYes(m_strOldName, m_txtFilename->text()) ==
        FileCommands::RenameResult::Unchanged)
        return;
    accept();
}
