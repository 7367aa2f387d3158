#pragma once
// A grid of many rows: the window keeps its rows, the grid asks for the
// cells it shows, so a thousand rows cost no widget each and a change of
// some rows redraws only those. Sorting by any column (a click on its
// header), a filter, hidden columns and a selection of many rows (mouse and
// keyboard) are the grid's; rows are named by their index in the window's
// own list whatever the order shown.
#include <functional>
#include <string>
#include <vector>

#include "ui/platform/controls.h"

class QTableView;

// The rows behind a grid (Windows-1250 texts, as all program text).
class TGridSource {
 public:
  virtual ~TGridSource() = default;
  virtual int RowCount() const = 0;
  virtual std::string CellText(int row, int column) const = 0;
  // What the column sorts by (numbers and addresses by value); the text by
  // default.
  virtual std::string SortKey(int row, int column) const { return CellText(row, column); }
  // A cell shown dimmed: a value that is not known.
  virtual bool CellDim(int, int) const { return false; }
};

class TDataGrid : public TWinControl {
 public:
  QB_CLASS(TDataGrid, TCustomListView)
  explicit TDataGrid(TComponent* owner);
  ~TDataGrid() override;

  // The source outlives the grid or is set back to null first.
  void SetSource(TGridSource* source);
  // The column captions and widths (in pixels at the control's font); a
  // change of captions keeps the order, widths, sorting and hidden columns.
  void SetColumns(const std::vector<std::string>& captions, const std::vector<int>& widths);
  void SetColumnCaptions(const std::vector<std::string>& captions);
  // Widens each column whose caption does not fit it.
  void FitColumnsToCaptions();
  int ColumnCount() const;
  void SetColumnVisible(int column, bool visible);
  bool ColumnVisible(int column) const;

  // The source's rows changed: rows first ... last; count rows added at its
  // end.
  void RowsChanged(int first, int last);
  void RowsAppended(int count);

  // Shows only the rows whose cell in column (-1: any shown column) holds
  // text, without case; empty text shows every row.
  void SetFilter(const std::string& text, int column);
  void SortBy(int column, bool ascending);

  // The selection, as source rows in ascending order.
  std::vector<int> SelectedRows() const;
  void SelectRows(const std::vector<int>& rows);  // replaces it; hidden rows are left out
  void SelectAllRows();
  int CurrentRow() const;  // -1: none
  void SetCurrentRow(int row);

  // The popup menu of the column header (a column chooser).
  void SetHeaderPopupMenu(TPopupMenu* menu);

  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnDblClick;  // a row was double-clicked, or Enter pressed on it
  QTableView* View() const { return view_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  class Model;
  class Filter;
  QTableView* view_;
  Model* model_;
  Filter* filter_;
  TPopupMenu* header_menu_ = nullptr;
};
