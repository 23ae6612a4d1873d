#include "frmElfViewer.h"

#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "CDemangledNames.h"
#include "CElidedComboBox.h"
#include "CElidedLabel.h"
#include "CFieldEditor.h"
#include "CFileMap.h"
#include "CCrossCheck.h"
#include "CColumnSizer.h"
#include "CCopiedRows.h"
#include "CCopyBudget.h"
#include "CCopyProgress.h"
#include "CHexView.h"
#include "CSortMenu.h"
#include "CSymbolRows.h"
#include "CView.h"
#include "CViewTableModel.h"
#include "frmElfOffsets.h"
#include "modCrossCheck.h"
#include "modDependencies.h"
#include "modListCopy.h"
#include "modNoteText.h"
#include "modTwips.h"
#include "modViewText.h"
#include "modViews.h"

#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <utility>

using namespace kestrix;
using namespace kestrix::view;

namespace {

// The rows a copy reads: the rows as shown (sorted and filtered) with the rows the copy
// takes as their selected flags.
class CSelectedTable : public CTableSource {
public:
    CSelectedTable(const CViewTableModel& model, const CCopiedRows& copied)
        : model_(model), table_(model.Table()), copied_(copied) {}
    int ColumnCount() const override { return table_.ColumnCount(); }
    std::string Caption(int column) const override { return table_.Caption(column); }
    size_t RowCount() const override { return static_cast<size_t>(model_.rowCount()); }
    std::string Cell(size_t row, int column) const override {
        if (progress_) progress_->Step();
        return table_.Cell(model_.SourceRow(static_cast<int>(row)), column);
    }
    // Every cell read is a step of the copy's progress.
    void SetProgress(CCopyProgress* progress) { progress_ = progress; }
    bool IsSelected(size_t row) const override { return copied_.Contains(row); }

private:
    const CViewTableModel& model_;
    const CViewTable& table_;
    const CCopiedRows& copied_;
    CCopyProgress* progress_ = nullptr;
};

// The row count's place in the filter row: it would be as wide as the longest count (its
// text at that width) and is never wider; it gives way first when the row is short.
class CCountItem : public QWidgetItem {
public:
    CCountItem(QWidget* label, QString longest) : QWidgetItem(label), longest_(std::move(longest)) {}
    QSize sizeHint() const override { return {Wants(), QWidgetItem::sizeHint().height()}; }
    QSize maximumSize() const override { return {Wants(), QWidgetItem::maximumSize().height()}; }

private:
    int Wants() const { return widget()->fontMetrics().horizontalAdvance(longest_); }
    QString longest_;
};

// Where the settings live: the user's configuration of the program.
constexpr const char* kSettingsOrg = "Kestrix";
constexpr const char* kSettingsApp = "Kestrix";
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kSplitterKey = "window/splitter";
constexpr const char* kHexBytesKey = "hex/bytesPerRow";
constexpr const char* kFolderKey = "files/lastFolder";
constexpr const char* kRecentKey = "files/recent";
constexpr qsizetype kMostRecentFiles = 10;

// Digits in groups of three: 1,999,000.
QString Grouped(size_t n) {
    QString digits = QString::number(static_cast<qulonglong>(n));
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// The open dialog starts in the folder of the file last opened.
void RememberFolder(const QString& file) {
    QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    settings.setValue(QString::fromLatin1(kFolderKey), QFileInfo(file).absolutePath());
}

// Rows moved by more than this lose their selection first (see DropLargeSelection).
constexpr qsizetype kMostSelectedRowsKept = 100000;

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

// The designed layout, in twips: the client area at its smallest (the size the window opens
// at) with the same 60-twip margin on every side, the height the file map adds to it (its gap
// to the table included), and the splitter's handle and first division.
constexpr int kMapTwips = 1140;
constexpr int kDesignWidth = 8955, kDesignHeight = 6495 + kMapTwips;
constexpr int kHandleTwips = 105, kTableTwips = 3915, kDetailTwips = 1455;

// The first views of the list share the table's width equally at the window's smallest size;
// the views after them are sized to their content.
constexpr int kSharingViews = 7;

}  // namespace

frmElfViewer::frmElfViewer(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Kestrix"));
    CreateControls();
    CreateTable();
    CreateDetail();
    CreatePopup();
    BindKeys();
    ConnectHandlers();
    edits_ = new CFieldEditor(this, lvData, lblFile);
    // The edited document shown anew: the file map and the current row's details.
    connect(edits_, &CFieldEditor::DocumentEdited, this, [this] {
        fileMap->SetDocument(editor_.get());
        const QModelIndex current = lvData->currentIndex();
        if (current.isValid()) lvData_ItemClick(current.row());
    });
    // The title names the file shown and marks edits not saved.
    connect(edits_, &CFieldEditor::UnsavedChanged, this, [this](bool unsaved) { setWindowModified(unsaved); });
    connect(edits_, &CFieldEditor::LoadRequested, this, [this](const std::string& path) { ReloadInPlace(path); });
    // Where the save kept the file as it was: beside the count until the next view or filter.
    connect(edits_, &CFieldEditor::Saved, this, [this](const std::string& backup) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(backup));
        lblCount->setText(QStringLiteral("Saved; the file as it was is in ") + path);
        lblCount->SetShorterForms({QStringLiteral("Saved; backup ") + QFileInfo(path).fileName(), QStringLiteral("Saved")});
    });
    setAcceptDrops(true);
    FillViewList();
    PlaceAtDesignedSize();
}

