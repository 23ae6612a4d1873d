#pragma once

#include "CCopyBudget.h"
#include "CCrossCheck.h"
#include "CElidedComboBox.h"
#include "CElidedLabel.h"
#include "CViewTable.h"
#include "modCrossCheck.h"
#include <kestrix/U64Value.h>

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
class CElfSymbols;
}  // namespace kestrix
namespace kestrix::view {
class CDemangledNames;
class CSymbolRows;
struct CView;
}  // namespace kestrix::view
class CFieldEditor;
class CColumnSizer;
class CFileMap;
class CHexView;
class CSortMenu;
class CViewTableModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;

// The viewer's main window: one ELF document at a time shown as one of seven tables or its
// problems, a map of the file's bytes above the table, the current row's details below,
// copying rows through a popup menu. The window opens at its designed size, which is also
// its smallest; the table and the detail box share what it grows by through a splitter.
// Rows can be sorted by a column and filtered by a text; symbol names can be shown demangled.
class frmElfViewer : public QWidget {
    Q_OBJECT
public:
    explicit frmElfViewer(QWidget* parent = nullptr);
    ~frmElfViewer() override;

    // Shows an already loaded document: its file line and the chosen view; shows the window.
    void Initilize(std::shared_ptr<kestrix::CElfEditor> document);
    // Loads the file into a new document exactly as "Load ELF..." does once a path is chosen:
    // on success the window shows it, on failure the "Load failed:" box appears and the window
    // keeps what it showed. Returns whether the load succeeded.
    bool LoadPath(const std::string& path);
    // The file named on the command line: loaded by LoadPath once the event loop runs, so
    // that a failure's message box has the window behind it.
    void LoadAtStart(const std::string& path);
    // Loads path as LoadPath does; when it is the file shown, the view keeps its order and its
    // current row. Returns whether the load succeeded.
    bool ReloadInPlace(const std::string& path);

    // Twips (1440 to the inch) as pixels at dpi dots per inch, rounded.
    static int TwipsToPixels(int twips, double dpi);
    // The filter's count: "1,204 of 1,999,000 rows".
    static QString RowCountText(size_t shown, size_t total);
    // The dialog's title.
    static QString OpenDialogTitle() { return QStringLiteral("Select an ELF file"); }

    // The window's geometry, the splitter's position and the folder of the last opened file,
    // kept between runs. RestoreSettings is for the program's own window; closing any
    // window saves them.
    void RestoreSettings();
    void SaveSettings() const;

    const std::shared_ptr<kestrix::CElfEditor>& Editor() const { return editor_; }
    const std::string& CurrentView() const { return currentView_; }
    const kestrix::view::CViewTable& Table() const;
    const CViewTableModel& Model() const { return *model_; }
    // The header fields' editing: undo, marks, save.
    CFieldEditor* Edits() const { return edits_; }

    // Event handlers, named after the control and event that run them.
    void cmdLoad_Click();
    void cboView_Click();
    // row is the row as shown (after sorting and filtering).
    void lvData_ItemClick(int row);
    void lvData_MouseUp(Qt::MouseButton button, const QPoint& globalPos);
    // A click on a column header: sorts by the column, the reverse order on the next click.
    void lvData_HeaderClick(int column);
    // Sorts by the column in that order (the header's click and its menus); column -1 shows
    // the rows in the file's order.
    void SortBy(int column, Qt::SortOrder order);
    // The Menu key or Shift+F10: the popup at the current row.
    void lvData_MenuKey();
    void mnuCopyRow_Click();
    void mnuCopyTable_Click();
    void mnuOffsetCalculator_Click();
    void txtFilter_Change();
    void chkDemangle_Click();
    // Cross-check: "Oracle" runs the reference script on the loaded file, "Diff" writes the
    // own dump and runs the comparison script. Each returns at once; a CCrossCheck does the
    // work and its box shows what the script printed once it is done.
    void cmdDiff_Click();
    void cmdOracle_Click();

