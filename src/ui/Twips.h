/*
 * Builds a pixel QRect from a rectangle given in twips, each value passed through TwipsToPixels,
 * and places a widget with it.
 */
#pragma once

#include "core/TwipsUnits.h"

#include <QRect>
#include <QWidget>

inline QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

inline void PlaceTwips(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(TwipsRect(left, top, width, height));
}
