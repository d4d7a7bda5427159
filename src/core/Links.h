#pragma once

#include <QString>

// The product's web page: opened by the splash and about click areas and by
// "Check for New Version".
inline const QString kProductPageUrl = QStringLiteral("https://quorvane.example.org/");

// The online copy of the user guide, for when no local copy is installed.
inline const QString kTutorialsPageUrl = QStringLiteral("https://quorvane.example.org/guide/");

// Opens a web page or local document in the user's default program. Never
// blocks; a failure is not reported (there may be no browser).
bool OpenWebPage(const QString& url);

// The installed user guide (index.html): next to the program in
// ../share/doc/quorvane/, else in the source tree when run from a build
// folder. Empty when there is none.
QString UserGuidePath();

// "Online Tutorials": opens the local user guide, or the online one when no
// local copy is found. Never blocks; a failure is not reported.
bool OpenUserGuide();
