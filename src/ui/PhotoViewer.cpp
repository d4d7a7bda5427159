/*
 * Holds one image and paints it centred in the widget, shrunk to fit with its shape kept but never
 * enlarged past its natural size. The widget ignores the mouse, so clicks pass through to what
 * lies beneath it.
 */
#include "ui/PhotoViewer.h"

#include <QPainter>

PhotoViewer::PhotoViewer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GdViewer1"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
}

void PhotoViewer::setPhoto(const QImage& image) {
    m_photo = image;
    update();
}

void PhotoViewer::clear() {
    m_photo = QImage();
    update();
}

QSize PhotoViewer::decodeSize() const {
    const qreal ratio = devicePixelRatioF();
    // A 400x300 widget at ratio 1.5 gives 600x450, and a widget of zero size still gives 1x1.
    return QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio)));
}

void PhotoViewer::paintEvent(QPaintEvent*) {
    if (m_photo.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF area = size();
    QSizeF shown = QSizeF(m_photo.size()).scaled(area, Qt::KeepAspectRatio);
    // Fit: a photo smaller than the area is not blown up.
    if (m_photo.width() / devicePixelRatioF() <= area.width() &&
        m_photo.height() / devicePixelRatioF() <= area.height())
        shown = QSizeF(m_photo.size()) / devicePixelRatioF();
    // An 800x400 photo at ratio 1 in a 400x300 area is scaled to 400x200 and placed at (0, 50). A
    // 200x100 photo at ratio 2 is drawn 100x50 at (150, 125).
    const QRectF target((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    p.drawImage(target, m_photo);
}
