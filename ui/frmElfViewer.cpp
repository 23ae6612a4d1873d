#include "frmElfViewer.h"

#include <kestrix/CElfEditor.h>
#include "CFileMap.h"
#include "CViewTableModel.h"
#include "frmElfOffsets.h"
#include "modDetail.h"
#include "modListCopy.h"
#include "modViewText.h"

#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

using namespace kestrix;

namespace {

// The rows a copy reads: the table's rows with the list's selection as their flags.
class CSelectedTable : public CTableSource {
public:
    CSelectedTable(const CTableSource& table, std::vector<std::pair<size_t, size_t>> ranges)
        : table_(table), ranges_(std::move(ranges)) {}
    int ColumnCount() const override { return table_.ColumnCount(); }
    std::string Caption(int column) const override { return table_.Caption(column); }
    size_t RowCount() const override { return table_.RowCount(); }
    std::string Cell(size_t row, int column) const override { return table_.Cell(row, column); }
    const std::vector<std::pair<size_t, size_t>>& Ranges() const { return ranges_; }
    bool IsSelected(size_t row) const override {
        // ranges_ are sorted, disjoint [first, last] pairs.
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), row,
                                   [](size_t r, const std::pair<size_t, size_t>& p) { return r < p.first; });
        return it != ranges_.begin() && row <= (it - 1)->second;
    }

private:
    const CTableSource& table_;
    std::vector<std::pair<size_t, size_t>> ranges_;
};

// The detail box's font: Courier New 8.25 pt; where it is missing, the first fixed-pitch
// font among what the system offers for it, the system's fixed font and common monospace
// families, so the hex dump's columns line up.
QFont DetailFont() {
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSizeF(8.25);
    if (QFontInfo(courier).family() == QLatin1String("Courier New")) return courier;

    std::vector<QFont> candidates{courier, QFontDatabase::systemFont(QFontDatabase::FixedFont)};
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "monospace"}) {
        QFont f(QString::fromLatin1(family));
        f.setStyleHint(QFont::TypeWriter);
        candidates.push_back(f);
    }
    for (QFont& f : candidates) {
        f.setPointSizeF(8.25);
        if (QFontInfo(f).fixedPitch()) return f;
    }
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fallback.setPointSizeF(8.25);
    return fallback;
}

// The height the file map adds to the window, its gap to the table included.
constexpr int kMapTwips = 1140;

}  // namespace

