/*
 * Builds a fixed-size white dialog from picture buttons and labels placed in twips, in which the
 * user chooses between the recycle bin and permanent deletion and then confirms. m_strDeleteMode
 * starts as "recycle" and is switched only by selectRecycle and selectDelete, which also swap the
 * two option marks and reshape the question label. Yes and No show their "Click" pictures when the
 * mouse moves over them, and a mouse move over the dialog itself puts the normal pictures back.
 * yes() runs the FileCommands call picked by m_intAction and the mode, then accepts.
 */
#include "ui/DeleteDialog.h"

#include "fileops/FileCommands.h"
#include "ui/FixedDialog.h"
#include "ui/PictureButton.h"
#include "ui/Twips.h"

#include <QLabel>

namespace {

const QString kAreYouSure = QStringLiteral("Are you sure you want to delete the selected files?");
// Only the trash can give files back: the permanent choice says so before Yes.
const QString kCannotBeUndone = QStringLiteral(" Deleting them permanently cannot be undone.");

} // namespace

// The recycle mark is created selected and the permanent one empty, which matches the "recycle"
// mode the member starts with, so no select call is needed here.
DeleteDialog::DeleteDialog(FileCommands& commands, int intAction, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), m_commands(commands), m_intAction(intAction) {
    SetUpFixedDialog(*this, QStringLiteral("frmDelete"), QStringLiteral("Delete Duplicate Files"),
                     6960, 4320, true);
    // Without tracking, the dialog would get move events only while a button is held, and the Yes
    // and No pictures would stay in their "Click" state.
    setMouseTracking(true);

    // Makes a button named `name` that first shows `pictureName`; the two differ for the small
    // option marks, whose picture changes with the choice while the name stays.
    auto picture = [this](const char* name, const char* pictureName, const char* tip, double l,
                          double t, double w, double h) {
        auto* b =
            new PictureButton(QString::fromLatin1(name), QString::fromLatin1(pictureName), this);
        b->setToolTipText(QString::fromLatin1(tip));
        PlaceTwips(b, l, t, w, h);
        return b;
    };
    auto* imgRecycle =
        picture("imgRecycle", "imgRecycle", "Move to Recycle Bin", 1000, 240, 1410, 1845);
    auto* imgDelete =
        picture("imgDelete", "imgDelete", "Delete Files Permanently", 4500, 320, 1635, 1695);
    // Each choice has a large picture and a small mark; both are connected to the same select slot
    // below, so a click on either changes the mode.
    m_imgRecycleBin =
        picture("imgRecycleBin", "imgOptionSelected", "Move to Recycle Bin", 1610, 2160, 240, 225);
    m_imgDeletePermanently = picture("imgDeletePermanently", "imgOptionEmpty",
                                     "Delete Files Permanently", 5100, 2160, 240, 225);

    auto label = [this](const char* name, const QString& text, double l, double t, double w,
                        double h) {
        auto* lbl = new QLabel(text, this);
        lbl->setObjectName(QString::fromLatin1(name));
        lbl->setAlignment(Qt::AlignCenter);
        PlaceTwips(lbl, l, t, w, h);
        return lbl;
    };
    label("lblRecycle", QStringLiteral("Move to Recycle Bin"), 520, 2520, 2415, 255);
    label("lblDelete", QStringLiteral("Delete Files Permanently"), 4000, 2520, 2415, 255)
        ->setToolTip(QStringLiteral("Delete Files Permanently"));
    // Kept in a member because both select slots rewrite its text and move it.
    QLabel* sure = label("lblAreyousure", kAreYouSure, 0, 3000, 6975, 255);
    m_lblAreyousure = sure;
    QFont bold = sure->font();
    bold.setBold(true);
    sure->setFont(bold);

    m_imgYes = picture("imgYes", "imgYesNormal", "Yes", 1450, 3480, 1755, 555);
    m_imgNo = picture("imgNo", "imgNoNormal", "No", 3760, 3480, 1755, 555);

    connect(imgRecycle, &PictureButton::clicked, this, &DeleteDialog::selectRecycle);
    connect(m_imgRecycleBin, &PictureButton::clicked, this, &DeleteDialog::selectRecycle);
    connect(imgDelete, &PictureButton::clicked, this, &DeleteDialog::selectDelete);
    connect(m_imgDeletePermanently, &PictureButton::clicked, this, &DeleteDialog::selectDelete);
    connect(m_imgYes, &PictureButton::mouseMoved, this,
            [this] { m_imgYes->setPicture(QStringLiteral("imgYesClick")); });
    connect(m_imgNo, &PictureButton::mouseMoved, this,
            [this] { m_imgNo->setPicture(QStringLiteral("imgNoClick")); });
    connect(m_imgYes, &PictureButton::clicked, this, &DeleteDialog::yes);
    // No only rejects: nothing is deleted or recycled.
    connect(m_imgNo, &PictureButton::clicked, this, &DeleteDialog::reject);
}

void DeleteDialog::selectRecycle() {
    m_strDeleteMode = QStringLiteral("recycle");
    m_imgRecycleBin->setPicture(QStringLiteral("imgOptionSelected"));
    m_imgDeletePermanently->setPicture(QStringLiteral("imgOptionEmpty"));
    m_lblAreyousure->setWordWrap(false);
    m_lblAreyousure->setText(kAreYouSure);
    // Puts back the one-line box at top 3000, height 255, undoing the taller box selectDelete
    // sets.
    PlaceTwips(m_lblAreyousure, 0, 3000, 6975, 255);
}

void DeleteDialog::selectDelete() {
    m_strDeleteMode = QStringLiteral("delete");
    m_imgRecycleBin->setPicture(QStringLiteral("imgOptionEmpty"));
    m_imgDeletePermanently->setPicture(QStringLiteral("imgOptionSelected"));
    // Two lines between the choices and Yes / No.
    m_lblAreyousure->setWordWrap(true);
    m_lblAreyousure->setText(kAreYouSure + kCannotBeUndone);
    // Top 2820 with height 600 ends at 3420 twips, just above Yes and No at 3480, so the two
    // wrapped lines fit between the choices and the buttons.
    PlaceTwips(m_lblAreyousure, 0, 2820, 6975, 600);
}

void DeleteDialog::ResetYesNoImages() {
    m_imgYes->setPicture(QStringLiteral("imgYesNormal"));
    m_imgNo->setPicture(QStringLiteral("imgNoNormal"));
}

void DeleteDialog::mouseMoveEvent(QMouseEvent* event) {
    // Any move over the dialog's own area resets both pictures, so whichever button was hovered
    // last loses its "Click" picture.
    ResetYesNoImages();
    QDialog::mouseMoveEvent(event);
}

void DeleteDialog::yes() {
    // Hidden first so the dialog is off screen while the file command runs.
    hide();
    const bool recycle = m_strDeleteMode == QLatin1String("recycle");
    // 1 works on the focused file and 2 on the checked files; with any other value no command runs
    // but the dialog is still accepted.
    if (m_intAction == 1) {
        if (recycle)
            m_commands.RecycleFocusedFile();
        else
            m_commands.DeleteFocusedFile();
    } else if (m_intAction == 2) {
        if (recycle)
            m_commands.RecycleCheckedFiles();
        else
            m_commands.DeleteCheckedFiles();
    }
    accept();
}
