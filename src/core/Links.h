#pragma once

#include <QString>

// The product's web page: opened by the splash and about click areas and by
// "Check for New Version".
inline const QString kProductPageUrl = QStringLiteral("https://quorvane.example.org/");

// Opens a web page or local document in the user's default program. Never
// blocks; a failure is not reported (there may be no browser).
bool OpenWebPage(const QString& url);