frmElfViewer::frmElfViewer(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Kestrix"));
    // Client area: the controls' layout with the same 60-twip margin on every side.
    setFixedSize(Px(8955), Px(6495 + kMapTwips));

    cmdLoad = new QPushButton(QStringLiteral("Load ELF..."), this);
    cmdLoad->setGeometry(Px(60), Px(60), Px(1335), Px(375));
    lblFile = new QLabel(QStringLiteral("(no file loaded)"), this);
    lblFile->setGeometry(Px(1500), Px(120), Px(7395), Px(315));
    cboView = new QComboBox(this);
    cboView->setEditable(false);
    cboView->setGeometry(Px(60), Px(540), Px(2475), Px(315));
    cmdDiff = new QPushButton(QStringLiteral("Diff"), this);
    cmdDiff->setGeometry(Px(2925), Px(540), Px(1095), Px(285));
    cmdOracle = new QPushButton(QStringLiteral("Oracle"), this);
    cmdOracle->setGeometry(Px(4230), Px(540), Px(1185), Px(285));

    // The file map sits above the table; the table and the detail box move down by its height.
    fileMap = new CFileMap(this);
    fileMap->setGeometry(Px(60), Px(960), Px(8835), Px(kMapTwips - 60));
    connect(fileMap, &CFileMap::SectionClicked, this, [this](int index) { ShowRecord("Sections", index); });
    connect(fileMap, &CFileMap::SegmentClicked, this, [this](int index) { ShowRecord("Program Headers", index); });

    model = new CViewTableModel(this);
    lvData = new QTableView(this);
    lvData->setGeometry(Px(60), Px(960 + kMapTwips), Px(8835), Px(3915));
    lvData->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvData->setSortingEnabled(false);
    lvData->setWordWrap(false);
    lvData->setShowGrid(false);
    lvData->setCornerButtonEnabled(false);
    lvData->setAcceptDrops(false);
    lvData->viewport()->setAcceptDrops(false);
    // Rows are never measured: every row has the same fixed height.
    QHeaderView* rowsHeader = lvData->verticalHeader();
    rowsHeader->setVisible(false);
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = lvData->fontMetrics().height() + 4;
    rowsHeader->setMinimumSectionSize(rowHeight);
    rowsHeader->setDefaultSectionSize(rowHeight);
    QHeaderView* columnsHeader = lvData->horizontalHeader();
    columnsHeader->setSectionsClickable(false);
    columnsHeader->setSortIndicatorShown(false);
    columnsHeader->setHighlightSections(false);
    columnsHeader->setStretchLastSection(false);
    columnsHeader->setSectionResizeMode(QHeaderView::Interactive);
    columnsHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvData->setModel(model);
    lvData->viewport()->installEventFilter(this);

    txtDetail = new QPlainTextEdit(this);
    txtDetail->setGeometry(Px(60), Px(4980 + kMapTwips), Px(8835), Px(1455));
    txtDetail->setReadOnly(true);
    txtDetail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDetail->setFont(DetailFont());
    txtDetail->setAcceptDrops(false);
    txtDetail->viewport()->setAcceptDrops(false);

    // The popup exists for the window's lifetime and only ever shows at the mouse.
    mnuPopup = new QMenu(QStringLiteral("mnuPopup"), this);
    mnuCopyRow = mnuPopup->addAction(QStringLiteral("Copy Row"));
    mnuCopyTable = mnuPopup->addAction(QStringLiteral("Copy Table"));
    mnuOffsetCalculator = mnuPopup->addAction(QStringLiteral("Offset Calculator..."));
    mnuOffsetCalculator->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    mnuOffsetCalculator->setEnabled(false);
    addAction(mnuOffsetCalculator);  // the shortcut works while the popup is hidden
    mnuPopup->hide();
    frmElfOffsets::InstallHook();

    connect(cmdLoad, &QPushButton::clicked, this, [this] { cmdLoad_Click(); });
    connect(cmdDiff, &QPushButton::clicked, this, [this] { cmdDiff_Click(); });
    connect(cmdOracle, &QPushButton::clicked, this, [this] { cmdOracle_Click(); });
    connect(cboView, &QComboBox::currentIndexChanged, this, [this] { cboView_Click(); });
    connect(lvData, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) lvData_ItemClick(index.row());
    });
    connect(mnuCopyRow, &QAction::triggered, this, [this] { mnuCopyRow_Click(); });
    connect(mnuCopyTable, &QAction::triggered, this, [this] { mnuCopyTable_Click(); });
    connect(mnuOffsetCalculator, &QAction::triggered, this, [this] { mnuOffsetCalculator_Click(); });

    setAcceptDrops(true);
    FillViewList();

    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

frmElfViewer::~frmElfViewer() = default;

const CViewTable& frmElfViewer::Table() const { return model->Table(); }

double frmElfViewer::Dpi() const {
    const QScreen* s = screen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

int frmElfViewer::TwipsToPixels(int twips, double dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }

int frmElfViewer::Px(int twips) const { return TwipsToPixels(twips, Dpi()); }

int frmElfViewer::ColumnWidthTwips(int listTwips, int columns) { return (listTwips - 200) / columns; }

// ---- loading ----

void frmElfViewer::cmdLoad_Click() {
    const std::string path = BrowseForFile();
    if (path.empty()) return;
    LoadPath(path);
}

bool frmElfViewer::LoadPath(const std::string& path) {
    auto document = std::make_shared<CElfEditor>();
    if (document->LoadFile(path)) {
        Initilize(std::move(document));
        return true;
    }
    ShowLoadFailure(QStringLiteral("Load failed:\r\n") + DisplayQString(document->errMessage()));
    return false;
}

std::string frmElfViewer::BrowseForFile() {
    const QString chosen = RunOpenDialog();
    if (chosen.isEmpty()) return {};
    return QFile::encodeName(chosen).toStdString();
}

QString frmElfViewer::RunOpenDialog() {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Select an ELF file"), QString(),
                                        QStringLiteral("ELF / all files (*)"));
}

void frmElfViewer::ShowLoadFailure(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox::warning(this, QStringLiteral("Kestrix"), shown.trimmed(), QMessageBox::Ok);
}

