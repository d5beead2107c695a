#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <exception>

#include "app/FmMain.h"
#include "app/MemoryReuse.h"
#include "app/ProgramOptions.h"
#include "app/QtTranslations.h"
#include "app/QuitSignals.h"
#include "app/StartDatabase.h"
#include "app/WindowLayout.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DatabaseLookup.h"

int main(int argc, char** argv) {
    vekt::KeepFreedMemoryForReuse();
    // The web-page window's engine shares the GUI's graphics contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Every text of the program is Chinese, so dates and numbers read the
    // Chinese way too, whatever the system locale says.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's own buttons and dialogs speak Chinese as well.
    vekt::InstallQtTranslations(app, QLocale());

    // Window size and position, splitters and column widths are kept between
    // runs; --reset-layout forgets them and starts as on a first run.
    const QString layoutFile = vekt::DefaultLayoutFile();
    if (QCoreApplication::arguments().contains(QStringLiteral("--reset-layout")) &&
        !vekt::ResetWindowLayouts(layoutFile))
        std::fprintf(stderr, "vekt: cannot remove %s\n", layoutFile.toLocal8Bit().constData());

    const QString exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    vekt::FmMainOptions options = vekt::ProgramOptions();
    options.layoutFile = layoutFile;
    // An installed program has no writable folder of its own: its first start
    // makes an empty database in the per-user data folder. A failure here is
    // told by the open's own failure below. On a shared server no file is
    // looked up or made.
    if (options.databaseAddress.empty()) {
        try {
            vekt::CreateChosenDatabase(vekt::ChooseDatabaseFile(
                exeFolder.toStdString(), options.userDataFolder.toStdString()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vekt: %s\n", e.what());
        }
    }

    // The one connection of the run: opened before any window, closed after
    // the last. When it does not open, the message told why; the error box
    // follows and the program ends.
    vekt::StartDatabase start =
        vekt::OpenStartDatabase(exeFolder, options.userDataFolder, options.databaseAddress);
    if (!start.db) {
        vekt::ShowStartFailure(start);
        return 1;
    }

    int exitCode = 0;
    {
        vekt::TFmMain fmMain(exeFolder, *start.db, start.inUse, vekt::ProcessHostSettings(),
                             options);
        // SIGTERM (and SIGINT, SIGHUP) end the program as "退出" does.
        vekt::QuitSignals quitSignals;
        QObject::connect(&quitSignals, &vekt::QuitSignals::quitRequested, &fmMain,
                         &vekt::TFmMain::Quit);
        if (vekt::RestoreWindowLayout(fmMain, layoutFile))
            fmMain.show();
        else
            fmMain.showMaximized();
        exitCode = fmMain.StartFailed() ? 1 : app.exec();
        if (!fmMain.StartFailed()) vekt::SaveWindowLayout(fmMain, layoutFile);
        // Leaving this block ends the window's threads (the update check's
        // fetch is cut at once) and then its windows, before the connection.
    }
    return exitCode;
}
