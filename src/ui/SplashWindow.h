#pragma once

#include <QWidget>

class QTimer;

// A borderless picture window, not in the task bar, centred on the
// screen. Its small click area at the top right opens the product page.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    QTimer* timer() const { return m_timer; }

private:
    QTimer* m_timer;
};
