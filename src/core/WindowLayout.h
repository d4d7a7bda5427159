#pragma once

#include <QHash>
#include <QRectF>
#include <QString>

// The smallest outer size of the main window, in twips.
inline constexpr double kMinWindowWidthTwips = 13080;
inline constexpr double kMinWindowHeightTwips = 9225;

// The window frame the design was drawn for (outer size minus client area), in
// twips. The layout pass works on the outer size; the window adds this frame
// to its client size so that the bars always end at the client's edges,
// whatever frame the window manager really draws.
inline constexpr double kDesignFrameWidthTwips = 105;
inline constexpr double kDesignFrameHeightTwips = 525;

// One pass of the main window's layout.
struct WindowLayout {
    // The outer size the pass used: the given size, raised to the minimum.
    double width = 0;
    double height = 0;
    // Every control's place in its container, in twips, by objectName. The
    // vertical lines Step2Line1 and Step2Line2 have width 0.
    QHash<QString, QRectF> places;
    // Width of the results grid's "Path" column, in pixels.
    int pathColumnPixels = 0;

    QRectF place(const QString& name) const { return places.value(name); }
};

// Lays out the main window for an outer size of widthTwips x heightTwips.
// Pure: the same size always gives the same places.
WindowLayout ComputeWindowLayout(double widthTwips, double heightTwips);
