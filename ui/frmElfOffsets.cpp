#include "frmElfOffsets.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfError.h>
#include <kestrix/ElfConstants.h>
#include "CColumnSizer.h"
#include "CViewTableModel.h"
#include "modTwips.h"
#include "modDecoded.h"
#include "modListCopy.h"
#include "modNoteText.h"
#include "modViewText.h"
#include "modViews.h"
#include <kestrix/support/FileSystem.h>
#include <kestrix/support/Hex.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

using namespace kestrix;
using namespace kestrix::view;

namespace {

// The process's window, and every window alive (hosts and tests may make their own).
frmElfOffsets* g_window = nullptr;
// The constructor adds each window and the destructor takes it out, so the hook can reach every
// window bound to a document that goes away.
std::vector<frmElfOffsets*> g_live;

const char* const kDesignCaption = "ELF 32/64 file offset calculator";
// The designed client area and list, in twips.
constexpr int kDesignWidth = 7095, kDesignHeight = 3135, kListWidth = 7035, kListHeight = 1875;

// Empties a list of the calculator's columns.
void ClearRows(CViewTable& table) {
    // Clear drops the captions along with the rows, so the filler runs on an empty section list to
    // set up the columns again.
    table.Clear();
    modViews::FillCalculatorSections(table, {});
}

// Any item view read as a list: its model's columns and rows, its selection as the flags.
class CItemViewSource : public CTableSource {
public:
    // A null view gives no columns and no rows. Caption and Cell use model_ unchecked, so they may
    // only be called within those counts. Nothing is owned: the view has to outlive the source.
    explicit CItemViewSource(const QAbstractItemView* view)
        : model_(view ? view->model() : nullptr), selection_(view ? view->selectionModel() : nullptr) {}
    int ColumnCount() const override { return model_ ? model_->columnCount() : 0; }
    std::string Caption(int column) const override {
        return model_->headerData(column, Qt::Horizontal).toString().toStdString();
    }
    size_t RowCount() const override { return model_ ? static_cast<size_t>(model_->rowCount()) : 0; }
    std::string Cell(size_t row, int column) const override {
        return model_->index(static_cast<int>(row), column).data().toString().toStdString();
    }
    bool IsSelected(size_t row) const override {
        return selection_ && selection_->isRowSelected(static_cast<int>(row), QModelIndex());
    }

private:
    const QAbstractItemModel* model_;
    const QItemSelectionModel* selection_;
};

}  // namespace