void frmElfViewer::CreateControls() {
    cmdLoad = new QPushButton(QStringLiteral("Load ELF..."), this);
    lblFile = new CElidedLabel(QStringLiteral("(no file loaded)"), Qt::ElideMiddle, this);
    cboView = new CElidedComboBox(this);
    cboView->setEditable(false);
    cmdDiff = new QPushButton(QStringLiteral("Diff"), this);
    cmdOracle = new QPushButton(QStringLiteral("Oracle"), this);
    txtFilter = new QLineEdit(this);
    txtFilter->setPlaceholderText(QStringLiteral("Filter"));
    txtFilter->setToolTip(QStringLiteral("Rows with this text in some cell (Ctrl+F; Escape clears)"));
    txtFilter->setClearButtonEnabled(true);
    lblCount = new CElidedLabel(QString(), Qt::ElideRight, this);
    chkDemangle = new QCheckBox(QStringLiteral("Demangle"), this);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);

    // The file map sits above the table; the table and the detail box move down by its height.
    fileMap = new CFileMap(this);
}

void frmElfViewer::CreateTable() {
    model_ = new CViewTableModel(this);
    lvData = new QTableView(splitter);
    lvData->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvData->setSortingEnabled(false);  // header clicks sort through lvData_HeaderClick
    lvData->setTabKeyNavigation(false);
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
    lvData->setModel(model_);
    lvData->viewport()->installEventFilter(this);
    mnuSort = new CSortMenu(lvData);
    columnSizer_ = new CColumnSizer(lvData);
}

void frmElfViewer::CreateDetail() {
    // The detail text is the first tab; the hex view of the whole file the second.
    tabDetail = new QTabWidget(splitter);
    tabDetail->setDocumentMode(true);
    txtDetail = new QPlainTextEdit(tabDetail);
    txtDetail->setReadOnly(true);
    txtDetail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDetail->setTabChangesFocus(true);
    txtDetail->setFont(DetailFont());
    txtDetail->setAcceptDrops(false);
    txtDetail->viewport()->setAcceptDrops(false);
    hexView = new CHexView(tabDetail);
    tabDetail->addTab(txtDetail, QStringLiteral("Details"));
    tabDetail->addTab(hexView, QStringLiteral("Hex"));
    splitter->addWidget(lvData);
    splitter->addWidget(tabDetail);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
}

void frmElfViewer::CreatePopup() {
    // The popup exists for the window's lifetime and only ever shows at the mouse or,
    // from the keyboard, at the current row.
    mnuPopup = new QMenu(QStringLiteral("mnuPopup"), this);
    mnuCopyRow = mnuPopup->addAction(QStringLiteral("Copy Row"));
    mnuCopyTable = mnuPopup->addAction(QStringLiteral("Copy Table"));
    mnuOffsetCalculator = mnuPopup->addAction(QStringLiteral("Offset Calculator..."));
    mnuOffsetCalculator->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    mnuOffsetCalculator->setEnabled(false);
    addAction(mnuOffsetCalculator);  // the shortcut works while the popup is hidden
    mnuPopup->hide();
    mnuCopyRow->setShortcut(QKeySequence::Copy);
    mnuCopyRow->setShortcutContext(Qt::WidgetShortcut);
    lvData->addAction(mnuCopyRow);
}

void frmElfViewer::BindKeys() {
    // The keyboard: every command has a key.
    auto addKey = [this](QWidget* on, const QList<QKeySequence>& keys, Qt::ShortcutContext context, auto handler) {
        auto* action = new QAction(on);
        action->setShortcuts(keys);
        action->setShortcutContext(context);
        connect(action, &QAction::triggered, this, handler);
        on->addAction(action);
    };
    addKey(this, {QKeySequence::Open}, Qt::WindowShortcut, [this] { cmdLoad_Click(); });
    addKey(this, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, Qt::WindowShortcut,
           [this] { ShowRecentMenu(cmdLoad->mapToGlobal(cmdLoad->rect().bottomLeft())); });
    addKey(this, {QKeySequence::Find}, Qt::WindowShortcut, [this] {
        txtFilter->setFocus(Qt::ShortcutFocusReason);
        txtFilter->selectAll();
    });
    txtFilter->installEventFilter(this);  // Escape clears it
    addKey(lvData, {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}, Qt::WidgetShortcut,
           [this] { lvData_MenuKey(); });
    // Every view by key: the next and the previous one in the list.
    addKey(this, {QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, Qt::WindowShortcut, [this] { StepView(1); });
    addKey(this, {QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, Qt::WindowShortcut, [this] { StepView(-1); });
    // F5 loads the shown file again, on the same view, order and row.
    addKey(this, {QKeySequence(Qt::Key_F5)}, Qt::WindowShortcut, [this] {
        if (editor_ && editor_->isLoaded) ReloadInPlace(editor_->LoadedFile);
    });
    for (int i = 0; i < static_cast<int>(modViews::All().size()) && i < 9; ++i)
        addKey(this, {QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i))}, Qt::WindowShortcut,
               [this, i] { cboView->setCurrentIndex(i); });

    setTabOrder(cmdLoad, cboView);
    setTabOrder(cboView, txtFilter);
    setTabOrder(txtFilter, lvData);
    setTabOrder(lvData, txtDetail);
    setTabOrder(txtDetail, chkDemangle);
    setTabOrder(chkDemangle, cmdDiff);
    setTabOrder(cmdDiff, cmdOracle);
}

