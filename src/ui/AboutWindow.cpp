/*
 * Builds the fixed-size about dialog. SetUpFixedDialog sizes and titles it, a label stretched over
 * the whole client area shows the about artwork, and a transparent PictureButton, placed over the
 * address printed on the artwork, opens the product page when clicked.
 */
#include "ui/AboutWindow.h"

#include "core/Links.h"
#include "ui/FixedDialog.h"
#include "ui/PictureButton.h"
#include "ui/PictureStore.h"
#include "ui/Twips.h"

#include <QLabel>

AboutWindow::AboutWindow(QWidget* owner) : QDialog(owner, kFixedDialogFlags) {
    SetUpFixedDialog(*this, QStringLiteral("frmAbout"), QStringLiteral("About Quorvane"), 6000,
                     3825, false);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgAbout"));
    // Taken after SetUpFixedDialog, so rect() is already the dialog's final size and the artwork
    // covers all of it.
    picture->setGeometry(rect());
    picture->setScaledContents(true);
    // Asks for at least a 2x picture, so the stretched artwork stays sharp on low-density screens
    // too.
    picture->setPixmap(
        PictureStore::picture(QStringLiteral("about"), qMax<qreal>(2.0, devicePixelRatioF())));
    // The picture carries no text of its own, so the name and version are given here for screen
    // readers.
    picture->setAccessibleName(QStringLiteral("Quorvane %1, duplicate photo finder")
                                   .arg(QStringLiteral(QUORVANE_VERSION)));

    // Transparent click area over the product address on the picture.
    auto* link = new PictureButton(QStringLiteral("Image1"), QString(), this);
    // Placed in twips, like the rest of the fixed layout, so it lines up with the address on the
    // artwork.
    PlaceTwips(link, 3720, 60, 2175, 255);
    link->setToolTipText(kProductPageUrl);
    connect(link, &PictureButton::clicked, this, [] { OpenWebPage(kProductPageUrl); });
}