frmElfOffsets::frmElfOffsets(QWidget* parent) : QWidget(parent, Qt::Window) {
    // A tool window beside the viewer: a close button but no minimise or maximise, and
    // closing it neither ends the program nor keeps it running.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    g_live.push_back(this);
    setWindowTitle(QString::fromLatin1(kDesignCaption));
    // Client area: the controls' extent and a 60-twip margin on the right and at the bottom.
    // That is the size it opens at and its smallest; what it grows by goes to the list.
    resize(Px(kDesignWidth), Px(kDesignHeight));
    setMinimumSize(Px(kDesignWidth), Px(kDesignHeight));

    ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
    };

    model_ = new CViewTableModel(this);
    lvSect = new QTableView(this);
    lvSect->setFixedSize(Px(kListWidth), Px(kListHeight));
    lvSect->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSect->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvSect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSect->setSortingEnabled(false);
    lvSect->setWordWrap(false);
    lvSect->setShowGrid(false);
    lvSect->setCornerButtonEnabled(false);
    lvSect->verticalHeader()->setVisible(false);
    lvSect->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvSect->verticalHeader()->setDefaultSectionSize(lvSect->fontMetrics().height() + 4);
    QHeaderView* columns = lvSect->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ClearRows(model_->Table());
    lvSect->setModel(model_);
    lvSect->viewport()->installEventFilter(this);

    lblEntryPoint = new QLabel(QStringLiteral("Entry Point: "), this);
    Option1[0] = new QRadioButton(QStringLiteral("VirtAddress"), this);
    Option1[0]->setChecked(true);
    txtVA = new QLineEdit(this);
    txtVA->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cmdCalculate = new QPushButton(QStringLiteral("Calculate"), this);
    Label1 = new QLabel(QStringLiteral("Section:             Bytes :"), this);
    Option1[1] = new QRadioButton(QStringLiteral("FileOffset"), this);
    txtOffset = new QLineEdit(this);
    txtOffset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblSection = new QLabel(this);
    CreateLayout();
    // The design state: "VirtAddress" chosen, its box in the base colour, the other in the window colour.
    for (QLineEdit* box : {txtVA, txtOffset}) {
        QPalette p = box->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(box == txtVA ? QPalette::Base : QPalette::Window));
        box->setPalette(p);
    }

    mnuPopup = new QMenu(QStringLiteral("mnuPopup"), this);
    mnuCopyRow = mnuPopup->addAction(QStringLiteral("Copy Row"));
    mnuCopyTable = mnuPopup->addAction(QStringLiteral("Copy Table"));
    mnuPopup->hide();

    for (int index = 0; index < 2; ++index)
        connect(Option1[index], &QRadioButton::clicked, this, [this, index] { Option1_Click(index); });
    connect(cmdCalculate, &QPushButton::clicked, this, [this] { cmdCalculate_Click(); });
    connect(txtVA, &QLineEdit::returnPressed, this, [this] { cmdCalculate_Click(); });
    connect(txtOffset, &QLineEdit::returnPressed, this, [this] { cmdCalculate_Click(); });
    connect(mnuCopyRow, &QAction::triggered, this, [this] { mnuCopyRow_Click(); });
    connect(mnuCopyTable, &QAction::triggered, this, [this] { mnuCopyTable_Click(); });
    // A click on a row puts its start in the chosen box and calculates.
    connect(lvSect, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { lvSect_Click(index.row()); });
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

frmElfOffsets::~frmElfOffsets() {
    // Clearing the pointer lets Window() make a new window later, and makes a second DestroyWindow
    // delete null, which does nothing.
    if (g_window == this) g_window = nullptr;
    g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
}

int frmElfOffsets::Px(int twips) const { return modTwips::Px(*this, twips); }

void frmElfOffsets::resizeEvent(QResizeEvent* event) {
    // The list takes what the window is larger than designed; the controls below keep their places
    // relative to its bottom.
    const QSize grown = size() - QSize(Px(kDesignWidth), Px(kDesignHeight));
    lvSect->setFixedSize(Px(kListWidth) + std::max(0, grown.width()), Px(kListHeight) + std::max(0, grown.height()));
    QWidget::resizeEvent(event);
    SizeListColumns(lvSect, *model_);
}

void frmElfOffsets::lvSect_Click(int row) {
    if (!editor_ || row < 0) return;
    const size_t r = static_cast<size_t>(row), sections = editor_->Sections.size();
    std::optional<uint64_t> start;
    if (r < sections) {
        const CElfSection& sec = *editor_->Sections[r];
        start = mode_ == 0 ? sec.sh_addr.Value() : sec.sh_offset.Value();
    } else if (r - sections < mapped_.size() && mode_ == 0) {
        start = mapped_[r - sections].start;
    }
    if (!start) return;
    (mode_ == 0 ? txtVA : txtOffset)->setText(QString::fromStdString(kestrix::support::HexDigits(*start)));
    cmdCalculate_Click();
}

