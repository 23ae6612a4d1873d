// The window's views come from the registry: its view list is the registry's, and each
// view's Copy Table is the text the view's rows give without a window.
#include "CViewTable.h"
#include "CElidedLabel.h"
#include "ElfBuilder.h"
#include "LibraryTree.h"
#include "RelocationSample.h"
#include "VersionNoteSample.h"
#include "ViewSample.h"
#include "frmElfViewer.h"
#include "modListCopy.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::view;

namespace {

TEST(ViewerViews, TheListIsTheRegistryAndCopyTableIsTheHeadlessText) {
    for (test::Variant v : test::AllVariants())
    for (const auto& bytes : {test::ViewSample(v), test::RelocationSample::Build(v, true)}) {
        test::TempFile f(bytes);
        frmElfViewer w;
        ASSERT_TRUE(w.LoadPath(f.path())) << v.Name();
        auto doc = std::make_shared<CElfEditor>();
        ASSERT_TRUE(doc->LoadFile(f.path()));
        ASSERT_EQ(w.cboView->count(), static_cast<int>(modViews::All().size()));
        for (int i = 0; i < w.cboView->count(); ++i) {
            const CView* view = modViews::At(i);
            EXPECT_EQ(w.cboView->itemText(i).toStdString(), view->name);
            w.cboView->setCurrentIndex(i);
            w.mnuCopyTable->trigger();
            CViewTable table;
            (void)view->fill(table, doc, {});
            const QByteArray copied = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
            EXPECT_EQ(copied.toStdString(), modListCopy::ListViewToText(table))
                << v.Name() << " " << view->name;
        }
    }
}

// Hovering the file line says whether the build ID's debug file is installed; the Notes
// view's row of the build ID says it too, and a click shows the descriptor.
TEST(ViewerViews, TheDebugFileOnTheFileLineAndInTheNotesView) {
    const test::Variant v{true, true};
    test::ElfImage img(v);
    img.AddSection(".note.gnu.build-id", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC, .addralign = 4},
                   test::Note(v, "GNU", 3, "\xAB\xCD\xEF\x01\x23\x45\x67\x89"));
    test::TempFile f(img.Build());
    frmElfViewer w;
    ASSERT_TRUE(w.LoadPath(f.path()));
    const std::string file = "/usr/lib/debug/.build-id/ab/cdef0123456789.debug";
    const std::string line = "Build ID abcdef0123456789: debug file " + file + " not installed";
    const QPoint at = w.lblFile->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, w.lblFile->mapToGlobal(at));
    QApplication::sendEvent(w.lblFile, &hover);
    // After the whole file line when it is cut; nothing is wrong with the file.
    const std::string tip = QToolTip::text().toStdString();
    EXPECT_EQ(tip.substr(tip.find('\n') + 1), line) << tip;
    EXPECT_EQ(tip.find("problem"), std::string::npos) << tip;

    w.cboView->setCurrentText(QStringLiteral("Notes"));
    ASSERT_EQ(w.Table().RowCount(), 1u);
    EXPECT_EQ(w.Table().Cell(0, 3), "Build ID: abcdef0123456789; debug file " + file + " not installed");
    const QPoint cell = w.lvData->visualRect(w.lvData->model()->index(0, 1)).center();
    QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, cell);
    const std::string detail = w.txtDetail->toPlainText().toStdString();
    EXPECT_NE(detail.find("\n" + line + "\n"), std::string::npos) << detail;
    EXPECT_NE(detail.find("  AB CD EF 01 23 45 67 89  "), std::string::npos) << detail;
}

// The file line names the verdict once the Dependencies view has worked it out, not when
// the file loads, and only once however often the view is shown again.
TEST(ViewerViews, FileLineNamesTheVerdictOnceDependenciesAreShown) {
    test::TempDir dir;
    test::Put(dir.path() + "/prog", test::MakeLib({true, true}, test::Lib("", {"libkx-absent-9.so"})));
    frmElfViewer w;
    ASSERT_TRUE(w.LoadPath(dir.path() + "/prog"));
    const QString plain = w.lblFile->text();
    EXPECT_FALSE(plain.contains(QStringLiteral("would fail")));
    const int deps = modViews::IndexOf(modViews::Find("Dependencies"));
    for (int i : {deps, 0, deps}) w.cboView->setCurrentIndex(i);
    EXPECT_EQ(w.lblFile->text(), plain + QStringLiteral("   would fail: 1 missing library"));
    w.cboView->setCurrentIndex(0);
    ASSERT_TRUE(w.LoadPath(dir.path() + "/prog"));  // a new document: not worked out yet
    EXPECT_EQ(w.lblFile->text(), plain);
}

}  // namespace
