// Prints where every visible control of the viewer's window and of the offset calculator sits
// (its path of classes from the window, object name and rectangle in window coordinates) at
// the window's opening size, at larger sizes and maximised, so that two builds can be
// compared line by line. With a file argument the window shows that file first.
//   kestrix_geometry_record [ELF file]   (QT_QPA_PLATFORM=offscreen)
#include "frmElfOffsets.h"
#include "frmElfViewer.h"

#include <kestrix/CElfEditor.h>

#include <QApplication>
#include <QSplitter>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void Walk(const QWidget& window, const QWidget& parent, const QString& path) {
    int index = 0;
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        const QString here = path + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className()) +
                             QLatin1Char('[') + QString::number(index++) + QLatin1Char(']');
        if (!w->isVisibleTo(&window)) continue;
        const QPoint at = w->mapTo(&window, QPoint(0, 0));
        std::printf("%s %s %d,%d %dx%d\n", qPrintable(here), qPrintable(w->objectName()), at.x(), at.y(), w->width(),
                    w->height());
        Walk(window, *w, here);
    }
}

void Record(const char* state, QWidget& window) {
    QApplication::processEvents();
    std::printf("== %s %s %dx%d\n", window.metaObject()->className(), state, window.width(), window.height());
    if (auto* splitter = window.findChild<QSplitter*>()) {
        std::printf("splitter sizes");
        for (int size : splitter->sizes()) std::printf(" %d", size);
        std::printf("\n");
    }
    Walk(window, window, QString::fromLatin1(window.metaObject()->className()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        frmElfViewer viewer;
        if (argc > 1) {
            if (!viewer.LoadPath(argv[1])) return 1;
        } else {
            viewer.show();
        }
        Record("initial", viewer);
        viewer.resize(1400, 900);
        Record("1400x900", viewer);
        viewer.resize(1920, 1080);
        Record("1920x1080", viewer);
        viewer.resize(viewer.minimumSize());
        Record("smallest", viewer);
        // Widths where the filter row's count and box share what the window grows by.
        for (int grow = 5; grow < 300; grow += 23) {
            viewer.resize(viewer.minimumSize() + QSize(grow, grow / 2));
            Record("grown", viewer);
        }
        viewer.showMaximized();
        Record("maximised", viewer);
        if (viewer.Editor()) {
            viewer.showNormal();
            viewer.Editor()->ShowOffsetCalculator();
            if (frmElfOffsets* calculator = frmElfOffsets::Current()) Record("initial", *calculator);
        }
    }
    frmElfOffsets::DestroyWindow();
    return 0;
}