void frmElfOffsets::CreateLayout() {
    // The designed places in twips; every gap is the difference of two rounded places, so that
    // each control sits on the pixel its place gives. The list fills the top; below it the two
    // options with their boxes on the left, the entry point, the caption and the section line
    // in the middle and "Calculate" at the right.
    const Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;
    QBoxLayout* rows = modTwips::TightBox(QBoxLayout::TopToBottom, this);
    rows->addWidget(lvSect, 0, topLeft);
    QBoxLayout* below = modTwips::TightBox(QBoxLayout::LeftToRight, rows, 1);

    // Each option as wide as its caption needs, at least as designed; its box keeps its right
    // edge and starts after the caption where the caption would reach it.
    QBoxLayout* options = modTwips::TightBox(QBoxLayout::TopToBottom, below);
    const int boxesRight = Px(1380) + Px(1755);
    options->addSpacing(Px(2340) - Px(1875));
    for (int i = 0; i < 2; ++i) {
        if (i == 1) options->addSpacing(Px(2760) - Px(2340) - Px(315));
        QRadioButton* option = Option1[i];
        QLineEdit* box = i == 0 ? txtVA : txtOffset;
        option->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        option->setMinimumWidth(Px(1215));
        option->setFixedHeight(Px(315));
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        box->setMaximumWidth(Px(1755));
        box->setFixedHeight(Px(315));
        QBoxLayout* line = modTwips::TightBox(QBoxLayout::LeftToRight, options);
        line->addSpacing(Px(60));
        line->addWidget(option);
        line->addSpacing(Px(60));
        line->addStretch();
        line->addWidget(box, 1);
    }
    options->addSpacerItem(new QSpacerItem(boxesRight, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
    below->addSpacing(Px(3240) - boxesRight);

    QBoxLayout* middle = modTwips::TightBox(QBoxLayout::TopToBottom, below, 1);
    QBoxLayout* upper = modTwips::TightBox(QBoxLayout::LeftToRight, middle);
    QBoxLayout* captions = modTwips::TightBox(QBoxLayout::TopToBottom, upper);
    captions->addSpacing(Px(2040) - Px(1875));
    QBoxLayout* entry = modTwips::TightBox(QBoxLayout::LeftToRight, captions);
    entry->addSpacing(Px(3300) - Px(3240));
    lblEntryPoint->setFixedSize(Px(2295), Px(315));
    entry->addWidget(lblEntryPoint, 0, topLeft);
    captions->addSpacing(Px(2520) - Px(2040) - Px(315));
    Label1->setFixedSize(Px(2295), Px(255));
    captions->addWidget(Label1, 0, topLeft);
    upper->addStretch();
    QBoxLayout* calculate = modTwips::TightBox(QBoxLayout::TopToBottom, upper);
    calculate->addSpacing(Px(2340) - Px(1875));
    cmdCalculate->setFixedSize(Px(1155), Px(375));
    calculate->addWidget(cmdCalculate, 0, topLeft);
    upper->addSpacing(Px(7095) - Px(5880) - Px(1155));
    // The section line below both, as wide as its text, up to the window's right edge.
    middle->addSpacing(Px(2820) - std::max(Px(2520) + Px(255), Px(2340) + Px(375)));
    QBoxLayout* section = modTwips::TightBox(QBoxLayout::LeftToRight, middle);
    section->addSpacing(Px(3300) - Px(3240));
    section->addWidget(lblSection, 1, topLeft);
    middle->addStretch();
    rows->activate();
}

// ---- the process's window, reached through the document ----

frmElfOffsets& frmElfOffsets::Window() {
    // Made on first use and then kept: closing only hides it, so the next document is shown in the
    // same window.
    if (!g_window) g_window = new frmElfOffsets;
    return *g_window;
}

frmElfOffsets* frmElfOffsets::Current() { return g_window; }

bool frmElfOffsets::IsOpen() { return g_window && g_window->isVisible(); }

void frmElfOffsets::DestroyWindow() { delete g_window; }

void CElfEditor::ShowOffsetCalculator() const {
    // Windows need a widget application; a host running without one gets nothing.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) frmElfOffsets::Window().Initilize(*this);
}

void kestrix::DocumentDestroyed(const CElfEditor& document) {
    for (frmElfOffsets* w : g_live)
        if (w->editor_ == &document) w->Release();
}

void frmElfOffsets::Release() {
    // With editor_ null, cmdCalculate_Click returns at once. The notes and mapped files came from
    // the same document and go with it.
    editor_ = nullptr;
    notes_.reset();
    mapped_.clear();
    model_->BeginChange();
    ClearRows(model_->Table());
    model_->EndChange();
    setWindowTitle(QString::fromLatin1(kDesignCaption));
    lblEntryPoint->setText(QStringLiteral("Entry Point: "));
    txtVA->clear();
    txtOffset->clear();
    lblSection->clear();
}

// ---- binding and filling ----

void frmElfOffsets::Initilize(const CElfEditor& parent) {
    mode_ = 0;
    editor_ = &parent;
    // The option buttons and box colours follow the mode, so they never disagree with it.
    Option1[0]->setChecked(true);
    Enable(txtOffset, false);
    Enable(txtVA, true);
    FilloutListView(lvSect, editor_->Sections);
    if (!editor_) return;  // the document went away while the message was shown
    // A core file's mapped files follow the sections.
    notes_ = modDecoded::Notes(*editor_);
    mapped_ = notes_ ? notes_->MappedFiles() : std::vector<CElfMappedFile>();
    if (!mapped_.empty()) {
        model_->BeginChange();
        modNoteText::AddCalculatorMappedFiles(model_->Table(), *editor_);
        model_->EndChange();
        SizeListColumns(lvSect, *model_);
    }
    setWindowTitle(QString::fromStdString(std::string("ELF") + (editor_->is64bit ? "64" : "32") + "  " +
                                          (editor_->isLittleEndian ? "LE" : "BE") + "   load base: 0x" +
                                          LoadBaseHex()));
    const std::string entry = editor_->Header->e_entry.ToText();
    lblEntryPoint->setText(QString::fromStdString("Entry Point: 0x" + entry));
    txtVA->setText(QString::fromStdString(entry));
    cmdCalculate_Click();
    show();
    raise();
}

void frmElfOffsets::FilloutListView(QTableView* lv, const std::vector<std::shared_ptr<CElfSection>>& Sections) {
    // A null view, or one with another kind of model, is left as it is.
    auto* target = lv ? qobject_cast<CViewTableModel*>(lv->model()) : nullptr;
    if (!target) return;
    // Emptied first, so no rows of an earlier document stay behind the message.
    target->BeginChange();
    CViewTable& table = target->Table();
    // The rows hold the records themselves, so they stay valid whatever becomes of the document.
    table.Clear();
    modViews::FillCalculatorSections(table, Sections);
    target->EndChange();
    // The message comes after EndChange, because its event loop may repaint the list, which must
    // not happen in the middle of a reset.
    if (Sections.empty()) {
        ShowMessage(QMessageBox::NoIcon,
                    QStringLiteral("No section headers (stripped?). Calculator still works via segments."));
        return;
    }
    SizeListColumns(lv, *target);
}

void frmElfOffsets::SizeListColumns(QTableView* lv, const CViewTableModel& target) {
    const CViewTable& table = target.Table();
    const int columns = target.columnCount();
    if (columns <= 0) return;
    // The columns' widths as their table says; the filling one takes what the others leave,
    // less a margin.
    QHeaderView* header = lv->horizontalHeader();
    // A first pass gives the fixed and filling columns a width, because the second reads
    // sectionPosition, which is the sum of the widths before a column.
    for (int k = 0; k < columns; ++k) {
        const Width width = table.Column(k).width;
        if (width.rule == Width::Rule::Fixed) header->resizeSection(k, Px(width.twips));
        if (width.rule == Width::Rule::Fill) header->resizeSection(k, Px(1000));
    }
    // The filling column stops where the rows' width does, the vertical scroll bar's
    // room left, so that no horizontal scroll bar is needed.
    const int free = CColumnSizer::FreeWidth(*lv);
    // The filling column gets the distance from its left edge to the limit. With a view 7035 twips
    // wide, the limit is 6935 unless FreeWidth is smaller, so a column starting at 5000 becomes
    // 1935 wide.
    for (int k = 0; k < columns; ++k)
        if (table.Column(k).width.rule == Width::Rule::Fill)
            header->resizeSection(k, std::min(lv->width() - Px(100), free) - header->sectionPosition(k));
}

std::string frmElfOffsets::LoadBaseHex() const {
    std::optional<U64Value> lowest;
    for (const auto& seg : editor_->Segments)
        if (seg->IsLoad() && (!lowest || seg->p_vaddr.IsLessThan(*lowest))) lowest = seg->p_vaddr;
    return lowest.value_or(U64Value()).ToText();
}

// ---- the two boxes ----

void frmElfOffsets::Enable(QLineEdit* t, bool enabled) {
    // Only colour, text and focus change. The box still takes typing, and mode_ alone decides
    // which one is read.
    QPalette p = t->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(enabled ? QPalette::Base : QPalette::Window));
    t->setPalette(p);
    t->setText(QString());
    if (enabled) t->setFocus();
}

void frmElfOffsets::Option1_Click(int Index) {
    // Both boxes are emptied first, so no result of the other direction stays beside the new
    // input. Clicking the option already chosen empties them too.
    Enable(txtVA, false);
    Enable(txtOffset, false);
    if (Index == 0) Enable(txtVA, true);
    if (Index == 1) Enable(txtOffset, true);
    mode_ = Index;
}

bool frmElfOffsets::GetHextxt(QLineEdit* t, int32_t& v) {
    std::string text = t->text().toStdString();
    // A "0x" prefix is allowed, as in the address box; what follows it must be digits.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    // Hexadecimal digits only, at most 32 significant bits; leading zeros are not significant.
    uint64_t value = 0;
    // An empty text, or a "0x" with nothing after it, is refused.
    bool ok = !text.empty();
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        // The top four of the 32 bits must be free before another digit is shifted in. For
        // FFFFFFFF, the value before the eighth digit is FFFFFFF, so it passes; for 100000000, it
        // is 10000000 before the ninth, so that digit is refused. Leading zeros keep the value at
        // 0 and may be any number.
        if (digit < 0 || (value >> 28) != 0) {
            ok = false;
            break;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (!ok) {
        ShowMessage(QMessageBox::Information, QStringLiteral("Error ") + t->text() + QStringLiteral(" is not valid hex number"));
        return false;
    }
    // The bits are kept, so 80000000 and above become negative: FFFFFFFF gives -1. On failure v is
    // left untouched.
    v = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

bool frmElfOffsets::FileExists(const std::string& path) { return kestrix::support::FileExists(path); }

// ---- calculating ----

void frmElfOffsets::cmdCalculate_Click() {
    if (!editor_) return;
    std::optional<U64Value> va;
    int32_t off = -1;
    if (mode_ == 0) {
        U64Value typed;
        if (!typed.FromText(txtVA->text().toStdString())) {
            ShowMessage(QMessageBox::Information, QStringLiteral("Error ") + txtVA->text() + QStringLiteral(" is not valid hex number"));
            return;
        }
        va = typed;
        off = editor_->VAtoOffset(typed);
        txtOffset->setText(off < 0 ? QStringLiteral("n/a")
                                   : QString::fromStdString(kestrix::support::HexDigits(static_cast<uint32_t>(off))));
    } else {
        if (!GetHextxt(txtOffset, off)) return;
        // Past the end of the file, or outside every loadable segment, an offset has no address.
        if (static_cast<uint32_t>(off) >= static_cast<uint64_t>(editor_->LoadedFileSize())) {
            txtVA->setText(QStringLiteral("no address"));
            lblSection->setText(QStringLiteral("(past the end of the file)"));
            return;
        }
        if (!InLoadSegment(off)) {
            txtVA->setText(QStringLiteral("no address"));
            std::string s = SectionNameAtOffset(off);
            AppendBytes(s, off);
            lblSection->setText(DisplayQString(s));
            return;
        }
        try {
            va = editor_->OffsetToVA(off);
        } catch (const CElfError&) {
            // A loadable segment whose 32-bit offset and size overflow: no address can be named.
        }
        txtVA->setText(va ? QString::fromStdString(va->ToText()) : QStringLiteral("n/a"));
    }

    std::string s = va ? SectionNameForVA(*va) : "(no section)";
    AppendBytes(s, off);
    lblSection->setText(DisplayQString(s));  // the layout gives it the text's width
}

bool frmElfOffsets::InLoadSegment(int32_t off) const {
    const uint64_t at = static_cast<uint64_t>(off);
    for (const auto& seg : editor_->Segments)
        if (seg->IsLoad() && at >= seg->p_offset.Value() && at - seg->p_offset.Value() < seg->p_filesz.Value()) return true;
    return false;
}

std::string frmElfOffsets::SectionNameAtOffset(int32_t off) const {
    const uint64_t at = static_cast<uint64_t>(off);
    for (const auto& sec : editor_->Sections)
        if (sec->sh_type != elf::SHT_NOBITS && sec->sh_size.Value() > 0 && at >= sec->sh_offset.Value() &&
            at - sec->sh_offset.Value() < sec->sh_size.Value())
            return std::string(modViewText::ShownName(sec->NameView()));
    return "(no section)";
}

void frmElfOffsets::AppendBytes(std::string& s, int32_t off) const {
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
    bool fileBacked = off >= 0;
    if (fileBacked) {
        // Bytes past the end of the file show as 00.
        fileBacked = off < editor_->LoadedFileSize();
        if (fileBacked) {
            const std::vector<uint8_t> read = editor_->ReadBytes(off, sizeof bytes);
            std::copy(read.begin(), read.end(), bytes);
        }
    }
    if (fileBacked) {
        s += "   ";
        for (unsigned char b : bytes) {
            char byte[3] = {' '};
            kestrix::support::WriteHexByte(byte + 1, b);
            s.append(byte, sizeof byte);
        }
    } else {
        s += "   (not file-backed)";
    }
}

std::string frmElfOffsets::SectionNameForVA(const U64Value& va) const {
    // A core file's sections only say "load": the mapped file names the address better.
    const std::string mappedFirst = modNoteText::MappedFileAt(mapped_, va.Value());
    if (!mappedFirst.empty()) return mappedFirst;
    for (const auto& sec : editor_->Sections)
        if (sec->OccupiesImage() && !sec->sh_addr.IsZero() && va.IsAtLeast(sec->sh_addr) &&
            va.IsLessThan(sec->sh_addr.Plus(sec->sh_size)))
            return std::string(modViewText::ShownName(sec->NameView()));
    return "(no section)";
}

// ---- copying ----

std::string frmElfOffsets::GetAllElements(const QAbstractItemView* lv, bool selectedOnly, bool incHeader,
                                          bool autoPad) {
    return modListCopy::ListViewToText(CItemViewSource(lv),
                                       {.selectedOnly = selectedOnly, .header = incHeader, .padded = autoPad});
}

std::string frmElfOffsets::PadText(const std::string& value, size_t width, char fill, bool padRight) {
    return modListCopy::PadText(value, width, fill, padRight);
}

std::string frmElfOffsets::AbbreviateHeaders(std::string text) {
    static const std::pair<std::string_view, std::string_view> kShorter[] = {
        {"Address", "Addr"}, {"Offset", "Off"}, {"Flags", "Flg"}};
    // The search goes on after the inserted word, so every occurrence is replaced: "Address
    // Offset" becomes "Addr Off". Case has to match, so "address" stays.
    for (const auto& [word, shorter] : kShorter)
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + shorter.size()))
            text.replace(at, word.size(), shorter);
    return text;
}

bool frmElfOffsets::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvSect->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        lvSect_MouseUp(mouse->button(), mouse->globalPosition().toPoint());
    }
    // The release is passed on, not consumed, so the view still handles it after the menu is
    // opened.
    return QWidget::eventFilter(watched, event);
}

void frmElfOffsets::lvSect_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    // popup returns at once; the choice arrives later through the actions' triggered signals.
    if (button == Qt::RightButton) mnuPopup->popup(globalPos);
}

void frmElfOffsets::mnuCopyRow_Click() { CopyRows(true); }

void frmElfOffsets::mnuCopyTable_Click() { CopyRows(false); }

void frmElfOffsets::CopyRows(bool selectedOnly) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    try {
        clipboard->setText(QString::fromStdString(AbbreviateHeaders(GetAllElements(lvSect, selectedOnly))));
    } catch (const std::exception& e) {
        ShowMessage(QMessageBox::Warning, QStringLiteral("Not copied: ") + QString::fromLocal8Bit(e.what()));
    }
}
