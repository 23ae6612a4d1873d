#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "CViewTable.h"

#include <string>


// A byte text from the engine as display text: UTF-8 when valid, otherwise Latin-1.
QString DisplayQString(const std::string& bytes);

// The viewer's table as a flat Qt model: captions as the horizontal header, every cell
// formatted by the CViewTable on request (only the painted cells are ever formatted).
// The model owns the table, so views never outlive what they show.
class CViewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CViewTableModel(QObject* parent = nullptr);

    CViewTable& Table() { return table_; }
    const CViewTable& Table() const { return table_; }

    // Bracket every change of the table's contents.
    void BeginChange() { beginResetModel(); }
    void EndChange() { endResetModel(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    CViewTable table_;
};
