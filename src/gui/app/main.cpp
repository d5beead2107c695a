#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <cstdio>

#include "app/FmMain.h"
#include "net/HostSettings.h"
#include "net/CheckUpdate.h"

int main(int argc, char** argv) {
    // The web-page window's engine shares the GUI's graphics contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Every text of the program is Chinese, so dates and numbers read the
    // Chinese way too, whatever the system locale says.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

    int exitCode = 0;
    {
        vekt::TFmMain fmMain(QCoreApplication::applicationDirPath() + QLatin1Char('/'),
                             vekt::ProcessHostSettings());
        fmMain.showMaximized();
        exitCode = fmMain.StartFailed() ? 1 : app.exec();
    }
    // An update check still waiting for its answer must not hold the program:
    // end its fetch, and leave at once should it still not be done.
    if (!vekt::TCheckUpdate::StopAll(500)) {
        std::fflush(nullptr);
        _exit(exitCode);
    }
    return exitCode;
}
