#pragma once

#include "ui/Twips.h"

#include <QDialog>
#include <QPalette>

// The program's small dialogs: a title and a close box, no minimise or
// maximise box, a fixed size given in twips, modal to their owner.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
    Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

inline void SetUpFixedDialog(QDialog& dialog, const QString& objectName, const QString& title,
                             double widthTwips, double heightTwips, bool whiteBackground) {
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setFixedSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
    if (whiteBackground) {
        dialog.setAutoFillBackground(true);
        QPalette pal = dialog.palette();
        pal.setColor(QPalette::Window, Qt::white);
        dialog.setPalette(pal);
    }
}
