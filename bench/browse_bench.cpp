// Measures sorting and filtering in the viewer on one file, on the offscreen platform:
// "Symbols (.symtab)" sorted by each column (ascending, then the reverse), a filter typed
// one character at a time ("_Z", then "_ZN4", then a name that occurs once), and the
// "Demangle" box checked and unchecked. Digits and "0x" texts, which every number column
// must be searched for, are typed too. Each step is timed through the window (handler,
// relayout and one paint); the in-process median of the repeats is printed, with peak RSS.
//
// Usage: kestrix_bench_browse FILE [REPEATS]

#include "CViewTableModel.h"
#include "frmElfViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double PeakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Seconds taken by step and the window's repaint after it.
double Timed(frmElfViewer& window, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QApplication::processEvents();
    window.lvData->viewport()->repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argc > 0 ? argv[0] : "kestrix_bench_browse");
        return 2;
    }
    const int repeats = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    frmElfViewer window;
    window.show();
    QApplication::processEvents();
    if (!window.LoadPath(argv[1])) return 1;
    window.cboView->setCurrentText(QStringLiteral("Symbols (.symtab)"));
    QApplication::processEvents();
    const CViewTableModel& model = window.Model();
    const int rows = model.rowCount();
    std::printf("rows %d, view ready: peak RSS %.1f MiB\n", rows, PeakMiB());

    const char* const captions[] = {"#", "Value", "Size", "Bind", "Type", "Shndx", "Name"};
    double worstSort = 0;
    for (int column = 0; column < model.columnCount(); ++column) {
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r)
            for (int twice = 0; twice < 2; ++twice)
                times.push_back(Timed(window, [&] { window.lvData_HeaderClick(column); }));
        worstSort = std::max(worstSort, Median(times));
        std::printf("sort by %-5s median %.3f s, max %.3f s\n", captions[column], Median(times), Max(times));
    }
    // Back to table order by sorting by "#", so the filter below runs on sorted rows.
    window.lvData_HeaderClick(0);
    if (model.SortColumn() != 0) window.lvData_HeaderClick(0);

    // A name that occurs once: the one in the middle of the table.
    const std::string unique = window.Table().Cell(static_cast<size_t>(rows) / 2 + 1, 6);
    std::vector<std::string> steps = {"_", "_Z", "", "_", "_Z", "_ZN", "_ZN4", ""};
    for (size_t n = 1; n <= unique.size(); ++n) steps.push_back(unique.substr(0, n));
    for (const char* text : {"", "9", "99", "999", "9999", "", "0x5", "0x50", "0x50F"}) steps.push_back(text);
    std::vector<double> first, narrowing, all;
    int shown = 0;
    std::string slowest;
    for (int r = 0; r < repeats; ++r) {
        for (const std::string& text : steps) {
            const bool fromEmpty = window.txtFilter->text().isEmpty();
            const double t = Timed(window, [&] { window.txtFilter->setText(QString::fromStdString(text)); });
            if (all.empty() || t > Max(all)) slowest = text;
            all.push_back(t);
            if (!text.empty()) (fromEmpty ? first : narrowing).push_back(t);
            if (text == unique) shown = model.rowCount();
        }
    }
    std::printf("filter \"%s\": %d row(s) shown\n", unique.c_str(), shown);
    std::printf("filter keystroke: first on all rows median %.3f s (max %.3f), narrowing median %.3f s (max %.3f), "
                "slowest of %zu (\"%s\") %.3f s\n",
                Median(first), Max(first), Median(narrowing), Max(narrowing), all.size(), slowest.c_str(), Max(all));
    window.txtFilter->setText(QStringLiteral("_ZN4"));
    window.lvData_HeaderClick(6);
    std::printf("peak RSS with sort and filter applied %.1f MiB\n", PeakMiB());

    window.txtFilter->clear();
    const double demangle = Timed(window, [&] { window.chkDemangle->setChecked(true); });
    const double plain = Timed(window, [&] { window.chkDemangle->setChecked(false); });
    const double again = Timed(window, [&] { window.chkDemangle->setChecked(true); });
    std::printf("demangle first %.3f s, off %.3f s, on again %.3f s, peak RSS %.1f MiB\n", demangle, plain, again,
                PeakMiB());
    std::printf("goals: sort <= 0.5 s (worst column median %.3f), keystroke <= 0.1 s, demangle <= 2 s, peak < 512 MiB\n",
                worstSort);
    std::fflush(stdout);
    return 0;
}
