#include "fileops/ShellOperations.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when there is no display; say it in one line instead.
bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char* argv[]) {
    IgnoreFileSizeLimitSignal();
    if (!displayAvailable()) {
        std::fprintf(stderr, "quorvane: no display found; start it in a desktop session, "
                             "or try it with: xvfb-run -a ./run\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    // The end timer decides when the process ends, not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    Startup startup([] {
        std::fflush(nullptr);
        std::_Exit(0);
    });
    startup.start();
    return QApplication::exec();
}