void frmElfViewer::Initilize(std::shared_ptr<CElfEditor> document) {
    editor = std::move(document);
    FillViewList();
    if (editor) {
        const CElfHeader& h = *editor->Header;
        std::string line = editor->LoadedFile + "   [" + h.ClassName() + " " +
                           (editor->isLittleEndian ? "LE" : "BE") + " " + editor->MachineType + " " + h.TypeName() +
                           "]";
        // Every decoder runs now, so the count covers the whole file.
        const std::string problems = modViewText::ProblemCount(editor->AllWarnings().size());
        if (!problems.empty()) line += "   " + problems;
        lblFile->setText(DisplayQString(line));
        mnuOffsetCalculator->setEnabled(true);
    }
    fileMap->SetDocument(editor.get());
    if (cboView->currentIndex() < 0) cboView->setCurrentIndex(0);
    RefreshView();
    show();
    // An open calculator follows the shown document.
    if (editor && frmElfOffsets::IsOpen()) editor->ShowOffsetCalculator();
}

void frmElfViewer::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void frmElfViewer::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile()) return;
    event->acceptProposedAction();
    LoadPath(QFile::encodeName(url.toLocalFile()).toStdString());
}

// ---- views ----

void frmElfViewer::FillViewList() {
    if (cboView->count() > 0) return;
    for (const char* name : modViewText::kViewNames) cboView->addItem(QString::fromLatin1(name));
    cboView->setCurrentIndex(0);
}

void frmElfViewer::cboView_Click() { RefreshView(); }

void frmElfViewer::RefreshView() {
    if (!editor || !editor->isLoaded) return;
    currentView = cboView->currentText().toStdString();
    model->BeginChange();
    model->Table().Clear();
    txtDetail->setPlainText(QString());
    try {
        if (currentView == "Header") ShowHeader();
        else if (currentView == "Program Headers") ShowSegments();
        else if (currentView == "Sections") ShowSections();
        else if (currentView == "Dynamic") ShowDynamic();
        else if (currentView == "Imports (.dynsym)") ShowImports();
        else if (currentView == "Exports (.dynsym)") ShowExports();
        else if (currentView == "Symbols (.symtab)") ShowSymbols();
        else if (currentView == "Problems") ShowProblems();
    } catch (const std::exception&) {
        // Whatever was added stays shown.
    }
    model->EndChange();
    SizeColumns();
}

void frmElfViewer::ShowHeader() {
    SetColumns(modViewText::HeaderCaptions());
    for (auto& row : modViewText::HeaderRows(*editor->Header)) AddRow(std::move(row));
}

void frmElfViewer::ShowSegments() {
    SetColumns(modViewText::SegmentCaptions());
    for (const auto& seg : editor->Segments) AddRow(modViewText::SegmentCells(*seg));
}

void frmElfViewer::ShowSections() {
    SetColumns(modViewText::SectionCaptions());
    for (const auto& sec : editor->Sections) AddRow(modViewText::SectionCells(*sec));
}

void frmElfViewer::ShowDynamic() {
    SetColumns(modViewText::DynamicCaptions());
    for (auto& row : modViewText::DynamicRows(*editor->Dynamic())) AddRow(std::move(row));
}

void frmElfViewer::ShowImports() {
    SetColumns(modViewText::ImportCaptions());
    std::shared_ptr<const CElfSymbols> syms = editor->Symbols();
    if (syms->Imports.empty()) {
        AddRow(modViewText::NoImportsRow());
        return;
    }
    AddRows(syms->Imports.size(), [syms](size_t i, int column) {
        const CElfSymbol& s = *syms->Imports[i];
        return modViewText::ImportCell(s, syms->NameOf(s), column);
    });
}

void frmElfViewer::ShowExports() {
    SetColumns(modViewText::ExportCaptions());
    std::shared_ptr<const CElfSymbols> syms = editor->Symbols();
    if (syms->Exports.empty()) {
        AddRow(modViewText::NoExportsRow());
        return;
    }
    AddRows(syms->Exports.size(), [syms](size_t i, int column) {
        const CElfSymbol& s = *syms->Exports[i];
        return modViewText::ExportCell(s, syms->NameOf(s), column);
    });
}