    QPushButton* cmdLoad = nullptr;
    CElidedLabel* lblFile = nullptr;
    CElidedComboBox* cboView = nullptr;
    QPushButton* cmdDiff = nullptr;
    QPushButton* cmdOracle = nullptr;
    CFileMap* fileMap = nullptr;
    QLineEdit* txtFilter = nullptr;
    CElidedLabel* lblCount = nullptr;
    QCheckBox* chkDemangle = nullptr;
    QSplitter* splitter = nullptr;
    QTableView* lvData = nullptr;
    QPlainTextEdit* txtDetail = nullptr;
    // Below the table: the detail text (the first tab) and the hex view of the whole file,
    // which shows the bytes of the section or segment a row stands for.
    QTabWidget* tabDetail = nullptr;
    CHexView* hexView = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuCopyRow = nullptr;
    QAction* mnuCopyTable = nullptr;
    // "Offset Calculator..." (Ctrl+K): the calculator on the shown document.
    QAction* mnuOffsetCalculator = nullptr;
    // How long a copy runs before its progress dialog shows (tests make it 0).
    int copyFeedbackDelayMs = kestrix::view::CCopyBudget::kDelayMs;
    // The recent files' menu while it shows (see ShowRecentMenu).
    QPointer<QMenu> mnuRecent;
    // The files loaded last, the latest first, at most ten, kept between runs.
    static QStringList RecentFiles();
    // The columns' sort menus: right-click a caption, or Ctrl+Shift+F10 on the table.
    CSortMenu* mnuSort = nullptr;

protected:
    // Seams for the blocking dialogs, replaced in tests.
    // The open dialog: the chosen path, or an empty string when cancelled.
    virtual QString RunOpenDialog();
    // The load-failure message box with the given text.
    virtual void ShowLoadFailure(const QString& text);
    // The information box of the cross-check, titled with the script's name.
    virtual void ShowScriptOutput(const QString& title, const QString& text);
    // The box saying a copy was not made (its text would pass 2 GiB or not fit in memory).
    virtual void ShowCopyFailure(const QString& text);
    // Whether the cross-check may write its two files beside the ELF file.
    virtual bool FolderWritable(const std::string& folder) const;
    // The path of a cross-check script.
    virtual QString ScriptPath(const QString& name) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FillViewList();
    // The file first among the recent ones.
    static void RememberRecent(const QString& file);
    // The menu of the recent files at the place given; choosing one loads it.
    void ShowRecentMenu(const QPoint& globalPos);
    // Shows the view by places further down the list (up when negative), round its ends.
    void StepView(int by);
    std::string BrowseForFile();
    void RefreshView();
    // Switches to the view and shows the record at table row row as if it had been clicked.
    void ShowRecord(const kestrix::view::CView* view, int row);
    void SizeColumns();
    // The hex view on the bytes of the section or segment shown at a row.
    void ShowBytes(int row);
    // The table's width that columns may fill without a horizontal scroll bar.
    int FreeTableWidth() const;
    // The constructor's parts: the controls, the table, the detail box, the popup, the keys
    // and the handlers; then the window at its designed size.
    void CreateControls();
    void CreateTable();
    void CreateDetail();
    void CreatePopup();
    void BindKeys();
    void ConnectHandlers();
    void PlaceAtDesignedSize();
    // The window's layout, which places every control at the window's size.
    void CreateLayout();
    // Places the controls at the window's present size now.
    void ApplyLayout();
    void UpdateCount();
    // Rows are about to move: a selection of very many rows is dropped first, since
    // keeping it across the move would track every selected row one by one.
    void DropLargeSelection();
    // The demangled names of a symbol table of the shown document, made on first use.
    std::shared_ptr<const kestrix::view::CDemangledNames> DemangledFor(const std::shared_ptr<const kestrix::CElfSymbols>& symbols);

    void CopyRows(bool selectedOnly);
    // Starts a cross-check that shows its box when it is done.
    void StartCrossCheck(CCrossCheck::Kind kind);
    // The loaded file's cross-check files; creates the cache folder when it is used.
    modCrossCheck::Files CrossCheckFiles() const;
    int Px(int twips) const;

    std::shared_ptr<kestrix::CElfEditor> editor_;
    std::string currentView_;
    bool haveView_ = false;
    const kestrix::view::CView* shownView_ = nullptr;  // the view chosen in the list, when one is
    CViewTableModel* model_ = nullptr;
    std::shared_ptr<kestrix::view::CSymbolRows> symbolRows_;  // the shown symbol view's rows, if one is shown
    std::vector<std::pair<std::shared_ptr<const kestrix::CElfSymbols>, std::shared_ptr<const kestrix::view::CDemangledNames>>>
        demangled_;
    CColumnSizer* columnSizer_ = nullptr;
    bool sizingColumns_ = false;
    bool userSized_ = false;  // the user sized a column since the view was filled
    CFieldEditor* edits_ = nullptr;
};
