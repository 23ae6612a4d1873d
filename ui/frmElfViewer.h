#pragma once

#include "CViewTable.h"
#include <kestrix/U64Value.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix
class CFileMap;
class CViewTableModel;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QTableView;

// The viewer's main window: one ELF document at a time shown as one of seven tables or its
// problems, a map of the file's bytes above the table, the clicked row's details below,
// copying rows through a popup menu.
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

    // Column width in twips for a list of listTwips with columns columns (columns > 0).
    static int ColumnWidthTwips(int listTwips, int columns);
    // Twips (1440 to the inch) as pixels at dpi dots per inch, rounded.
    static int TwipsToPixels(int twips, double dpi);

    const std::shared_ptr<kestrix::CElfEditor>& Editor() const { return editor; }
    const std::string& CurrentView() const { return currentView; }
    const CViewTable& Table() const;

    // Event handlers, named after the control and event that run them.
    void cmdLoad_Click();
    void cboView_Click();
    void lvData_ItemClick(int row);
    void lvData_MouseUp(Qt::MouseButton button, const QPoint& globalPos);
    void mnuCopyRow_Click();
    void mnuCopyTable_Click();
    void mnuOffsetCalculator_Click();
    void cmdDiff_Click() {}
    void cmdOracle_Click() {}

    QPushButton* cmdLoad = nullptr;
    QLabel* lblFile = nullptr;
    QComboBox* cboView = nullptr;
    QPushButton* cmdDiff = nullptr;
    QPushButton* cmdOracle = nullptr;
    CFileMap* fileMap = nullptr;
    QTableView* lvData = nullptr;
    QPlainTextEdit* txtDetail = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuCopyRow = nullptr;
    QAction* mnuCopyTable = nullptr;
    // "Offset Calculator..." (Ctrl+K): the calculator on the shown document.
    QAction* mnuOffsetCalculator = nullptr;

protected:
    // Seams for the blocking dialogs, replaced in tests.
    // The open dialog: the chosen path, or an empty string when cancelled.
    virtual QString RunOpenDialog();
    // The load-failure message box with the given text.
    virtual void ShowLoadFailure(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FillViewList();
    std::string BrowseForFile();
    void RefreshView();
    void ShowHeader();
    void ShowSegments();
    void ShowSections();
    void ShowDynamic();
    void ShowImports();
    void ShowExports();
    void ShowSymbols();
    void ShowProblems();
    // Switches to the view and shows the record at row as if it had been clicked.
    void ShowRecord(const char* view, int row);
    void SetColumns(const std::vector<std::string>& captions);
    size_t AddRow(std::vector<std::string> cells);
    void AddRows(size_t count, CViewTable::CellFn cell);
    void SizeColumns();

    void CopyRows(bool selectedOnly);
    int Px(int twips) const;
    double Dpi() const;

    std::shared_ptr<kestrix::CElfEditor> editor;
    std::string currentView;
    CViewTableModel* model = nullptr;
};
