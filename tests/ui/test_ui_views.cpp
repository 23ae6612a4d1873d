// The window's views come from the registry: its view list is the registry's, and each
// view's Copy Table is the text the view's rows give without a window.
#include "CViewTable.h"
#include "ElfBuilder.h"
#include "RelocationSample.h"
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
            EXPECT_EQ(copied.toStdString(), modListCopy::ListViewToText(table, false, true, true))
                << v.Name() << " " << view->name;
        }
    }
}

}  // namespace
