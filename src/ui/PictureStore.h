#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The picture store: every named picture of the program's buttons, pictures
// and windows, drawn in code so that it stays crisp at any scale.
namespace PictureStore {

// The picture's design size in logical pixels (its size in twips / 15); an
// empty size for an unknown name.
QSize designSize(const QString& name);

// The named picture at its design size, for the given device pixel ratio.
QPixmap picture(const QString& name, qreal devicePixelRatio = 2.0);

// Every name the store knows.
QStringList names();

} // namespace PictureStore
