// Measures the hex view on one file, on the offscreen platform: dragging the scroll bar from
// the start to the end of the file in even steps and paging down through its first rows,
// painting each frame; the jump to the end (Ctrl+End); a search from the start for bytes that
// occur only near the end, and one backward from the end for bytes only at the start.
// Prints each figure, then the searched bytes ("needle HEX", "needle-offset N") for a peer.
//
// Usage: kestrix_bench_hex FILE [STEPS] [window]   (STEPS: bar positions, default 2000;
// "window": the view as the viewer's "Hex" tab, the window at its opening size, the file
// loaded by the window)

#include "CHexView.h"
#include "frmElfViewer.h"
#include <kestrix/CElfEditor.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double PeakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

struct Frames {
    std::vector<double> ms;
    void Print(const char* what) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double total = 0;
        for (double m : ms) total += m;
        std::printf("%s: %zu frames in %.3f s, per frame median %.3f ms, 99th %.3f ms, max %.3f ms\n", what,
                    ms.size(), total / 1000, sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100],
                    sorted.back());
    }
};

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE [STEPS] [window]\n", argc > 0 ? argv[0] : "kestrix_bench_hex");
        return 2;
    }
    const int steps = argc >= 3 ? std::max(2, std::atoi(argv[2])) : 2000;
    const bool inWindow = argc == 4 && std::string(argv[3]) == "window";
    auto doc = std::make_shared<kestrix::CElfEditor>();
    if (!doc->LoadFile(argv[1])) {
        std::fprintf(stderr, "%s", doc->errMessage().c_str());
        return 1;
    }
    CHexView standalone;
    frmElfViewer window;
    CHexView& view = inWindow ? *window.hexView : standalone;
    if (inWindow) {
        window.show();
        window.tabDetail->setCurrentWidget(window.hexView);
    } else {
        standalone.resize(1000, 800);
        standalone.show();
    }
    QApplication::processEvents();
    auto start = Clock::now();
    if (inWindow)
        window.Initilize(doc);
    else
        view.SetDocument(doc);
    view.viewport()->repaint();
    const double ready = Ms(start);
    const kestrix::view::CHexRows& rows = view.Rows();
    std::printf("file %lld bytes, %lld rows, %d in view; shown in %.3f ms\n", static_cast<long long>(rows.FileSize()),
                static_cast<long long>(rows.RowCount()), view.VisibleRows(), ready);

    // The scroll bar dragged from top to bottom: every frame a new part of the file.
    QScrollBar* bar = view.verticalScrollBar();
    Frames drag;
    for (int i = 0; i <= steps; ++i) {
        start = Clock::now();
        bar->setValue(static_cast<int>(static_cast<int64_t>(bar->maximum()) * i / steps));
        view.viewport()->repaint();
        drag.ms.push_back(Ms(start));
    }
    drag.Print("scroll bar dragged start to end");
    if (view.TopRow() + view.VisibleRows() != rows.RowCount()) std::printf("error: the last row is not in view\n");

    // Page Down from the top, as a user reads on.
    Key(&view, Qt::Key_Home, Qt::ControlModifier);
    Frames pages;
    for (int i = 0; i < steps; ++i) {
        start = Clock::now();
        Key(&view, Qt::Key_PageDown);
        view.viewport()->repaint();
        pages.ms.push_back(Ms(start));
    }
    pages.Print("Page Down from the top");

    start = Clock::now();
    Key(&view, Qt::Key_End, Qt::ControlModifier);
    view.viewport()->repaint();
    std::printf("Ctrl+End %.3f ms\n", Ms(start));

    // Bytes that occur only near the end: 16 bytes from 4 KiB before it, moved on until
    // the first match from the start is where they were taken.
    const int64_t size = rows.FileSize();
    std::vector<uint8_t> needle;
    int64_t needleAt = -1;
    for (int64_t at = std::max<int64_t>(0, size - 4096 - 16); at + 16 <= size && needleAt < 0; at += 61) {
        needle = doc->ReadBytes(at, 16);
        if (rows.Find(needle, 0, true) == at) needleAt = at;
    }
    if (needleAt < 0) {
        std::printf("error: no bytes near the end occur only there\n");
        return 1;
    }
    start = Clock::now();
    const int64_t found = rows.Find(needle, 0, true);
    const double forwardMs = Ms(start);
    // The identification bytes, backward from the end: a scan of the whole file.
    const std::vector<uint8_t> ident = doc->ReadBytes(0, 7);
    start = Clock::now();
    const int64_t back = rows.Find(ident, size, false);
    const double backwardMs = Ms(start);
    std::printf("find forward from 0 (match at %lld of %lld) %.1f ms\n", static_cast<long long>(found),
                static_cast<long long>(size), forwardMs);
    std::printf("find backward from the end (first match before it at %lld) %.1f ms\n", static_cast<long long>(back),
                backwardMs);
    std::printf("peak RSS %.1f MiB\n", PeakMiB());
    std::printf("needle %s\nneedle-offset %lld\n", HexOf(needle).c_str(), static_cast<long long>(needleAt));
    std::fflush(stdout);
    return 0;
}
