#include "CViewTableModel.h"

#include "modDisplayText.h"

#include <limits>

QString DisplayQString(const std::string& bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (modDisplayText::IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
    return QString::fromLatin1(bytes.data(), size);
}

CViewTableModel::CViewTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int CViewTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const size_t rows = table_.RowCount();
    const auto most = static_cast<size_t>(std::numeric_limits<int>::max());
    return static_cast<int>(rows < most ? rows : most);
}

int CViewTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant CViewTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return DisplayQString(table_.Cell(static_cast<size_t>(index.row()), index.column()));
}

QVariant CViewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= columnCount()) return {};
        return DisplayQString(table_.Caption(section));
    }
    if (section >= rowCount()) return {};
    return section + 1;
}
