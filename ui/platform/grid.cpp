/*
 * Shows rows that a TGridSource supplies as text in a table that can be sorted and filtered. Cell
 * requests travel from the view through the proxy to the model, which asks the source each time
 * and stores no cell itself. The model keeps its own row count, so the source's owner has to
 * report additions and changes through RowsAppended and RowsChanged. Sorting and filtering
 * rearrange only the proxy's rows; the grid's public row numbers are the source's, mapped on the
 * way in and out. The source and the header menu are borrowed, not owned.
 */
#include "ui/platform/grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <algorithm>

#include "ui/platform/qt_text.h"

// The source's cells as Qt asks for them: text, the sort key and the dim
// colour of an unknown value. The row count is kept here, so that rows the
// source added are announced before Qt sees them.
class TDataGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(QObject* parent) : QAbstractTableModel(parent) {}
  // A table's cells have no children, so a valid parent has no rows; the same holds for columns.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!source_ || !index.isValid() || index.row() >= rows_) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return ToQt(source_->CellText(index.row(), index.column()));
      // The proxy sorts by this role, so a column may order its rows by something other than the
      // text it shows.
      case kSortRole:
        return ToQt(source_->SortKey(index.row(), index.column()));
      case Qt::ForegroundRole:
        if (source_->CellDim(index.row(), index.column()))
          return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        // An empty value leaves the text in the view's normal colour.
        return {};
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(captions_.size()))
      return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
      return ToQt(captions_[static_cast<size_t>(section)]);
    return {};
  }

  // The row count is read inside the reset, so views never see the new source with the old count.
  // A reset also drops the selection and the current row. Null leaves an empty grid.
  void SetSource(TGridSource* source) {
    beginResetModel();
    source_ = source;
    rows_ = source ? source->RowCount() : 0;
    endResetModel();
  }
  void SetCaptions(std::vector<std::string> captions) {
    // With the same number of columns only the header texts are announced, which keeps the
    // selection and the current row. A different number changes the table's shape and needs a full
    // reset.
    if (captions.size() == captions_.size()) {
      captions_ = std::move(captions);
      // With no captions the last section would be -1.
      if (!captions_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(captions_.size()) - 1);
      return;
    }
    beginResetModel();
    captions_ = std::move(captions);
    endResetModel();
  }
  void Changed(int first, int last) {
    // The range is inclusive and cut to the announced rows: with 10 rows, 8 to 15 becomes 8 to 9,
    // and 12 to 15 announces nothing.
    last = std::min(last, rows_ - 1);
    if (first > last || captions_.empty()) return;
    emit dataChanged(index(first, 0), index(last, static_cast<int>(captions_.size()) - 1));
  }
  void Appended(int count) {
    if (count <= 0) return;
    // The announced range is inclusive: 3 rows added to 5 are rows 5 to 7. The source must already
    // hold them, because the proxy may read their cells to filter and sort as soon as the
    // insertion ends.
    beginInsertRows({}, rows_, rows_ + count - 1);
    rows_ += count;
    endInsertRows();
  }

  static constexpr int kSortRole = Qt::UserRole + 1;

 private:
  TGridSource* source_ = nullptr;
  int rows_ = 0;
  std::vector<std::string> captions_;
};

// The filter: a text that a cell of the column, or of any shown column,
// holds.
class TDataGrid::Filter : public QSortFilterProxyModel {
 public:
  Filter(QObject* parent, const QTableView* view) : QSortFilterProxyModel(parent), view_(view) {}
  void SetText(const QString& text, int column) {
    text_ = text;
    column_ = column;
    invalidateFilter();
  }
  void ColumnsChanged() { invalidateFilter(); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (text_.isEmpty()) return true;
    const QAbstractItemModel* m = sourceModel();
    const int columns = m->columnCount(parent);
    for (int c = 0; c < columns; ++c) {
      // A column of 0 or more is searched alone, even while hidden; a negative one means every
      // shown column. With column 2, for example, 0, 1 and 3 are skipped.
      if (column_ >= 0 ? c != column_ : view_->isColumnHidden(c)) continue;
      if (m->data(m->index(row, c, parent), Qt::DisplayRole)
              .toString()
              .contains(text_, Qt::CaseInsensitive))
        return true;
    }
    return false;
  }

 private:
  const QTableView* view_;
  QString text_;
  int column_ = -1;
};

