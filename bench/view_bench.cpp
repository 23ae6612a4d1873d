// Measures the viewer on one file, on the offscreen platform: loading it, choosing
// "Symbols (.symtab)" and painting the table; scrolling to the last row; Copy Table.
// Prints each time and the peak RSS after the view is ready and after the copy.
//
// Usage: kestrix_bench_view FILE

#include "frmElfViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QTableView>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double PeakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argc > 0 ? argv[0] : "kestrix_bench_view");
        return 2;
    }
    frmElfViewer window;
    window.show();
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    if (!window.LoadPath(argv[1])) return 1;
    const double loaded = Seconds(start);
    window.cboView->setCurrentText(QStringLiteral("Symbols (.symtab)"));
    const double filled = Seconds(start);
    QApplication::processEvents();
    window.grab();
    const double ready = Seconds(start);
    const double readyPeak = PeakMiB();

    const auto scrollStart = std::chrono::steady_clock::now();
    window.lvData->scrollToBottom();
    QApplication::processEvents();
    window.grab();
    const double scrolled = Seconds(scrollStart);

    const auto copyStart = std::chrono::steady_clock::now();
    window.mnuCopyTable_Click();
    const double copied = Seconds(copyStart);
    const double copyPeak = PeakMiB();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const auto copiedBytes = mime ? mime->data(QStringLiteral("text/plain")).size() : 0;

    std::printf("rows %d\n", window.lvData->model()->rowCount());
    std::printf("view ready %.3f s (load %.3f, symbols %.3f, paint %.3f), peak RSS %.1f MiB\n", ready, loaded,
                filled - loaded, ready - filled, readyPeak);
    std::printf("scroll to last row %.3f s\n", scrolled);
    std::printf("copy table %.3f s (%lld bytes of text), peak RSS %.1f MiB\n", copied,
                static_cast<long long>(copiedBytes), copyPeak);
    std::fflush(stdout);
    return 0;
}
