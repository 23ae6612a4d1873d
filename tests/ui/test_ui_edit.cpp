// Editing header fields in the viewer, through its keys and mouse: the editors, undo and
// redo, the marks, saving with a preview and a backup, and the refusals.
#include <kestrix/CElfEditor.h>
#include "CElidedLabel.h"
#include "CFieldEditBox.h"
#include "CFieldEditor.h"
#include "CFileMap.h"
#include "CViewTableModel.h"
#include "EditSample.h"
#include "frmElfViewer.h"
#include "frmSavePreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QPlainTextEdit>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kestrix;
namespace fe = kestrix::modFieldEdit;

namespace {

using test::Variant;

// The bytes are read unformatted, so no whitespace is skipped. A file that cannot be opened gives
// an empty vector, which then fails the comparison with the expected bytes.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The window with the editing dialogs answered by the test.
struct EditWindow {
    frmElfViewer w;
    // Bound from w, so w has to stay declared above it: members are initialised in declaration
    // order.
    CFieldEditor& e = *w.Edits();
    std::vector<std::vector<fe::Change>> previews;
    std::vector<QString> failures, reloads;
    // Cancel is the default, so a question a test did not expect keeps the edits; asked counts the
    // questions put.
    int unsavedAnswer = QMessageBox::Cancel, asked = 0;
    bool reloadAnswer = false;

