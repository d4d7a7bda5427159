/*
 * Opens web pages and the user guide in the desktop's default program, returning what
 * QDesktopServices::openUrl reports. The guide is looked for in up to three places in turn, and
 * the online guide page is opened when none of them holds a file.
 */
#include "core/Links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool OpenWebPage(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

QString UserGuidePath() {
    // The list's order is the search order. The folder beside the executable is only asked for
    // once a QCoreApplication exists.
    QStringList candidates;
    // Installed: <prefix>/bin/quorvane and <prefix>/share/doc/quorvane/index.html.
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/doc/quorvane/index.html");
#ifdef QUORVANE_INSTALL_DOCDIR
    candidates << QStringLiteral(QUORVANE_INSTALL_DOCDIR "/index.html");
#endif
#ifdef QUORVANE_SOURCE_DIR
    // Run from a build folder: the guide in the source tree.
    candidates << QStringLiteral(QUORVANE_SOURCE_DIR "/resources/guide/index.html");
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        // The first candidate that exists as a file wins. cleanPath folds the "bin/.." of the
        // first candidate into a plain path.
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

bool OpenUserGuide() {
    const QString path = UserGuidePath();
    if (path.isEmpty())
        return OpenWebPage(kTutorialsPageUrl);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
