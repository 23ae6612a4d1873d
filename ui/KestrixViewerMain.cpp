#include "KestrixViewerMain.h"

#include "CCrossCheck.h"
#include "frmElfOffsets.h"
#include "frmElfViewer.h"
#include <kestrix/DumpMode.h>

#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

#include <string>

using namespace kestrix;

int KestrixViewerMain(int argc, char** argv) {
    // QApplication keeps a reference to argc and removes the arguments that Qt itself reads.
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window title, the open dialog's included.
    QApplication::setApplicationName(QStringLiteral("Kestrix"));

    frmElfViewer window;
    window.RestoreSettings();
    window.show();
    // A file that cannot be loaded says why, as one chosen in the dialog does.
    if (argc >= 2 && argv[1] && argv[1][0] != '\0' && !DumpMode::IsDumpSwitch(argv[1])) window.LoadAtStart(argv[1]);
    const int code = app.exec();
    // The calculator is a window of its own: gone before the application object.
    frmElfOffsets::DestroyWindow();
    // Cross-checks still running end now: their scripts are killed.
    qDeleteAll(window.findChildren<CCrossCheck*>());
    // A Diff's dump still being written would hold the process until it is done (the
    // application object waits for the thread pool). Its output is a temporary file named
    // only once complete, so it is abandoned instead.
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
