/*
 * Maps table cells to header fields, edits them through an undo stack and writes the result to
 * disk. An accepted value becomes a command on the stack, and each redo or undo comes back through
 * Changed to refresh the table. The stack's clean state is the one record of unsaved edits: it
 * drives the mark on the file line, UnsavedChanged and MayDiscard. Saving runs in a fixed order of
 * disk check, preview, confirmation, backup and write, then asks the window to load the file, and
 * SetDocument starts again with an empty stack.
 */
#include "CFieldEditor.h"

#include <kestrix/CElfEditor.h>
#include "CEditCommands.h"
#include "CElidedLabel.h"
#include "CFieldEditBox.h"
#include "CFieldEditDelegate.h"
#include "CView.h"
#include "CViewTableModel.h"
#include "frmSavePreview.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableView>
#include <QUndoStack>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace fe = kestrix::modFieldEdit;
using kestrix::CElfEditor;
using kestrix::CElfWarning;

CFieldEditor::CFieldEditor(QWidget* window, QTableView* table, CElidedLabel* fileLine)
    : QObject(window), window_(window), table_(table), fileLine_(fileLine), stack_(new QUndoStack(this)) {
    table_->setItemDelegate(new CFieldEditDelegate([this](const QModelIndex& index) { return Marked(index); }, table_));
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
    const auto key = [this](QWidget* on, const QList<QKeySequence>& keys, Qt::ShortcutContext context, auto handler) {
        auto* action = new QAction(on);
        action->setShortcuts(keys);
        action->setShortcutContext(context);
        connect(action, &QAction::triggered, this, handler);
        on->addAction(action);
    };
    // F2 works only while the table itself has the focus; the keys below work anywhere in the
    // window.
    key(table_, {QKeySequence(Qt::Key_F2)}, Qt::WidgetShortcut, [this] { Edit(table_->currentIndex()); });
    key(window_, {QKeySequence::Undo}, Qt::WindowShortcut, [this] { stack_->undo(); });
    key(window_, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}, Qt::WindowShortcut,
        [this] { stack_->redo(); });
    key(window_, {QKeySequence(Qt::CTRL | Qt::Key_S)}, Qt::WindowShortcut, [this] { Save(); });
    key(window_, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, Qt::WindowShortcut, [this] { SaveAs(); });
    connect(stack_, &QUndoStack::cleanChanged, this, [this](bool clean) { MarkFileLine(clean); });
    // An open editor belongs to its cell: a new fill or a new order of the rows closes it.
    connect(table_->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { CloseBox(); });
    connect(table_->model(), &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { CloseBox(); });

    // Reads doc_ when called, so callers must first have checked that a document is loaded.
    confirmSave = [this](const std::vector<fe::Change>& changes) {
        frmSavePreview box(changes, QString::fromStdString(doc_->LoadedFile), window_);
        return box.exec() == QDialog::Accepted;
    };
    askUnsaved = [this] {
        return static_cast<int>(QMessageBox::question(window_, QStringLiteral("Kestrix"),
                                                      QStringLiteral("The file has edits that are not saved."),
                                                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                                      QMessageBox::Save));
    };
    askReload = [this](const QString& text) {
        return QMessageBox::question(window_, QStringLiteral("Kestrix"), text + QStringLiteral("\n\nLoad it again?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    showFailure = [this](const QString& text) { QMessageBox::warning(window_, QStringLiteral("Kestrix"), text); };
    askSaveAsPath = [this] { return QFileDialog::getSaveFileName(window_, QStringLiteral("Save a copy with the edits")); };
    cacheFolder = [] { return fe::CacheFolder(); };
    write = [](CElfEditor& doc) { return doc.SaveChanges(); };
}

CFieldEditor::~CFieldEditor() = default;

// A file replaced by another of the same size and time still differs by its inode. A path that
// cannot be read gives all zeros, so a file deleted since the load compares as changed.
CFieldEditor::Identity CFieldEditor::IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

void CFieldEditor::SetDocument(std::shared_ptr<CElfEditor> doc) {
    // Closed before doc_ changes, because the box's accept handler works on doc_.
    CloseBox();
    doc_ = std::move(doc);
    stack_->clear();
    loaded_.clear();
    identity_ = doc_ ? IdentityOf(doc_->LoadedFile) : Identity{};
    // Called outright, since clearing a stack that is already clean emits no cleanChanged.
    MarkFileLine(true);
}

bool CFieldEditor::HasUnsavedEdits() const { return !stack_->isClean(); }

// A save that fails or is declined counts as a cancel. Discard only marks the stack clean; it
// undoes nothing in doc_.
bool CFieldEditor::MayDiscard() {
    if (!HasUnsavedEdits()) return true;
    switch (askUnsaved()) {
        case QMessageBox::Save: return Save();
        case QMessageBox::Discard: stack_->setClean(); return true;
        default: return false;
    }
}

// The same field name occurs once per segment or section, so table and index are part of the key.
// The name is held as a string_view, whose characters must outlive loaded_.
CFieldEditor::Key CFieldEditor::KeyOf(const fe::Target& t) {
    return {static_cast<int>(t.field->table), t.index, t.field->name};
}

bool CFieldEditor::TargetAt(const QModelIndex& index, fe::Target& target) const {
    if (!doc_ || !doc_->isLoaded || !index.isValid()) return false;
    const kestrix::view::CView* view = view_;
    const auto* shown = qobject_cast<const CViewTableModel*>(table_->model());
    if (!view || !shown) return false;
    const CViewTableModel& model = *shown;
    // Sorting and filtering move rows, so the shown row is turned into the model's own row before
    // it indexes anything.
    const size_t row = model.SourceRow(index.row());
    const std::string caption = model.Table().Caption(index.column());
    switch (view->shows) {
        case CElfWarning::Subject::Header:
            // The header view has one field a row, named in column 0 with its value in column 1.
            // The other two views have one entry a row and a field a column, so source row 5 of
            // the sections gives index 5 and the caption picks the field.
            if (index.column() != 1 || row >= model.Table().RowCount()) return false;
            target = {fe::ForColumn(fe::Table::Header, model.Table().Cell(row, 0)), 0};
            break;
        case CElfWarning::Subject::Segment:
            if (row >= doc_->Segments.size()) return false;
            target = {fe::ForColumn(fe::Table::Segment, caption), static_cast<int32_t>(row)};
            break;
        case CElfWarning::Subject::Section:
            if (row >= doc_->Sections.size()) return false;
            target = {fe::ForColumn(fe::Table::Section, caption), static_cast<int32_t>(row)};
            break;
        default: return false;
    }
    return target.field != nullptr;
}

// Compares with the stored value instead of just looking for the key, so a field edited from 1 to
// 2 and undone loses its mark. The early return spares resolving cells while nothing has been
// edited.
bool CFieldEditor::Marked(const QModelIndex& index) const {
    if (loaded_.empty()) return false;
    fe::Target t;
    if (!TargetAt(index, t)) return false;
    const auto at = loaded_.find(KeyOf(t));
    return at != loaded_.end() && at->second != fe::Get(*doc_, t);
}

bool CFieldEditor::Edit(const QModelIndex& index) {
    fe::Target t;
    if (!TargetAt(index, t)) return false;
    // Comes after the check above, so asking for a cell that is no field leaves an open box alone.
    CloseBox();
    box_ = new CFieldEditBox(*t.field, doc_->is64bit, fe::Get(*doc_, t), table_->viewport());
    const QRect cell = table_->visualRect(index);
    box_->adjustSize();
    // Over the cell, moved left or up as far as it takes to stay inside the table.
    const QSize size(std::max(cell.width(), box_->sizeHint().width()), box_->sizeHint().height());
    const QSize room = table_->viewport()->size();
    // In a viewport 800 wide, a box 150 wide over a cell at 700 moves to 650. The outer max keeps
    // the left and top edges visible when the box is larger than the viewport.
    box_->setGeometry(std::max(0, std::min(cell.left(), room.width() - size.width())),
                      std::max(0, std::min(cell.top(), room.height() - size.height())), size.width(), size.height());
    box_->show();
    box_->setFocus();
    connect(box_, &CFieldEditBox::Accepted, this, [this, t](quint64 value) {
        // Read on acceptance, not when the box opened, so the undo step starts from the field's
        // value at that moment.
        const uint64_t before = fe::Get(*doc_, t);
        CloseBox();
        // An unchanged value adds no empty undo step.
        if (value != before) {
            // try_emplace keeps the first value: after edits from 1 to 2 to 3 the entry is still
            // 1.
            loaded_.try_emplace(KeyOf(t), before);
            // push calls redo at once, which is what sets the new value.
            stack_->push(new CFieldEditCommand(doc_, t, before, value, [this] { Changed(); }));
        }
    });
    connect(box_, &CFieldEditBox::Cancelled, this, [this] { CloseBox(); });
    return true;
}

void CFieldEditor::CloseBox() {
    if (!box_) return;
    box_->hide();
    // Not deleted directly, because this can run inside a signal the box itself is emitting.
    box_->deleteLater();
    box_ = nullptr;
    table_->setFocus();
}

void CFieldEditor::Changed() {
    // Sorted and filtered again by the texts as they now are.
    if (auto* model = qobject_cast<CViewTableModel*>(table_->model())) model->Refresh();
    table_->viewport()->update();
    emit DocumentEdited();
}

void CFieldEditor::MarkFileLine(bool clean) {
    QString text = fileLine_->text();
    // An old mark is taken off first, so repeated calls never add a second one.
    if (text.endsWith(UnsavedMark())) text.chop(UnsavedMark().size());
    if (!clean) text += UnsavedMark();
    fileLine_->setText(text);
    emit UnsavedChanged(!clean);
}

bool CFieldEditor::eventFilter(QObject* watched, QEvent* event) {
    // Compared by the pointer kept: the table may be half destroyed while the window closes.
    if (watched == viewport_ && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Returning true keeps the double-click from the table; on a cell that is no field it goes
        // on as usual.
        if (mouse->button() == Qt::LeftButton && Edit(table_->indexAt(mouse->position().toPoint()))) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool CFieldEditor::ChangedOnDisk() const { return IdentityOf(doc_->LoadedFile) != identity_; }

bool CFieldEditor::Save() {
    if (!doc_ || !doc_->isLoaded) return false;
    CloseBox();
    // Copied, because a load requested below may replace doc_ and its LoadedFile with it.
    const std::string path = doc_->LoadedFile;
    // Either the path now leads to a different file or the document itself reports a change. Both
    // end in false, even when the user agrees to reload, since nothing was written.
    if (ChangedOnDisk() || !doc_->FileChange().empty()) {
        if (askReload(QStringLiteral("%1 changed on disk since it was loaded; nothing is written.")
                          .arg(QFile::decodeName(QByteArray::fromStdString(path))))) {
            // Marked clean first, so HasUnsavedEdits is already false when the window handles the
            // request.
            stack_->setClean();
            emit LoadRequested(path);
        }
        return false;
    }
    const std::vector<fe::Change> changes = fe::Preview(*doc_);
    // Edits can cancel out, such as a value changed and then typed back: the stack is not clean,
    // yet there is nothing to write.
    if (changes.empty()) {
        stack_->setClean();
        return true;
    }
    if (!confirmSave(changes)) return false;
    std::string backup, why;
    // The backup must exist before the file is touched, so failing to make one ends the save.
    if (!fe::WriteBackup(*doc_, cacheFolder(), backup, why)) {
        showFailure(QString::fromStdString("No backup could be made (" + why + "); nothing is written."));
        return false;
    }
    if (!write(*doc_)) {
        // The backup of a failed write is dropped, and lastBackup_ still names the one from the
        // last successful save.
        std::filesystem::remove(backup);
        showFailure(QStringLiteral("Save failed:\n") + QString::fromStdString(doc_->errMessage()).trimmed());
        return false;
    }
    lastBackup_ = backup;
    // The backup has the file's permissions, so that restoring it keeps an executable one.
    std::error_code ec;
    // Errors land in ec and are ignored, because the save itself has already succeeded.
    std::filesystem::permissions(backup, std::filesystem::status(path, ec).permissions(), ec);
    stack_->setClean();
    // Loaded again, so that the checks, the problem count and every view show the file as written.
    emit LoadRequested(path);
    emit Saved(backup);
    return true;
}

bool CFieldEditor::SaveAs() {
    if (!doc_ || !doc_->isLoaded) return false;
    CloseBox();
    const QString chosen = askSaveAsPath();
    if (chosen.isEmpty()) return false;
    // The same preview as a save in place: what the copy will hold that the file does not.
    const std::vector<fe::Change> changes = fe::Preview(*doc_);
    if (!changes.empty() && !confirmSave(changes)) return false;
    const std::string path = QFile::encodeName(chosen).toStdString();
    std::error_code ec;
    // Compares the files, not the spelling of the paths, so a link to the loaded file is caught
    // too. A path that does not exist yet gives false.
    if (std::filesystem::equivalent(path, doc_->LoadedFile, ec)) {
        showFailure(QStringLiteral("That is the loaded file itself; Ctrl+S saves it in place."));
        return false;
    }
    // The file as loaded, then the edits written into the copy.
    std::string why;
    CElfEditor copy;
    // LoadFile runs only once the copy has been made, as the edits are set in a document opened
    // from the new file.
    bool ok = fe::CopyLoaded(*doc_, path, why) && copy.LoadFile(path);
    if (ok) {
        // The field's text is resolved against the copy, then the same target reads the edited
        // value from doc_ and sets it in the copy.
        for (const fe::Change& c : changes) {
            fe::Target t;
            std::string unused;
            if (fe::ParseTarget(copy, c.field, t, unused)) fe::Set(copy, t, fe::Get(*doc_, t));
        }
        ok = copy.SaveChanges();
    }
    if (!ok) {
        showFailure(QStringLiteral("Save As failed:\n") +
                    QString::fromStdString(why.empty() ? copy.errMessage() : why).trimmed());
        return false;
    }
    stack_->setClean();
    emit LoadRequested(path);
    return true;
}
