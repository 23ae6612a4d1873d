#pragma once

#include <kestrix/CElfNotes.h>
#include <kestrix/U64Value.h>

#include <QMessageBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
class CElfSection;
// Called by a document's destructor: every calculator window bound to it lets go (Release).
void DocumentDestroyed(const CElfEditor& document);
}  // namespace kestrix
class CViewTableModel;
class QAbstractItemView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QRadioButton;
class QTableView;

// The offset calculator: a window bound to one document that lists its sections and turns a
// virtual address into a file offset or back, naming the section and showing six bytes there.
// One window serves the process; CElfEditor::ShowOffsetCalculator, defined with this class,
// opens it.
class frmElfOffsets : public QWidget {
    Q_OBJECT
public:
    explicit frmElfOffsets(QWidget* parent = nullptr);
    ~frmElfOffsets() override;

    // The process's window, created on first use; Current() is null until then.
    static frmElfOffsets& Window();
    static frmElfOffsets* Current();
    // Whether the process's window exists and is shown.
    static bool IsOpen();
    // Destroys the process's window (before the application object goes away).
    static void DestroyWindow();

    // Binds the window to parent, fills the list, caption and entry point, calculates the
    // entry point's offset and shows the window (not modal). The document must stay alive
    // while bound; a document destroyed while bound is let go (see Release).
    void Initilize(const kestrix::CElfEditor& parent);
    // Fills lv (a view whose model is a CViewTableModel) with one row per section.
    void FilloutListView(QTableView* lv, const std::vector<std::shared_ptr<kestrix::CElfSection>>& Sections);
    // Reads the box as a hexadecimal 32-bit number (an optional "0x" first); on failure shows the
    // "is not valid hex number" message, leaves v unchanged and returns false.
    bool GetHextxt(QLineEdit* t, int32_t& v);
    // Marks one box as the input box (base colour, focus) or not (window colour); empties it.
    void Enable(QLineEdit* t, bool enabled = true);
    // False for the empty path; true when path names an existing entry that is not a folder.
    static bool FileExists(const std::string& path);
    // The list as column-aligned text (see modListCopy::ListViewToText); selected rows are
    // those of lv's selection model.
    static std::string GetAllElements(const QAbstractItemView* lv, bool selectedOnly = false, bool incHeader = true,
                                      bool autoPad = true);

    const kestrix::CElfEditor* Editor() const { return editor_; }
    int Mode() const { return mode_; }

    // Event handlers, named after the control and event that run them.
    void Option1_Click(int Index);
    void cmdCalculate_Click();
    void lvSect_MouseUp(Qt::MouseButton button, const QPoint& globalPos);
    // A click on a row: the section's address (or file offset, in the offset mode) goes into
    // the chosen box, a mapped file's start into the address box, and is calculated.
    void lvSect_Click(int row);
    void mnuCopyRow_Click();
    void mnuCopyTable_Click();

    QTableView* lvSect = nullptr;
    QLabel* lblEntryPoint = nullptr;
    QRadioButton* Option1[2] = {nullptr, nullptr};
    QLineEdit* txtVA = nullptr;
    QPushButton* cmdCalculate = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtOffset = nullptr;
    QLabel* lblSection = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuCopyRow = nullptr;
    QAction* mnuCopyTable = nullptr;

    // The message box seam: every message the window shows goes through it; tests replace it.
    std::function<void(QMessageBox::Icon icon, const QString& text)> ShowMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend void kestrix::DocumentDestroyed(const kestrix::CElfEditor& document);
    std::string LoadBaseHex() const;
    std::string SectionNameForVA(const kestrix::U64Value& va) const;
    // Whether the file offset lies in a loadable segment's file bytes.
    bool InLoadSegment(int32_t off) const;
    // The section whose file bytes hold the offset, "(no section)" for none.
    std::string SectionNameAtOffset(int32_t off) const;
    // The six bytes at the offset after the section's name, or that it has none.
    void AppendBytes(std::string& s, int32_t off) const;
    static std::string PadText(const std::string& value, size_t width, char fill, bool padRight);
    static std::string AbbreviateHeaders(std::string text);
    void CopyRows(bool selectedOnly);
    // Lets go of the bound document: empties the list, boxes and label.
    void Release();
    int Px(int twips) const;
    // The layout that places the controls at the window's fixed size.
    void CreateLayout();

    // Sizes the list's columns as its table says.
    void SizeListColumns(QTableView* lv, const CViewTableModel& target);

    const kestrix::CElfEditor* editor_ = nullptr;
    // A core file's mapped files (views into the notes kept here), which name addresses
    // no section holds.
    std::shared_ptr<const kestrix::CElfNotes> notes_;
    std::vector<kestrix::CElfMappedFile> mapped_;
    int mode_ = 0;
    CViewTableModel* model_ = nullptr;
};