void frmElfViewer::ConnectHandlers() {
    connect(fileMap, &CFileMap::SectionClicked, this,
            [this](int index) { ShowRecord(modViews::Showing(CElfWarning::Subject::Section), index); });
    connect(fileMap, &CFileMap::SegmentClicked, this,
            [this](int index) { ShowRecord(modViews::Showing(CElfWarning::Subject::Segment), index); });
    connect(cmdLoad, &QPushButton::clicked, this, [this] { cmdLoad_Click(); });
    // The load button's menu (a right-click, or Ctrl+Shift+O): the last ten files loaded.
    cmdLoad->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmdLoad, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowRecentMenu(cmdLoad->mapToGlobal(at)); });
    connect(cmdDiff, &QPushButton::clicked, this, [this] { cmdDiff_Click(); });
    connect(cmdOracle, &QPushButton::clicked, this, [this] { cmdOracle_Click(); });
    connect(cboView, &QComboBox::currentIndexChanged, this, [this] { cboView_Click(); });
    connect(txtFilter, &QLineEdit::textChanged, this, [this] { txtFilter_Change(); });
    connect(chkDemangle, &QCheckBox::toggled, this, [this] { chkDemangle_Click(); });
    connect(lvData, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) lvData_ItemClick(index.row());
    });
    // The detail box follows the current row, however it was reached.
    connect(lvData->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) lvData_ItemClick(current.row());
            });
    QHeaderView* columnsHeader = lvData->horizontalHeader();
    connect(columnsHeader, &QHeaderView::sectionClicked, this, [this](int column) { lvData_HeaderClick(column); });
    connect(mnuSort, &CSortMenu::SortRequested, this, &frmElfViewer::SortBy);
    // Widths the user drags, or fits by double-clicking a border, stay until the next fill.
    connect(columnsHeader, &QHeaderView::sectionResized, this, [this] {
        if (!sizingColumns_ && QGuiApplication::mouseButtons() != Qt::NoButton) userSized_ = true;
    });
    connect(columnsHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this] { userSized_ = true; });
    // Other rows come into view by scrolling, sorting or filtering: the columns widen to fit them.
    connect(lvData->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { SizeColumns(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { SizeColumns(); });
    connect(mnuCopyRow, &QAction::triggered, this, [this] { mnuCopyRow_Click(); });
    connect(mnuCopyTable, &QAction::triggered, this, [this] { mnuCopyTable_Click(); });
    connect(mnuOffsetCalculator, &QAction::triggered, this, [this] { mnuOffsetCalculator_Click(); });
}

void frmElfViewer::PlaceAtDesignedSize() {
    // The designed size is the one the window opens at and the smallest it can be made.
    resize(Px(kDesignWidth), Px(kDesignHeight));
    setMinimumSize(Px(kDesignWidth), Px(kDesignHeight));
    splitter->setHandleWidth(Px(kHandleTwips));
    CreateLayout();
    ApplyLayout();
    splitter->setSizes({Px(kTableTwips), Px(kDetailTwips)});
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmElfViewer::CreateLayout() {
    // The designed places in twips at the smallest size; every gap is the difference of two
    // rounded places, so that each control sits on the pixel its place gives. What the window
    // grows by goes to the file line, the filter row, the file map's width and the splitter
    // with the table and the detail box.
    QBoxLayout* rows = modTwips::TightBox(QBoxLayout::TopToBottom, this);
    const auto row = [rows](int stretch = 0) { return modTwips::TightBox(QBoxLayout::LeftToRight, rows, stretch); };
    const int right = Px(kDesignWidth);  // the right edge, from which the right margins count

    // "Load ELF..." and the file line beside it, a little lower.
    rows->addSpacing(Px(60));
    QBoxLayout* top = row();
    top->addSpacing(Px(60));
    cmdLoad->setFixedSize(Px(1335), Px(375));
    top->addWidget(cmdLoad);
    top->addSpacing(Px(1500) - Px(60) - Px(1335));
    QBoxLayout* fileLine = modTwips::TightBox(QBoxLayout::TopToBottom, top);
    fileLine->addSpacing(Px(120) - Px(60));
    lblFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblFile->setFixedHeight(Px(315));
    fileLine->addWidget(lblFile);
    fileLine->addStretch();
    top->addSpacing(right - Px(1500) - Px(7395));
    rows->addSpacing(Px(540) - Px(60) - std::max(Px(375), Px(120) - Px(60) + Px(315)));

    // The view list and the buttons; right of "Oracle" the filter box, its count and the check
    // box at the right edge. The filter box keeps its smallest width while the count takes what
    // it needs of the room, so that it reads whole once the window is a little wider than its
    // smallest; then the filter box grows to its widest and the rest is left empty.
    QBoxLayout* controls = row();
    controls->addSpacing(Px(60));
    cboView->setFixedSize(Px(2475), Px(315));
    controls->addWidget(cboView);
    controls->addSpacing(Px(2925) - Px(60) - Px(2475));
    cmdDiff->setFixedSize(Px(1095), Px(285));
    controls->addWidget(cmdDiff, 0, Qt::AlignTop);
    controls->addSpacing(Px(4230) - Px(2925) - Px(1095));
    cmdOracle->setFixedSize(Px(1185), Px(285));
    controls->addWidget(cmdOracle, 0, Qt::AlignTop);
    controls->addSpacing(Px(5520) - Px(4230) - Px(1185));
    txtFilter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    txtFilter->setMinimumWidth(Px(1000));
    txtFilter->setMaximumWidth(Px(4500));
    txtFilter->setFixedHeight(Px(315));
    controls->addWidget(txtFilter, 1);
    controls->addSpacing(Px(90));
    lblCount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblCount->setFixedHeight(Px(315));
    controls->addItem(new CCountItem(lblCount, RowCountText(9999999, 9999999)));
    controls->addStretch();
    controls->addSpacing(Px(90));
    chkDemangle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chkDemangle->setFixedHeight(Px(315));
    controls->addWidget(chkDemangle);
    controls->addSpacing(right - Px(kDesignWidth - 60));
    rows->addSpacing(Px(960) - Px(540) - Px(315));

    // The file map, then the table and the detail box, as wide as the window less its margins.
    QBoxLayout* map = row();
    map->addSpacing(Px(60));
    fileMap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fileMap->setFixedHeight(Px(kMapTwips - 60));
    map->addWidget(fileMap);
    map->addSpacing(right - Px(60) - Px(kDesignWidth - 120));
    rows->addSpacing(Px(960 + kMapTwips) - Px(960) - Px(kMapTwips - 60));
    QBoxLayout* content = row(1);
    content->addSpacing(Px(60));
    splitter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    content->addWidget(splitter);
    content->addSpacing(right - Px(60) - Px(kDesignWidth - 120));
    rows->addSpacing(Px(kDesignHeight) - Px(960 + kMapTwips) - Px(kTableTwips + kHandleTwips + kDetailTwips));
}

void frmElfViewer::ApplyLayout() {
    layout()->invalidate();
    layout()->activate();
}

void frmElfViewer::closeEvent(QCloseEvent* event) {
    if (!edits_->MayDiscard()) return event->ignore();
    SaveSettings();
    QWidget::closeEvent(event);
}

void frmElfViewer::RestoreSettings() {
    QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    const QByteArray geometry = settings.value(QString::fromLatin1(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    ApplyLayout();  // the splitter at its restored size before it takes its restored division
    const QByteArray sizes = settings.value(QString::fromLatin1(kSplitterKey)).toByteArray();
    if (!sizes.isEmpty()) splitter->restoreState(sizes);
    hexView->SetBytesPerRowSetting(settings.value(QString::fromLatin1(kHexBytesKey), hexView->BytesPerRowSetting()).toInt());
}

void frmElfViewer::SaveSettings() const {
    QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    settings.setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
    settings.setValue(QString::fromLatin1(kSplitterKey), splitter->saveState());
    settings.setValue(QString::fromLatin1(kHexBytesKey), hexView->BytesPerRowSetting());
}

frmElfViewer::~frmElfViewer() = default;

const CViewTable& frmElfViewer::Table() const { return model_->Table(); }

int frmElfViewer::TwipsToPixels(int twips, double dpi) { return modTwips::TwipsToPixels(twips, dpi); }

int frmElfViewer::Px(int twips) const { return modTwips::Px(*this, twips); }


// ---- loading ----

void frmElfViewer::cmdLoad_Click() {
    const std::string path = BrowseForFile();
    if (path.empty()) return;
    LoadPath(path);
}

bool frmElfViewer::LoadPath(const std::string& path) {
    if (!edits_->MayDiscard()) return false;
    auto document = std::make_shared<CElfEditor>();
    if (document->LoadFile(path)) {
        // Every way of loading (the dialog, the command line, a drop) sets the dialog's folder
        // and puts the file first among the recent ones.
        RememberFolder(QFile::decodeName(QByteArray::fromStdString(path)));
        RememberRecent(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absoluteFilePath());
        Initilize(std::move(document));
        return true;
    }
    ShowLoadFailure(QStringLiteral("Load failed:\r\n") + DisplayQString(document->errMessage()));
    return false;
}

void frmElfViewer::LoadAtStart(const std::string& path) {
    QTimer::singleShot(0, this, [this, path] { LoadPath(path); });
}

bool frmElfViewer::ReloadInPlace(const std::string& path) {
    // The view, its order and the current row as they are, to be shown again on the file as
    // it now is.
    const int column = model_->SortColumn();
    const Qt::SortOrder order = model_->SortOrder();
    const QModelIndex current = lvData->currentIndex();
    const size_t source = current.isValid() ? model_->SourceRow(current.row()) : SIZE_MAX;
    const int scrolled = lvData->verticalScrollBar()->value();
    const bool same = editor_ && editor_->LoadedFile == path;
    if (!LoadPath(path)) return false;
    if (!same) return true;
    if (column >= 0) SortBy(column, order);
    if (source == SIZE_MAX) return true;
    const int shown = model_->ShownRow(source);
    if (shown < 0) return true;
    lvData->selectRow(shown);
    lvData->verticalScrollBar()->setValue(scrolled);
    lvData_ItemClick(shown);
    return true;
}

QStringList frmElfViewer::RecentFiles() {
    const QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    return settings.value(QString::fromLatin1(kRecentKey)).toStringList();
}

void frmElfViewer::RememberRecent(const QString& file) {
    QStringList recent = RecentFiles();
    recent.removeAll(file);
    recent.prepend(file);
    while (recent.size() > kMostRecentFiles) recent.removeLast();
    QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    settings.setValue(QString::fromLatin1(kRecentKey), recent);
}

void frmElfViewer::ShowRecentMenu(const QPoint& globalPos) {
    auto* menu = new QMenu(QStringLiteral("Recent Files"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList recent = RecentFiles();
    for (qsizetype i = 0; i < recent.size(); ++i) {
        const QString file = recent[i];
        // The first nine by their digit, the tenth by 0.
        const QString key = i < 9 ? QString::number(i + 1) : QStringLiteral("0");
        connect(menu->addAction(QLatin1Char('&') + key + QStringLiteral("  ") + file), &QAction::triggered, this,
                [this, file] { LoadPath(QFile::encodeName(file).toStdString()); });
    }
    if (recent.isEmpty()) menu->addAction(QStringLiteral("(no recent files)"))->setEnabled(false);
    mnuRecent = menu;
    menu->popup(globalPos);
}

std::string frmElfViewer::BrowseForFile() {
    const QString chosen = RunOpenDialog();
    if (chosen.isEmpty()) return {};
    RememberFolder(chosen);
    return QFile::encodeName(chosen).toStdString();
}

QString frmElfViewer::RunOpenDialog() {
    const QSettings settings(QString::fromLatin1(kSettingsOrg), QString::fromLatin1(kSettingsApp));
    return QFileDialog::getOpenFileName(this, OpenDialogTitle(), settings.value(QString::fromLatin1(kFolderKey)).toString(),
                                        QStringLiteral("ELF / all files (*)"));
}

void frmElfViewer::ShowLoadFailure(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox::warning(this, QStringLiteral("Kestrix"), shown.trimmed(), QMessageBox::Ok);
}

void frmElfViewer::Initilize(std::shared_ptr<CElfEditor> document) {
    if (document != editor_) demangled_.clear();
    editor_ = std::move(document);
    FillViewList();
    if (editor_) {
        const CElfHeader& h = *editor_->Header;
        std::string line = editor_->LoadedFile + "   [" + h.ClassName() + " " +
                           (editor_->isLittleEndian ? "LE" : "BE") + " " + editor_->MachineType + " " + h.TypeName() +
                           "]";
        // Every decoder runs now, so the count covers the whole file.
        const std::string problems = modViewText::ProblemCount(editor_->AllWarnings().size());
        if (!problems.empty()) line += "   " + problems;
        lblFile->setText(DisplayQString(line));
        // Where the whole line does not fit, the path gives way to the file's name first.
        const QString path = DisplayQString(editor_->LoadedFile);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        lblFile->SetShorterBeginning(slash > 0 ? path : QString(), QStringLiteral("\u2026") + path.mid(slash));
        setWindowTitle(path.mid(slash + 1) + QStringLiteral("[*] - Kestrix"));
        // Hovering the file line says whether the separate debug file is installed.
        lblFile->SetToolTipLines(DisplayQString(modNoteText::DebugFileText(*editor_)));
        mnuOffsetCalculator->setEnabled(true);
    }
    edits_->SetDocument(editor_);
    fileMap->SetDocument(editor_.get());
    hexView->SetDocument(editor_);
    if (cboView->currentIndex() < 0) cboView->setCurrentIndex(0);
    RefreshView();
    show();
    // An open calculator follows the shown document.
    if (editor_ && frmElfOffsets::IsOpen()) editor_->ShowOffsetCalculator();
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
    for (const CView* view : modViews::All())
        cboView->addItem(QString::fromLatin1(view->name.data(), static_cast<qsizetype>(view->name.size())));
    cboView->setCurrentIndex(0);
}

void frmElfViewer::cboView_Click() { RefreshView(); }

void frmElfViewer::StepView(int by) {
    const int count = cboView->count();
    if (count > 0) cboView->setCurrentIndex((cboView->currentIndex() + by + count) % count);
}

void frmElfViewer::RefreshView() {
    if (!editor_ || !editor_->isLoaded) return;
    currentView_ = cboView->currentText().toStdString();
    shownView_ = modViews::At(cboView->currentIndex());
    haveView_ = shownView_ != nullptr;
    edits_->SetView(shownView_);
    symbolRows_.reset();
    model_->BeginChange();
    model_->Table().Clear();
    txtDetail->setPlainText(QString());
    bool sortable = false;
    QString failure;
    try {
        if (haveView_) {
            CFillContext context;
            if (chkDemangle->isChecked())
                context.demangled = [this](const std::shared_ptr<const CElfSymbols>& symbols) {
                    return DemangledFor(symbols);
                };
            CFilled filled = shownView_->fill(model_->Table(), editor_, context);
            sortable = filled.sortable;
            symbolRows_ = std::move(filled.symbols);
        }
    } catch (const std::exception& e) {
        // Whatever was added stays shown, and the detail box says why the rest is missing.
        failure = QStringLiteral("The view stopped after %1 rows: ").arg(model_->Table().RowCount()) +
                  QString::fromLocal8Bit(e.what());
    }
    model_->EndChange();
    // A new fill shows every row: the filter box empties, which filters nothing anew (the
    // model's filter is gone with the fill). Its signals go out, so its clear button hides.
    txtFilter->clear();
    if (!failure.isEmpty()) txtDetail->setPlainText(failure);
    model_->SetSortable(sortable);
    QHeaderView* header = lvData->horizontalHeader();
    header->setSectionsClickable(sortable);
    mnuSort->SetEnabled(sortable);
    header->setSortIndicatorShown(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    userSized_ = false;
    columnSizer_->Forget();
    SizeColumns();
    UpdateCount();
    // Once a view has worked out the file's dependencies, the file line says whether it loads.
    if (const std::string verdict = modDependencies::Verdict(*editor_); !verdict.empty()) {
        const QString suffix = QStringLiteral("   ") + DisplayQString(verdict);
        if (!lblFile->text().endsWith(suffix)) lblFile->setText(lblFile->text() + suffix);
    }
}

void frmElfViewer::ShowRecord(const CView* view, int row) {
    if (!editor_ || !editor_->isLoaded || !view) return;
    cboView->setCurrentIndex(modViews::IndexOf(view));
    if (!haveView_ || shownView_ != view) RefreshView();
    if (row < 0) return;
    int shown = model_->ShownRow(static_cast<size_t>(row));
    if (shown < 0 && !txtFilter->text().isEmpty()) {
        txtFilter->clear();  // the record was filtered out
        shown = model_->ShownRow(static_cast<size_t>(row));
    }
    if (shown < 0) return;
    lvData->selectRow(shown);
    lvData->scrollTo(model_->index(shown, 0));
    lvData_ItemClick(shown);
}

int frmElfViewer::FreeTableWidth() const { return CColumnSizer::FreeWidth(*lvData); }

void frmElfViewer::SizeColumns() {
    const int columns = model_->columnCount();
    if (columns <= 0 || userSized_) return;
    sizingColumns_ = true;
    if (!shownView_ || modViews::IndexOf(shownView_) < kSharingViews) {
        columnSizer_->SizeByShares(FreeTableWidth(), std::max(0, width() - Px(kDesignWidth)));
    } else {
        // The long text column: the one its table lets fill, else the last text column.
        const CViewTable& table = model_->Table();
        int fill = -1;
        for (int k = 0; k < columns && fill < 0; ++k)
            if (table.Column(k).width.rule == Width::Rule::Fill) fill = k;
        for (int k = 0; k < columns && fill < 0; ++k)
            if (table.Column(columns - 1 - k).kind == ColumnKind::Text) fill = columns - 1 - k;
        columnSizer_->SizeByContent(FreeTableWidth(), fill);
    }
    sizingColumns_ = false;
}

// ---- rows: details and copying ----

void frmElfViewer::lvData_ItemClick(int row) {
    std::string text;
    try {
        const size_t source = model_->SourceRow(row);
        if (editor_ && haveView_ && row >= 0 && source <= static_cast<size_t>(INT_MAX))
            text = shownView_->Detail(*editor_, source);
    } catch (const std::exception& e) {
        txtDetail->setPlainText(QStringLiteral("No details: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    txtDetail->setPlainText(DisplayQString(text));
    ShowBytes(row);
}

void frmElfViewer::ShowBytes(int row) {
    const size_t source = model_->SourceRow(row);
    if (!editor_ || !shownView_ || row < 0) return;
    const auto clamped = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
    if (shownView_ == modViews::Showing(CElfWarning::Subject::Section) && source < editor_->Sections.size()) {
        const CElfSection& s = *editor_->Sections[source];
        hexView->ShowRange(clamped(s.sh_offset.Value()), s.sh_type == elf::SHT_NOBITS ? 0 : clamped(s.sh_size.Value()));
    } else if (shownView_ == modViews::Showing(CElfWarning::Subject::Segment) && source < editor_->Segments.size()) {
        const CElfSegment& p = *editor_->Segments[source];
        hexView->ShowRange(clamped(p.p_offset.Value()), clamped(p.p_filesz.Value()));
    }
}

bool frmElfViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !txtFilter->text().isEmpty()) {
        txtFilter->clear();
        return true;
    }
    if (watched == lvData->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            lvData_MouseUp(mouse->button(), mouse->globalPosition().toPoint());
        } else if (event->type() == QEvent::Resize) {
            // The window grew or shrank, or the vertical scroll bar came or went.
            SizeColumns();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmElfViewer::lvData_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    if (button == Qt::RightButton) mnuPopup->popup(globalPos);
}

void frmElfViewer::lvData_MenuKey() {
    const QModelIndex current = lvData->currentIndex();
    QPoint at(0, 0);
    if (current.isValid()) {
        const QRect cell = lvData->visualRect(current);
        if (lvData->viewport()->rect().intersects(cell)) at = cell.bottomLeft();
    }
    mnuPopup->popup(lvData->viewport()->mapToGlobal(at));
}

void frmElfViewer::lvData_HeaderClick(int column) {
    // The order shown is the model's: the header has flipped its own indicator by the time
    // it reports the click.
    SortBy(column, model_->SortColumn() == column && model_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                             : Qt::AscendingOrder);
}

void frmElfViewer::SortBy(int column, Qt::SortOrder order) {
    if (!model_->Sortable() || column < -1 || column >= model_->columnCount()) return;
    QHeaderView* header = lvData->horizontalHeader();
    if (column < 0) {
        DropLargeSelection();
        model_->sort(-1);
        header->setSortIndicatorShown(false);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    DropLargeSelection();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model_->sort(column, order);
    QApplication::restoreOverrideCursor();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
}

void frmElfViewer::txtFilter_Change() {
    DropLargeSelection();
    model_->SetFilter(txtFilter->text());
    UpdateCount();
}

void frmElfViewer::chkDemangle_Click() {
    if (!symbolRows_) {
        // Other views with symbol names are filled anew, on the same row and filter.
        if (!editor_ || !editor_->isLoaded || !haveView_) return;
        const QString filter = txtFilter->text();
        const QModelIndex current = lvData->currentIndex();
        const size_t source = current.isValid() ? model_->SourceRow(current.row()) : SIZE_MAX;
        RefreshView();
        if (!filter.isEmpty()) txtFilter->setText(filter);
        if (source != SIZE_MAX) {
            const int shown = model_->ShownRow(source);
            if (shown >= 0) {
                lvData->selectRow(shown);
                lvData->scrollTo(model_->index(shown, 0));
            }
        }
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    symbolRows_->SetDemangled(chkDemangle->isChecked() ? DemangledFor(symbolRows_->Symbols()) : nullptr);
    DropLargeSelection();
    model_->Refresh();
    QApplication::restoreOverrideCursor();
    columnSizer_->Forget();  // the names are other texts now
    SizeColumns();
    UpdateCount();
}

std::shared_ptr<const CDemangledNames> frmElfViewer::DemangledFor(const std::shared_ptr<const CElfSymbols>& symbols) {
    for (const auto& [table, names] : demangled_)
        if (table == symbols) return names;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto names = std::make_shared<const CDemangledNames>(*symbols);
    QApplication::restoreOverrideCursor();
    demangled_.emplace_back(symbols, names);
    return names;
}

void frmElfViewer::DropLargeSelection() {
    QItemSelectionModel* selection = lvData->selectionModel();
    if (!selection) return;
    qsizetype rows = 0;
    for (const QItemSelectionRange& r : selection->selection()) rows += r.height();
    if (rows > kMostSelectedRowsKept) selection->clearSelection();
}

QString frmElfViewer::RowCountText(size_t shown, size_t total) {
    return Grouped(shown) + QStringLiteral(" of ") + Grouped(total) + QStringLiteral(" rows");
}

void frmElfViewer::UpdateCount() {
    const bool filtered = !model_->Filter().isEmpty();
    const size_t shown = static_cast<size_t>(model_->rowCount()), total = model_->TotalRows();
    lblCount->setText(filtered ? RowCountText(shown, total) : QString());
    // Where the whole count does not fit (the window at its smallest): "1,204/1,999,000", then
    // the shown rows alone; the tooltip has the whole text.
    lblCount->SetShorterForms(filtered ? QStringList{Grouped(shown) + QLatin1Char('/') + Grouped(total), Grouped(shown)}
                                       : QStringList{});
}

void frmElfViewer::mnuCopyRow_Click() { CopyRows(true); }

void frmElfViewer::mnuCopyTable_Click() { CopyRows(false); }

void frmElfViewer::mnuOffsetCalculator_Click() {
    if (editor_) editor_->ShowOffsetCalculator();
}

void frmElfViewer::ShowCopyFailure(const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Kestrix"), text, QMessageBox::Ok);
}

void frmElfViewer::CopyRows(bool selectedOnly) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    std::vector<std::pair<size_t, size_t>> ranges;
    if (selectedOnly && lvData->selectionModel())
        for (const QItemSelectionRange& r : lvData->selectionModel()->selection())
            ranges.emplace_back(static_cast<size_t>(r.top()), static_cast<size_t>(r.bottom()));
    const CCopiedRows copied = selectedOnly ? CCopiedRows(std::move(ranges))
                                            : CCopiedRows(static_cast<size_t>(model_->rowCount()));
    CSelectedTable source(*model_, copied);
    // The text of ListViewToText, written straight into the clipboard's UTF-8 bytes so that
    // a table of millions of rows is held once, not as lines, a joined copy and UTF-16. A
    // text past the budget, or one that does not fit in memory, is not copied and the
    // clipboard stays empty: only a hostile file's names make one.
    QByteArray text;
    const CCopyBudget::Target target{
        [&](size_t bytes) { text.reserve(static_cast<qsizetype>(bytes)); },
        [&](std::string_view piece) { text.append(piece.data(), static_cast<qsizetype>(piece.size())); }};
    // The busy cursor, and after a moment the progress dialog, whose Cancel leaves the
    // clipboard empty.
    std::optional<CCopyProgress> progress;
    progress.emplace(this, QStringLiteral("Copying %1 rows...").arg(Grouped(copied.Count())),
                     CCopyBudget::Steps(copied.Count(), source.ColumnCount()), copyFeedbackDelayMs);
    source.SetProgress(&*progress);
    // Whatever ends the copy ends its feedback before anything else shows.
    const auto done = [&] {
        source.SetProgress(nullptr);
        progress.reset();
    };
    CCopyBudget::Outcome outcome;
    try {
        outcome = CCopyBudget().Write(source, selectedOnly, copied.Count(), target);
    } catch (const CCopyProgress::Cancelled&) {
        return done();
    } catch (const std::exception& e) {
        done();
        lblCount->setText(QStringLiteral("Not copied: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    done();
    if (outcome != CCopyBudget::Outcome::Copied)
        return ShowCopyFailure(QString::fromStdString(CCopyBudget::Refusal(selectedOnly, outcome)));
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    mime->setData(QStringLiteral("text/plain"), text);
    clipboard->setMimeData(mime);
}

// ---- cross-check ----

namespace {
const QString kLoadFirst = QStringLiteral("Load an ELF file first.");
}  // namespace

void frmElfViewer::cmdOracle_Click() { StartCrossCheck(CCrossCheck::Kind::Oracle); }

void frmElfViewer::cmdDiff_Click() { StartCrossCheck(CCrossCheck::Kind::Diff); }

void frmElfViewer::StartCrossCheck(CCrossCheck::Kind which) {
    if (!editor_ || !editor_->isLoaded) return ShowScriptOutput(CCrossCheck::ScriptName(which), kLoadFirst);
    // Everything the check uses is fixed here: a file loaded while it runs changes nothing.
    const modCrossCheck::Files files = CrossCheckFiles();
    auto* check = new CCrossCheck(which, editor_, files, modCrossCheck::Interpreter(),
                                  ScriptPath(CCrossCheck::ScriptName(which)), this);
    connect(check, &CCrossCheck::Finished, this, [this, check, which, oracle = files.oracle] {
        check->deleteLater();
        // Diff compares with the reference Oracle writes: without one, it says to run Oracle.
        const QString missing = CCrossCheck::ScriptName(which) + QStringLiteral(": cannot read ") +
                                QFile::decodeName(QByteArray::fromStdString(oracle)) + QLatin1Char(':');
        if (which == CCrossCheck::Kind::Diff && check->Text().startsWith(missing))
            return ShowScriptOutput(check->Title(), QStringLiteral("There is no reference for this file yet: run Oracle "
                                                                   "first, then Diff.\n\n") + check->Text());
        ShowScriptOutput(check->Title(), check->Text());
    });
    check->Start();
}

modCrossCheck::Files frmElfViewer::CrossCheckFiles() const {
    const std::string elf = modCrossCheck::AbsolutePath(editor_->LoadedFile);
    const bool beside = FolderWritable(modCrossCheck::ParentFolder(elf));
    const std::string cache = modCrossCheck::CacheFolder();
    if (!beside) modCrossCheck::MakeFolder(cache);
    return modCrossCheck::FilesFor(elf, beside, cache);
}

bool frmElfViewer::FolderWritable(const std::string& folder) const { return modCrossCheck::FolderWritable(folder); }

QString frmElfViewer::ScriptPath(const QString& name) const {
    return modCrossCheck::FindScript(QCoreApplication::applicationDirPath(), name);
}

void frmElfViewer::ShowScriptOutput(const QString& title, const QString& text) {
    // A long output (a comparison of two unrelated files) goes to the box's scrollable
    // details; the box itself shows its beginning and its last line, the verdict.
    constexpr qsizetype kShownLines = 30;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = shown.trimmed().split(QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Information, title, QString(), QMessageBox::Ok, this);
    if (lines.size() > kShownLines) {
        box.setDetailedText(shown);
        const QString last = lines.last();
        lines = lines.mid(0, kShownLines - 2);
        lines << QStringLiteral("...") << last;
    }
    box.setText(lines.join(QLatin1Char('\n')));
    box.exec();
}
