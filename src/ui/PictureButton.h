#pragma once

#include <QLabel>

// A picture that acts as a button: it shows a picture of the store, reports
// clicks, presses and mouse moves, and can be worked from the keyboard
// (Space or Enter) where it is a command.
class PictureButton : public QLabel {
    Q_OBJECT
public:
    explicit PictureButton(const QString& objectName, const QString& pictureName,
                           QWidget* parent = nullptr);

    void setPicture(const QString& pictureName);
    QString pictureName() const { return m_pictureName; }

    // Sets the tooltip and the accessible name together.
    void setToolTipText(const QString& text);

signals:
    void clicked();
    void pressed(Qt::MouseButton button);
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_pictureName;
    bool m_focusFrame = false; // the focus came from the keyboard
};