    // ownPreview: the viewer's own preview dialog asks before a save.
    explicit EditWindow(const std::string& path, bool ownPreview = false) {
        if (!ownPreview)
            e.confirmSave = [this](const std::vector<fe::Change>& c) {
                previews.push_back(c);
                return true;
            };
        e.askUnsaved = [this] {
            ++asked;
            return unsavedAnswer;
        };
        e.askReload = [this](const QString& text) {
            reloads.push_back(text);
            return reloadAnswer;
        };
        e.showFailure = [this](const QString& text) { failures.push_back(text); };
        EXPECT_TRUE(w.LoadPath(path));
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    void View(const char* name) { w.cboView->setCurrentText(QString::fromLatin1(name)); }
    QModelIndex Cell(int row, const char* caption) const {
        for (int k = 0; k < w.Model().columnCount(); ++k)
            if (w.Model().headerData(k, Qt::Horizontal).toString() == QLatin1String(caption))
                return w.Model().index(row, k);
        ADD_FAILURE() << caption;
        return {};
    }
    std::string Text(const QModelIndex& i) const { return i.data().toString().toStdString(); }
    // F2 on the cell.
    CFieldEditBox* F2(const QModelIndex& i) {
        w.lvData->setFocus();
        w.lvData->setCurrentIndex(i);
        QTest::keyClick(w.lvData, Qt::Key_F2);
        return e.Box();
    }
    // A double-click on the cell.
    CFieldEditBox* DoubleClick(const QModelIndex& i) {
        const QPoint at = w.lvData->visualRect(i).center();
        QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w.lvData->viewport(), Qt::LeftButton, {}, at);
        return e.Box();
    }
    void Type(CFieldEditBox* box, const char* text) {
        box->number->selectAll();
        QTest::keyClicks(box->number, QString::fromLatin1(text));
        QTest::keyClick(box->number, Qt::Key_Return);
    }
    void Key(int key, Qt::KeyboardModifiers mods) { QTest::keyClick(&w, static_cast<Qt::Key>(key), mods); }
    bool Unsaved() const { return w.lblFile->text().endsWith(CFieldEditor::UnsavedMark()); }
};

class ViewerEditing : public ::testing::TestWithParam<Variant> {};

// Three editors, a refusal, then undo and redo by their keys: the records, the cells and
// the marks follow each step.
TEST_P(ViewerEditing, EditorsUndoAndRedoThroughKeys) {
    const Variant v = GetParam();
    test::TempFile f(test::EditSampleFile(v));
    EditWindow t(f.path());
    const std::shared_ptr<CElfEditor> doc = t.w.Editor();

    t.View("Program Headers");
    const QModelIndex flg = t.Cell(1, "Flg");
    EXPECT_EQ(t.Text(flg), "RW-");
    EXPECT_EQ(t.F2(t.Cell(1, "#")), nullptr);  // not a field
    CFieldEditBox* box = t.F2(flg);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->flags.size(), 3);
    EXPECT_TRUE(box->flags[0]->isChecked() && box->flags[1]->isChecked() && !box->flags[2]->isChecked());
    QTest::mouseClick(box->flags[2], Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(doc->Segments[1]->p_flags, 7);
    EXPECT_EQ(t.Text(flg), "RWX");
    EXPECT_TRUE(t.e.Marked(flg));
    EXPECT_FALSE(t.e.Marked(t.Cell(0, "Flg")));
    EXPECT_TRUE(t.Unsaved());

    t.View("Sections");
    const QModelIndex type = t.Cell(2, "Type");
    box = t.DoubleClick(type);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->names, nullptr);
    EXPECT_EQ(box->names->currentText(), "SHT_PROGBITS");
    box->names->setCurrentText(QStringLiteral("SHT_NOBITS"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(doc->Sections[2]->sh_type, 8);
    EXPECT_EQ(t.Text(type), "NOBITS");
    // A number the list does not name: "other value…" and the number box.
    box = t.F2(type);
    box->names->setCurrentIndex(box->names->count() - 1);
    EXPECT_EQ(box->names->currentText(), CFieldEditBox::OtherValueText());
    t.Type(box, "0x6FFFFFF0");
    EXPECT_EQ(static_cast<uint32_t>(doc->Sections[2]->sh_type), 0x6FFFFFF0u);
    // The name follows sh_name.
    const QModelIndex name = t.Cell(2, "Name");
    EXPECT_EQ(t.Text(name), ".data");
    // sh_name is shown in hex: its decimal value takes the trailing ".".
    t.Type(t.F2(name), (std::to_string(doc->Sections[3]->sh_name) + ".").c_str());
    EXPECT_EQ(t.Text(name), ".comment");

    t.View("Header");
    const QModelIndex flags = t.w.Model().index(9, 1);
    ASSERT_EQ(t.w.Model().index(9, 0).data().toString(), "Flags");
    EXPECT_EQ(t.F2(t.w.Model().index(9, 0)), nullptr);  // the caption column is no field
    box = t.F2(flags);
    t.Type(box, "0x100000000");
    ASSERT_EQ(t.e.Box(), box);  // refused: the box stays with the reason
    EXPECT_TRUE(box->Reason().contains(QStringLiteral("a 32-bit field holds at most 0xFFFFFFFF"))) << box->Reason().toStdString();
    t.Type(box, "0x5");
    EXPECT_EQ(doc->Header->e_flags, 5);
    EXPECT_EQ(t.Text(flags), "0x00000005");
    EXPECT_EQ(t.e.Stack()->count(), 5);

    t.Key(Qt::Key_Z, Qt::ControlModifier);  // e_flags
    EXPECT_EQ(doc->Header->e_flags, 0);
    EXPECT_FALSE(t.e.Marked(flags));
    t.Key(Qt::Key_Z, Qt::ControlModifier);  // sh_name
    t.Key(Qt::Key_Z, Qt::ControlModifier);  // sh_type 0x6FFFFFF0
    EXPECT_EQ(doc->Sections[2]->sh_type, 8);
    EXPECT_EQ(doc->Sections[2]->NameView(), ".data");
    t.Key(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(static_cast<uint32_t>(doc->Sections[2]->sh_type), 0x6FFFFFF0u);
    t.Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(doc->Sections[2]->NameView(), ".comment");
    for (int i = 0; i < 5; ++i) t.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->Segments[1]->p_flags, 6);
    EXPECT_EQ(doc->Sections[2]->sh_type, 1);
    EXPECT_FALSE(t.Unsaved());
    EXPECT_TRUE(fe::Preview(*doc).empty());
}

// An edit, and its undo, show anew what shows the document: the current row's details and
// the file map (a section made SHT_NOBITS holds no file bytes).
TEST(ViewerEdits, TheDetailsAndTheFileMapFollowAnEdit) {
    test::TempFile f(test::EditSampleFile({true, true}));
    EditWindow t(f.path());
    t.View("Sections");
    const auto mapped = [&t] {
        int n = 0;
        for (const auto& span : t.w.fileMap->Model().Spans()) n += span.label.find(".data") != std::string::npos;
        return n;
    };
    const int before = mapped();
    ASSERT_GT(before, 0);
    CFieldEditBox* box = t.F2(t.Cell(2, "Type"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(t.w.txtDetail->toPlainText().contains(QStringLiteral("NOBITS")));
    box->names->setCurrentText(QStringLiteral("SHT_NOBITS"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(t.w.txtDetail->toPlainText().contains(QStringLiteral("NOBITS")))
        << t.w.txtDetail->toPlainText().toStdString();
    EXPECT_LT(mapped(), before);
    t.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(t.w.txtDetail->toPlainText().contains(QStringLiteral("NOBITS")));
    EXPECT_EQ(mapped(), before);
}

// Ctrl+S: the preview's fields, a backup of the original, the file written as an
// independent patch says and loaded again with its problems counted.
TEST_P(ViewerEditing, SaveShowsTheBytesKeepsABackupAndReloads) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original);
    EditWindow t(f.path());
    const size_t problems = t.w.Editor()->AllWarnings().size();
    const QString count = QStringLiteral("%1 problems").arg(problems + 1);
    // The label must not show the higher count yet, or finding it after the save would prove
    // nothing about the reload.
    EXPECT_EQ(t.w.lblFile->text().indexOf(count), -1);
    t.View("Program Headers");
    CFieldEditBox* box = t.F2(t.Cell(0, "Flg"));
    QTest::mouseClick(box->flags[1], Qt::LeftButton);  // W on
    QTest::keyClick(box, Qt::Key_Return);
    t.View("Header");
    // 9 fits the 16-bit field, so the editor accepts it; the bad index shows up as a problem when
    // the saved file is loaded.
    t.Type(t.F2(t.w.Model().index(15, 1)), "9");  // e_shstrndx out of range: a problem
    t.Key(Qt::Key_S, Qt::ControlModifier);

    const test::EditLayout at(v);
    ASSERT_EQ(t.previews.size(), 1u);
    ASSERT_EQ(t.previews[0].size(), 2u);
    // 24 bytes precede e_entry; three word-sized fields, the 4-byte e_flags and five 2-byte fields
    // follow before e_shstrndx. With 8-byte words that is 24 + 24 + 4 + 10 = 62, with 4-byte words
    // 24 + 12 + 4 + 10 = 50.
    const size_t shstrndx = 24 + 3 * at.W() + 4 + 5 * 2;
    // This field was edited second but is listed first: the preview does not follow the order of
    // editing.
    EXPECT_EQ(t.previews[0][0].field, "e_shstrndx");
    EXPECT_EQ(t.previews[0][0].offset, static_cast<int64_t>(shstrndx));
    EXPECT_EQ(t.previews[0][0].before, test::Encode(v, 4, 2));
    EXPECT_EQ(t.previews[0][0].after, test::Encode(v, 9, 2));
    EXPECT_EQ(t.previews[0][1].field, "phdr[0].p_flags");
    EXPECT_EQ(t.previews[0][1].offset, static_cast<int64_t>(at.PFlags(0)));
    EXPECT_EQ(t.previews[0][1].after, test::Encode(v, 7, 4));

    // Only the two edited fields are patched into the original bytes, so comparing whole files
    // also shows that no other byte changed.
    test::ElfBuilder patch(v);
    patch.data() = original;
    patch.U16(shstrndx, 9);
    patch.U32(at.PFlags(0), 7);
    EXPECT_EQ(f.Read(), patch.data());
    EXPECT_EQ(t.e.LastBackup(), f.path() + ".bak");
    EXPECT_EQ(ReadAll(f.path() + ".bak"), original);
    EXPECT_TRUE(t.failures.empty());
    // Loaded again: a new document, no marks, the problem counted.
    EXPECT_FALSE(t.Unsaved());
    // The bracket and spaces before the count keep a longer number ending in the same digits from
    // matching, and endsWith rules out an unsaved mark after it.
    EXPECT_TRUE(t.w.lblFile->text().endsWith(QStringLiteral("]   ") + count)) << t.w.lblFile->text().toStdString();
    // Editor() is asked again because the reload replaced the document; a pointer taken before the
    // save would still show the old one.
    EXPECT_EQ(t.w.Editor()->Header->e_shstrndx, 9);
    EXPECT_FALSE(t.e.Marked(t.w.Model().index(15, 1)));
    std::filesystem::remove(f.path() + ".bak");
}

// After a save the view keeps its current row, the count's place names where the file as it
// was is kept, and the backup has the file's permissions (an executable stays one).
TEST(ViewerSaving, TheRowStaysAndTheBackupIsNamedAndKeepsTheMode) {
    const Variant v{true, true};
    test::TempFile f(test::EditSampleFile(v));
    std::filesystem::permissions(f.path(), std::filesystem::perms(0750));
    EditWindow t(f.path());
    t.View("Program Headers");
    CFieldEditBox* box = t.F2(t.Cell(0, "Flg"));
    QTest::mouseClick(box->flags[1], Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    const QModelIndex second = t.w.Model().index(1, 0);
    QTest::mouseClick(t.w.lvData->viewport(), Qt::LeftButton, {}, t.w.lvData->visualRect(second).center());
    const QString detail = t.w.txtDetail->toPlainText();
    t.Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(t.failures.empty());
    ASSERT_EQ(t.e.LastBackup(), f.path() + ".bak");
    EXPECT_EQ(t.w.CurrentView(), "Program Headers");
    EXPECT_EQ(t.w.lvData->currentIndex().row(), 1);
    EXPECT_TRUE(t.w.lvData->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(t.w.txtDetail->toPlainText(), detail);
    EXPECT_TRUE(t.w.lblCount->text().endsWith(QString::fromStdString(f.path() + ".bak"))) << t.w.lblCount->text().toStdString();
    EXPECT_EQ(std::filesystem::status(f.path() + ".bak").permissions(), std::filesystem::perms(0750));

    // The NULL section's detail says what it is.
    t.View("Sections");
    QTest::mouseClick(t.w.lvData->viewport(), Qt::LeftButton, {}, t.w.lvData->visualRect(t.w.Model().index(0, 0)).center());
    EXPECT_TRUE(t.w.txtDetail->toPlainText().contains(QStringLiteral("(NULL: an unused entry, no file data)")))
        << t.w.txtDetail->toPlainText().toStdString();
    std::filesystem::remove(f.path() + ".bak");
}

INSTANTIATE_TEST_SUITE_P(Variants, ViewerEditing, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// Sets the access and modification times and leaves the contents alone, so the tests can make a
// file look changed while its bytes stay equal to the original.
void Touch(const std::string& path, long sec) {
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file changed on disk since the load is not written (the user may load it again), and
// a write that fails leaves the file as it was and the edits pending.
TEST(ViewerSaving, ChangedOnDiskAndFailedWritesLeaveTheFile) {
    const Variant v{false, true};
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original);
    EditWindow t(f.path());
    t.View("Header");
    const QModelIndex flags = t.w.Model().index(9, 1);
    t.Type(t.F2(flags), "3");

    // This time is in January 1970, earlier than the one loaded: a differing time has to count as
    // a change, not just a newer one.
    Touch(f.path(), 1000000);
    t.Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(t.reloads.size(), 1u);
    EXPECT_TRUE(t.reloads[0].contains(QStringLiteral("changed on disk"))) << t.reloads[0].toStdString();
    // Neither a preview nor a backup exists, so the disk check comes before both.
    EXPECT_TRUE(t.previews.empty());
    EXPECT_EQ(f.Read(), original);
    EXPECT_TRUE(t.Unsaved());
    EXPECT_FALSE(std::filesystem::exists(f.path() + ".bak"));
    // Accepting the reload drops the pending 3: e_flags reads 0 again and nothing is written.
    t.reloadAnswer = true;
    t.Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(t.Unsaved());
    EXPECT_EQ(t.w.Editor()->Header->e_flags, 0);

    // The file changes between the backup and the write: the engine refuses it.
    t.Type(t.F2(flags), "3");
    // Replaces the write step so that the file changes after the viewer's own check has passed.
    // The time must differ from the 1000000 seen at the reload, or SaveChanges would find nothing
    // changed.
    t.e.write = [&](CElfEditor& doc) {
        Touch(f.path(), 2000000);
        return doc.SaveChanges();
    };
    t.Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(t.failures.size(), 1u);
    EXPECT_TRUE(t.failures[0].contains(QStringLiteral("is no longer the one loaded"))) << t.failures[0].toStdString();
    EXPECT_EQ(f.Read(), original);
    // The backup made for this attempt must not be left behind when the write fails.
    EXPECT_FALSE(std::filesystem::exists(f.path() + ".bak"));
    EXPECT_TRUE(t.Unsaved());
    EXPECT_TRUE(t.e.Marked(flags));
}

// Ctrl+S shows the preview dialog: its sentence, and rows that say what -set prints for the
// same edits; its Cancel writes nothing and keeps the edits.
TEST(ViewerSaving, PreviewDialogListsTheChangesAndCancelWritesNothing) {
    const Variant v{false, false};
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original);
    EditWindow t(f.path(), true);
    t.View("Header");
    t.Type(t.F2(t.w.Model().index(9, 1)), "0x5");
    t.View("Program Headers");
    t.Type(t.F2(t.Cell(1, "VAddr")), "0x600300");

    QString summary;
    std::string rows;
    // Answered once the dialog runs; the timer goes with the test when no dialog comes.
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<frmSavePreview*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        summary = box->findChild<QLabel*>()->text();
        for (int r = 0; r < box->lvChanges->rowCount(); ++r) {
            const auto cell = [&](int k) { return box->lvChanges->item(r, k)->text().toStdString(); };
            rows += cell(0) + "  " + cell(1) + "  " + cell(2) + " -> " + cell(3) + "\n";
        }
        QPushButton* cancel = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    answer.start(0);
    t.Key(Qt::Key_S, Qt::ControlModifier);

    const test::EditLayout at(v);
    EXPECT_EQ(summary.toStdString(), "2 field(s) of " + f.path() + " will be written; a backup of the file is kept first.");
    char want[160];
    std::snprintf(want, sizeof want,
                  "0x%08zX  e_flags  00 00 00 00 -> 00 00 00 05\n"
                  "0x%08zX  phdr[1].p_vaddr  00 60 02 00 -> 00 60 03 00\n",
                  at.EFlags(), at.Phdr(1) + 8);
    EXPECT_EQ(rows, want);
    EXPECT_EQ(f.Read(), original);
    EXPECT_FALSE(std::filesystem::exists(f.path() + ".bak"));
    EXPECT_TRUE(t.Unsaved());
}

// Unsaved edits: loading another file and closing the window ask first; Save As previews
// the edits, writes them into a copy and shows it, the original untouched; the title names
// the file and marks edits not saved.
TEST(ViewerSaving, UnsavedEditsAskAndSaveAsEditsACopy) {
    const Variant v{true, true};
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original), other(original, "other.elf");
    EditWindow t(f.path());
    t.View("Header");
    t.Type(t.F2(t.w.Model().index(9, 1)), "0x77");

    t.unsavedAnswer = QMessageBox::Cancel;
    EXPECT_FALSE(t.w.LoadPath(other.path()));
    EXPECT_EQ(t.w.Editor()->LoadedFile, f.path());
    EXPECT_FALSE(t.w.close());
    EXPECT_TRUE(t.w.isVisible());
    EXPECT_EQ(t.asked, 2);

    const std::string copy = f.dir() + "/copy.elf";
    t.e.askSaveAsPath = [&] { return QString::fromStdString(copy); };
    // The title names the file and marks the edit not saved.
    EXPECT_EQ(t.w.windowTitle(), QString::fromStdString(std::filesystem::path(f.path()).filename().string()) + "[*] - Kestrix");
    EXPECT_TRUE(t.w.isWindowModified());
    // Save As shows the preview a save shows; refused, nothing is written.
    t.e.confirmSave = [&](const std::vector<fe::Change>& c) {
        t.previews.push_back(c);
        return false;
    };
    t.Key(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(t.previews.size(), 1u);
    ASSERT_EQ(t.previews[0].size(), 1u);
    EXPECT_EQ(t.previews[0][0].field, "e_flags");
    EXPECT_FALSE(std::filesystem::exists(copy));
    t.e.confirmSave = [&](const std::vector<fe::Change>& c) {
        t.previews.push_back(c);
        return true;
    };
    t.Key(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(t.previews.size(), 2u);
    EXPECT_EQ(t.w.windowTitle(), "copy.elf[*] - Kestrix");
    EXPECT_FALSE(t.w.isWindowModified());
    EXPECT_EQ(f.Read(), original);
    test::ElfBuilder patch(v);
    patch.data() = original;
    patch.U32(test::EditLayout(v).EFlags(), 0x77);
    EXPECT_EQ(ReadAll(copy), patch.data());
    EXPECT_EQ(t.w.Editor()->LoadedFile, copy);
    EXPECT_FALSE(t.Unsaved());

    t.Type(t.F2(t.w.Model().index(9, 1)), "1");
    t.unsavedAnswer = QMessageBox::Discard;
    EXPECT_TRUE(t.w.LoadPath(other.path()));
    EXPECT_EQ(t.w.Editor()->LoadedFile, other.path());
    EXPECT_EQ(ReadAll(copy), patch.data());
    std::filesystem::remove(copy);
}

}  // namespace
