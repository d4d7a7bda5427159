#include "ui/CaptionFit.h"

#include <QLabel>
#include <algorithm>

void FitCaption(QLabel* label) {
    if (!label || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
        return;
    QRect r = label->geometry();
    const int extra = label->sizeHint().width() - r.width();
    if (extra <= 0)
        return;
    const int limit =
        label->parentWidget() ? label->parentWidget()->width() : r.right() + extra + 1;
    const Qt::Alignment align = label->alignment();
    if (align & Qt::AlignRight) {
        r.setLeft(std::max(0, r.left() - extra));
    } else if (align & Qt::AlignHCenter) {
        r.setLeft(std::max(0, r.left() - extra / 2));
        r.setRight(std::min(limit - 1, r.right() + extra - extra / 2));
    } else {
        r.setRight(std::min(limit - 1, r.right() + extra));
    }
    label->setGeometry(r);
}
