#include "KestrixViewerMain.h"

#include "CCrossCheck.h"
#include "frmElfOffsets.h"
#include "frmElfViewer.h"

#include <QApplication>
#include <QClipboard>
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
    if (argc >= 2 && argv[1] && argv[1][0] != '\0') window.LoadAtStart(argv[1]);
    const int code = app.exec();
    // The calculator is a window of its own: gone before the application object.
    frmElfOffsets::DestroyWindow();
    // Cross-checks still running end now: their scripts are killed.
    qDeleteAll(window.findChildren<CCrossCheck*>());
    // Once the window is closed (its settings saved) the process ends at once: tearing down
    // the documents, the window and the display connection only keeps it alive, the longer
    // under a window manager. A Diff's dump still being written is abandoned too (its output
    // is a temporary file named only once complete). Only a clipboard the viewer still owns
    // keeps the ordinary exit, so that a clipboard manager can take its text over.
    if (!QApplication::clipboard()->ownsClipboard() || QThreadPool::globalInstance()->activeThreadCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
