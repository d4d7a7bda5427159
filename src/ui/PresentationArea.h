#pragma once

#include "core/WindowLayout.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class PictureButton;
class QMenu;
class QPoint;
class QTableView;
class QWidget;

// The main window's presentation: the layout pass on every resize, the hover
// pictures of the picture buttons, the main menu button, the about window and
// the user guide link. The hover buttons and the places of the layout are
// found by objectName, as the layout names them; missing ones are skipped, so
// each area may create its controls in its own time.
class PresentationArea : public QObject {
    Q_OBJECT
public:
    // `menuButton` opens `mainMenu`; the grid's "Path" column follows the width.
    PresentationArea(QWidget& window, QMenu* mainMenu, PictureButton* menuButton, QTableView* grid);
    ~PresentationArea() override;

    // Empties strHoverKey (the load step that restores the sub-directories option does it).
    void clearHoverKey();
    // Gives the control whose key is stored its normal picture and empties the
    // key. Runs on every mouse move over a resetting surface, so it stays cheap.
    void ResetHoverImages();
    QString hoverKey() const { return m_strHoverKey; }

    // Finds the hover buttons and resetting surfaces by objectName and hooks
    // them up. Safe to call again: controls
    // created since are added. Runs at construction and when the window shows.
    void bindControls();

    // The layout pass for the window's current size. Does nothing while the
    // window is minimised.
    void applyLayout();
    const WindowLayout& lastLayout() const { return m_layout; }

    // The about window, modal, owned by the main window.
    void showAbout();
    // Highlights imgMenu and pops up mnuMenu at globalPos; returns when it closes.
    void openMainMenu(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget, int role);
    void setHover(int index);
    bool isDirectMove(QObject* watched, QEvent* event) const;
    void applyPathColumn();

    QWidget& m_window;
    QMenu* m_mainMenu;
    QPointer<QWidget> m_imgMenu;
    QPointer<QTableView> m_grid;
    QString m_strHoverKey;
    // The hover buttons, in the table's order; null where a control is missing.
    QList<QPointer<QWidget>> m_hoverControls;
    // Each watched widget: its hover table index, or kResetSurface.
    QHash<QObject*, int> m_watched;
    WindowLayout m_layout;
    bool m_laying = false;
};
