#pragma once

#include "CFieldEditBox.h"
#include <kestrix/modFieldEdit.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kestrix {
class CElfEditor;
}
namespace kestrix::view {
struct CView;
}
class CElidedLabel;
class QModelIndex;
class QTableView;
class QUndoStack;
class QWidget;

// Editing the shown document's header fields in the Header, Program Headers and Sections
// views: F2 or a double-click opens an editor over the cell, each accepted value is one step
// on the undo stack (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y), edited cells are marked until saved and
// the file line says the file has edits not saved. Ctrl+S shows what will be written, keeps
// a backup, writes in place and loads the file again; Ctrl+Shift+S writes a copy with the
// edits and shows the copy. The window tells it the document and the view shown in table (whose
// model is a CViewTableModel); it tells the window through its signals.
class CFieldEditor : public QObject {
    Q_OBJECT
public:
    // window holds the keys and parents the dialogs.
    CFieldEditor(QWidget* window, QTableView* table, CElidedLabel* fileLine);
    ~CFieldEditor() override;

    // The window shows another document (or the same one loaded again): no edits are pending.
    void SetDocument(std::shared_ptr<kestrix::CElfEditor> doc);
    // The view the table shows (null for none).
    void SetView(const kestrix::view::CView* view) { view_ = view; }
    bool HasUnsavedEdits() const;
    // With unsaved edits asks whether to save them, drop them or cancel: true to go on.
    bool MayDiscard();
    QUndoStack* Stack() const { return stack_; }

    // Opens the editor on the cell (model index of the table); false for a cell that is no field.
    bool Edit(const QModelIndex& index);
    CFieldEditBox* Box() const { return box_; }
    // The field the cell shows; false for a cell that is none.
    bool TargetAt(const QModelIndex& index, kestrix::modFieldEdit::Target& target) const;
    // Whether the cell shows a field edited since the load or the last save.
    bool Marked(const QModelIndex& index) const;

    bool Save();
    bool SaveAs();
    // Where the last save kept the file as it was.
    const std::string& LastBackup() const { return lastBackup_; }

    // The dialogs, replaced in tests. confirmSave shows what will be written and returns
    // whether to write it; askUnsaved returns QMessageBox::Save, Discard or Cancel;
    // askReload says the file changed on disk and returns whether to load it again.
    std::function<bool(const std::vector<kestrix::modFieldEdit::Change>&)> confirmSave;
    std::function<int()> askUnsaved;
    std::function<bool(const QString&)> askReload;
    std::function<void(const QString&)> showFailure;
    std::function<QString()> askSaveAsPath;
    std::function<std::string()> cacheFolder;
    // The in-place write; the document's SaveChanges.
    std::function<bool(kestrix::CElfEditor&)> write;

    static QString UnsavedMark() { return QStringLiteral("   (edits not saved)"); }

signals:
    // A field's value changed (an edit, its undo or redo): what shows the document shows it anew.
    void DocumentEdited();
    // The file at path is to be loaded as the window loads a chosen file: after a save, or
    // once the file changed on disk.
    void LoadRequested(const std::string& path);
    // The document has edits not saved, or has none any more.
    void UnsavedChanged(bool unsaved);
    // The loaded file was written in place, its bytes before the save kept at backup.
    void Saved(const std::string& backup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Changed();
    void CloseBox();
    void MarkFileLine(bool clean);
    // Whether the file at the loaded path is no longer the one loaded.
    bool ChangedOnDisk() const;
    using Key = std::tuple<int, int32_t, std::string_view>;
    static Key KeyOf(const kestrix::modFieldEdit::Target& t);

    QWidget* window_;
    QTableView* table_;
    const kestrix::view::CView* view_ = nullptr;
    QObject* viewport_;
    CElidedLabel* fileLine_;
    QUndoStack* stack_;
    QPointer<CFieldEditBox> box_;
    std::shared_ptr<kestrix::CElfEditor> doc_;
    std::map<Key, uint64_t> loaded_;  // each edited field's value as loaded (or last saved)
    struct Identity {
        uint64_t dev = 0, ino = 0;
        int64_t size = 0, sec = 0, nsec = 0;
        bool operator==(const Identity&) const = default;
    } identity_;
    static Identity IdentityOf(const std::string& path);
    std::string lastBackup_;
};
