/*
 * Widens a one-line label to its size hint by moving whichever edges its alignment lets move, with
 * the right edge limited by the parent's width.
 */
#include "ui/CaptionFit.h"

#include <QLabel>
#include <algorithm>

void FitCaption(QLabel* label) {
    if (!label || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
        return;
    QRect r = label->geometry();
    // Example: a hint of 120 in a box 100 wide gives extra 20; a centred caption moves 10 left and
    // 10 right.
    const int extra = label->sizeHint().width() - r.width();
    if (extra <= 0)
        return;
    // Without a parent, the limit lets the right edge grow by the full extra.
    const int limit =
        label->parentWidget() ? label->parentWidget()->width() : r.right() + extra + 1;
    const Qt::Alignment align = label->alignment();
    // Only ever widened: a box already past its container's edge stays as placed.
    const auto growLeft = [&](int by) {
        // If the left edge is already below 0, the max gives 0 and the min keeps the old edge.
        r.setLeft(std::min(r.left(), std::max(0, r.left() - by)));
    };
    const auto growRight = [&](int by) {
        r.setRight(std::max(r.right(), std::min(limit - 1, r.right() + by)));
    };
    if (align & Qt::AlignRight) {
        growLeft(extra);
    } else if (align & Qt::AlignHCenter) {
        growLeft(extra / 2);
        growRight(extra - extra / 2);
    } else {
        growRight(extra);
    }
    label->setGeometry(r);
}
