/*
 * A label that acts as a button: it shows a picture rendered by the picture store and emits
 * clicked for a left-button release inside its rectangle or for Space, Return or Enter. It draws a
 * dotted frame only when the focus arrived from the keyboard.
 */
#include "ui/PictureButton.h"

#include "ui/PictureStore.h"

#include <QKeyEvent>
#include <QMouseEvent>

PictureButton::PictureButton(const QString& objectName, const QString& pictureName, QWidget* parent)
    : QLabel(parent) {
    setObjectName(objectName);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setScaledContents(true);
    setPicture(pictureName);
}

void PictureButton::setPicture(const QString& pictureName) {
    if (pictureName == m_pictureName)
        return;
    m_pictureName = pictureName;
    // Rendering at a ratio of at least 2 keeps the picture sharp when scaled contents stretch it.
    // The early return above avoids rendering and setting the same pixmap again.
    setPixmap(PictureStore::picture(pictureName, qMax<qreal>(2.0, devicePixelRatioF())));
}

void PictureButton::setToolTipText(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
    emit pressed(event->button());
    event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    // Pressing on the button and releasing outside it cancels the click. The pressed signal fires
    // for any mouse button at press time.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void PictureButton::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved();
    event->accept();
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void PictureButton::focusInEvent(QFocusEvent* event) {
    // The dotted frame shows where the keyboard is; a click needs no such mark.
    // Focus given back with the window keeps the mark it had.
    const Qt::FocusReason reason = event->reason();
    // Tab focus turns the frame on and a click turns it off. Reactivating the window or closing a
    // popup leaves the earlier choice as it was.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_focusFrame = reason != Qt::MouseFocusReason;
    if (m_focusFrame)
        setStyleSheet(
            QStringLiteral("PictureButton { outline: none; border: 1px dotted #1f4e8c; }"));
    QLabel::focusInEvent(event);
}

void PictureButton::focusOutEvent(QFocusEvent* event) {
    // Only the style is removed; m_focusFrame is kept for when the focus comes back with the
    // window.
    setStyleSheet(QString());
    QLabel::focusOutEvent(event);
}
