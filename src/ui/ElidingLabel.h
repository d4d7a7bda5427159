#pragma once

#include <QLabel>

// A one-line caption that ends in an ellipsis when its box is too narrow for
// it, so that a cut text never looks whole. text() stays the whole text.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as it is drawn now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
