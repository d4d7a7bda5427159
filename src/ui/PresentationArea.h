#pragma once

#include <QObject>

class MainWindow;

// The main window's presentation: the layout pass on every resize, the hover
// pictures of the picture buttons, and the about window.
class PresentationArea : public QObject {
    Q_OBJECT
public:
    explicit PresentationArea(MainWindow& window);
    ~PresentationArea() override;

    // Empties strHoverKey (the load step that restores the sub-directories option does it).
    void clearHoverKey();

private:
    MainWindow& m_window;
};