TDataGrid::TDataGrid(TComponent* owner) : TWinControl(owner, new QTableView) {
  view_ = static_cast<QTableView*>(Widget());
  fill_background_ = false;
  // The model and the proxy are children of the view, which deletes them.
  model_ = new Model(view_);
  filter_ = new Filter(view_, view_);
  filter_->setSourceModel(model_);
  filter_->setSortRole(Model::kSortRole);
  // Rows appended or changed later are filtered and sorted again without a further call.
  filter_->setDynamicSortFilter(true);
  view_->setModel(filter_);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSortingEnabled(true);
  // Must follow setSortingEnabled, which itself sorts at once by the header's current section.
  view_->sortByColumn(-1, Qt::AscendingOrder);  // the source's order until a header is clicked
  view_->setWordWrap(false);
  view_->setAlternatingRowColors(true);
  view_->setTabKeyNavigation(false);  // Tab leaves the grid, as in every other window
  view_->verticalHeader()->hide();
  // Rows of one height, known without asking every row for its size.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->horizontalHeader()->setStretchLastSection(true);
  view_->horizontalHeader()->setSectionsMovable(true);
  view_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  SetBounds(0, 0, 300, 150);
  ApplyFont();
  // Connected after setModel, since that call gives the view a new selection model.
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_,
                   [this](const QItemSelection&, const QItemSelection&) {
                     if (OnSelectionChange) OnSelectionChange(this);
                   });
  // Qt's activated signal also comes from the keyboard, so Enter on a row runs OnDblClick as well.
  QObject::connect(view_, &QAbstractItemView::activated, view_, [this](const QModelIndex&) {
    if (OnDblClick) OnDblClick(this);
  });
  QObject::connect(view_->horizontalHeader(), &QWidget::customContextMenuRequested, view_,
                   [this](const QPoint& at) {
                     if (!header_menu_) return;
                     // The signal's point is relative to the header, while the menu is placed in
                     // screen coordinates.
                     const QPoint p = view_->horizontalHeader()->mapToGlobal(at);
                     header_menu_->Popup(p.x(), p.y());
                   });
}

TDataGrid::~TDataGrid() {
  // The view may still ask for cells while it goes; the source is the
  // window's and may be gone by then.
  if (model_) model_->SetSource(nullptr);
}

void TDataGrid::SetSource(TGridSource* source) { model_->SetSource(source); }

void TDataGrid::SetColumns(const std::vector<std::string>& captions,
                           const std::vector<int>& widths) {
  // Captions go first, because a column must exist before it can be given a width.
  model_->SetCaptions(captions);
  for (size_t i = 0; i < widths.size() && i < captions.size(); ++i)
    view_->setColumnWidth(static_cast<int>(i), widths[i]);
  // Row height is taken from the font at this moment plus 6 pixels: a font height of 15 gives rows
  // of 21.
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
}

void TDataGrid::SetColumnCaptions(const std::vector<std::string>& captions) {
  model_->SetCaptions(captions);
}

// Only widens: a column of 60 whose caption needs 80 becomes 80, while one of 120 stays.
void TDataGrid::FitColumnsToCaptions() {
  QHeaderView* header = view_->horizontalHeader();
  for (int c = 0; c < model_->columnCount({}); ++c)
    if (header->sectionSizeHint(c) > view_->columnWidth(c))
      view_->setColumnWidth(c, header->sectionSizeHint(c));
}

int TDataGrid::ColumnCount() const { return model_->columnCount({}); }

void TDataGrid::SetColumnVisible(int column, bool visible) {
  view_->setColumnHidden(column, !visible);
  // A filter over every shown column no longer looks at a hidden one.
  filter_->ColumnsChanged();
}

bool TDataGrid::ColumnVisible(int column) const { return !view_->isColumnHidden(column); }

void TDataGrid::RowsChanged(int first, int last) { model_->Changed(first, last); }
void TDataGrid::RowsAppended(int count) { model_->Appended(count); }

void TDataGrid::SetFilter(const std::string& text, int column) {
  filter_->SetText(ToQt(text), column);
}

void TDataGrid::SortBy(int column, bool ascending) {
  view_->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The selection is in shown order, so it is mapped back and sorted: if the grid shows source rows
// 4, 0, 2 and the top two are selected, the result is 0, 4.
std::vector<int> TDataGrid::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows())
    rows.push_back(filter_->mapToSource(i).row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TDataGrid::SelectRows(const std::vector<int>& rows) {
  QItemSelection selection;
  const int columns = model_->columnCount({});
  if (columns > 0)
    for (int r : rows) {
      // A row that is filtered out or does not exist maps to an invalid index and is skipped.
      const QModelIndex shown = filter_->mapFromSource(model_->index(r, 0));
      if (shown.isValid()) selection.select(shown, filter_->index(shown.row(), columns - 1));
    }
  // The ranges are applied in one call, so OnSelectionChange does not run for each row. An empty
  // list clears the selection.
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // The first given row that is shown becomes current; NoUpdate keeps this from altering the
  // selection just made.
  if (!selection.isEmpty())
    view_->selectionModel()->setCurrentIndex(selection.first().topLeft(),
                                             QItemSelectionModel::NoUpdate);
}

void TDataGrid::SelectAllRows() { view_->selectAll(); }

int TDataGrid::CurrentRow() const {
  const QModelIndex i = view_->currentIndex();
  return i.isValid() ? filter_->mapToSource(i).row() : -1;
}

// Going through the view also selects the row, unlike the NoUpdate step in SelectRows. A row that
// is filtered out leaves no current row, and CurrentRow then gives -1.
void TDataGrid::SetCurrentRow(int row) {
  const QModelIndex shown = filter_->mapFromSource(model_->index(row, 0));
  view_->setCurrentIndex(shown);
}

void TDataGrid::SetHeaderPopupMenu(TPopupMenu* menu) {
  // The old menu's registration ends before the pointer is replaced; the new one is registered so
  // that Notification hears when it is freed.
  if (header_menu_) header_menu_->RemoveFreeNotification(this);
  header_menu_ = menu;
  if (menu) menu->FreeNotification(this);
}

void TDataGrid::Notification(TComponent* component, TOperation operation) {
  // Without this the next right click on the header would use a freed menu.
  if (operation == TOperation::Remove && component == header_menu_) header_menu_ = nullptr;
  TWinControl::Notification(component, operation);
}
