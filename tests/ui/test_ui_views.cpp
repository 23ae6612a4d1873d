// The window's views come from the registry: its view list is the registry's, and each
// view's Copy Table is the text the view's rows give without a window.
#include "CViewTable.h"
#include "CElidedLabel.h"
#include "ElfBuilder.h"
#include "LibraryTree.h"
#include "ViewSample.h"
#include "frmElfViewer.h"
#include "modListCopy.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::view;

namespace {

TEST(ViewerViews, TheListIsTheRegistryAndCopyTableIsTheHeadlessText) {
    for (test::Variant v : test::AllVariants()) {
        test::TempFile f(test::ViewSample(v));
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
            EXPECT_EQ(copied.toStdString(), modListCopy::ListViewToText(table, false, true, true))
                << v.Name() << " " << view->name;
        }
    }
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