void frmElfViewer::ShowSymbols() {
    SetColumns(modViewText::SymbolCaptions());
    std::shared_ptr<const CElfSymbols> syms = editor->SymbolsAll();
    if (syms->All.empty()) {
        AddRow(modViewText::NoSymbolsRow());
        return;
    }
    AddRows(syms->All.size(), [syms](size_t i, int column) {
        const CElfSymbol& s = syms->All[i];
        return modViewText::SymbolCell(s, syms->NameOf(s), column);
    });
}

void frmElfViewer::ShowProblems() {
    SetColumns(modViewText::ProblemCaptions());
    std::shared_ptr<CElfEditor> doc = editor;
    const size_t count = doc->AllWarnings().size();
    if (count == 0) {
        AddRow(modViewText::NoProblemsRow());
        return;
    }
    AddRows(count, [doc](size_t i, int column) { return modViewText::ProblemCell(doc->Warnings()[i], i, column); });
}

void frmElfViewer::ShowRecord(const char* view, int row) {
    if (!editor || !editor->isLoaded) return;
    cboView->setCurrentText(QString::fromLatin1(view));
    if (currentView != view) RefreshView();
    if (row < 0 || row >= model->rowCount()) return;
    lvData->selectRow(row);
    lvData->scrollTo(model->index(row, 0));
    lvData_ItemClick(row);
}

void frmElfViewer::SetColumns(const std::vector<std::string>& captions) { model->Table().SetColumns(captions); }

size_t frmElfViewer::AddRow(std::vector<std::string> cells) { return model->Table().AddRow(std::move(cells)); }

void frmElfViewer::AddRows(size_t count, CViewTable::CellFn cell) { model->Table().AddRows(count, std::move(cell)); }

void frmElfViewer::SizeColumns() {
    const int columns = model->columnCount();
    if (columns <= 0) return;
    const int listTwips = static_cast<int>(std::lround(lvData->width() * 1440.0 / Dpi()));
    const int width = Px(ColumnWidthTwips(listTwips, columns));
    for (int k = 0; k < columns; ++k) lvData->horizontalHeader()->resizeSection(k, width);
}

// ---- rows: details and copying ----

void frmElfViewer::lvData_ItemClick(int row) {
    std::string text;
    try {
        if (editor) text = modDetail::RowDetail(*editor, currentView, row);
    } catch (const std::exception&) {
        return;
    }
    txtDetail->setPlainText(DisplayQString(text));
}

bool frmElfViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvData->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        lvData_MouseUp(mouse->button(), mouse->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void frmElfViewer::lvData_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    if (button == Qt::RightButton) mnuPopup->popup(globalPos);
}

void frmElfViewer::mnuCopyRow_Click() { CopyRows(true); }

void frmElfViewer::mnuCopyTable_Click() { CopyRows(false); }

void frmElfViewer::mnuOffsetCalculator_Click() {
    if (editor) editor->ShowOffsetCalculator();
}

void frmElfViewer::CopyRows(bool selectedOnly) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    std::vector<std::pair<size_t, size_t>> ranges;
    if (selectedOnly && lvData->selectionModel()) {
        for (const QItemSelectionRange& r : lvData->selectionModel()->selection())
            ranges.emplace_back(static_cast<size_t>(r.top()), static_cast<size_t>(r.bottom()));
        std::sort(ranges.begin(), ranges.end());
        // Merge overlapping ranges so that a binary search finds each row's range.
        std::vector<std::pair<size_t, size_t>> merged;
        for (const auto& r : ranges) {
            if (!merged.empty() && r.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        ranges = std::move(merged);
    }
    const CSelectedTable source(model->Table(), std::move(ranges));
    // The text of ListViewToText, written straight into the clipboard's UTF-8 bytes so that
    // a table of millions of rows is held once, not as lines, a joined copy and UTF-16.
    size_t copiedRows = source.RowCount();
    if (selectedOnly) {
        copiedRows = 0;
        for (const auto& r : source.Ranges()) copiedRows += r.second - r.first + 1;
    }
    QByteArray text;
    bool first = true;
    modListCopy::ListViewLines(source, selectedOnly, true, true, [&](const std::string& line) {
        // Every padded row is about as long as the header line: room for all of them at once.
        if (first) text.reserve(static_cast<qsizetype>((line.size() + 2) * (copiedRows + 2)));
        if (!first) text.append("\r\n", 2);
        first = false;
        text.append(line.data(), static_cast<qsizetype>(line.size()));
    });
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    mime->setData(QStringLiteral("text/plain"), text);
    clipboard->setMimeData(mime);
}
