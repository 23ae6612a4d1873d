// Measures how soon the viewer's process ends once its window is closed: runs the viewer's
// own entry (as `kestrix FILE` does) on the platform the environment names, waits until
// FILE is shown, shows its symbols demangled, optionally runs Copy Table, then closes the window and prints the wall
// clock of that moment in nanoseconds; close_compare.sh takes the process's end from it.
//
// Usage: kestrix_bench_close FILE [copy]

#include "KestrixViewerMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

bool g_copy = false;

// The window once its file line shows a loaded file.
QWidget* LoadedWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle().endsWith(QLatin1String("Kestrix")))
            for (const QLabel* label : top->findChildren<QLabel*>())
                if (label->text().contains(QLatin1String("   ["))) return top;
    return nullptr;
}

void Watch() {
    QWidget* window = LoadedWindow();
    if (!window) {
        QTimer::singleShot(20, &Watch);
        return;
    }
    // The heaviest state: the 2M-row symbol view with its names demangled.
    if (auto* views = window->findChild<QComboBox*>()) views->setCurrentIndex(views->findText(QStringLiteral("Symbols (.symtab)")));
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QLatin1String("Demangle")) box->setChecked(true);
    if (g_copy)
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QLatin1String("Copy Table")) action->trigger();
    QApplication::processEvents();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("closing %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    window->close();
}

void Start() { QTimer::singleShot(0, &Watch); }
Q_COREAPP_STARTUP_FUNCTION(Start)

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [copy]\n", argc > 0 ? argv[0] : "kestrix_bench_close");
        return 2;
    }
    g_copy = argc == 3 && std::strcmp(argv[2], "copy") == 0;
    char* args[] = {argv[0], argv[1], nullptr};
    return KestrixViewerMain(2, args);
}
