#pragma once
// The standard controls the program's windows are made of.
#include <string>
#include <vector>

#include "ui/platform/controls.h"

class QLabel;
class QGroupBox;
class QLineEdit;
class QComboBox;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QPlainTextEdit;
class QTextEdit;
class QScrollArea;
class QTreeWidget;

// A transparent, left-aligned text on the window whose size fits its
// caption; "&" marks an accelerator ("&&" is a plain "&"); CR breaks lines.
class TLabel : public TGraphicControl {
 public:
  QB_CLASS(TLabel, TCustomLabel)
  explicit TLabel(TComponent* owner);
  void SetWordWrap(bool on);
  // The control the label names: a screen reader reads the label's caption
  // as the control's name, in whatever language the caption is.
  void SetFocusControl(TWinControl* control);

 protected:
  void ApplyText() override;
  void ApplyFont() override;

 private:
  void FitSize();
  QLabel* label_;
  bool word_wrap_ = false;
};

enum class TBevelCut { None, Lowered, Raised };

// A plain container with an optional bevel and a centred caption.
class TPanel : public TWinControl {
 public:
  QB_CLASS(TPanel, TCustomPanel)
  explicit TPanel(TComponent* owner);
  void SetBevelOuter(TBevelCut b);
  // The panel paints no background of its own: what lies behind it (a
  // group's frame) shows through.
  void SetParentBackground(bool on);
  TAlignment Alignment = TAlignment::Center;
  void Paint(class QPainter& painter);

 protected:
  void ApplyText() override;

 private:
  TBevelCut bevel_outer_ = TBevelCut::Raised;
};

class TGroupBox : public TWinControl {
 public:
  QB_CLASS(TGroupBox, TCustomGroupBox)
  explicit TGroupBox(TComponent* owner);

 protected:
  void ApplyText() override;

 private:
  QGroupBox* box_;
};

enum class TBorderStyle { None, Single };

// A one-line edit. Text changes by the user or by code run OnChange.
class TEdit : public TWinControl {
 public:
  QB_CLASS(TEdit, TCustomEdit)
  explicit TEdit(TComponent* owner);
  const std::string& Text() const override;
  bool ReadOnly() const;
  void SetReadOnly(bool on);
  // The limit holds for typing only; text set by code is kept whole, as the
  // framework does (a read-only list frame shows longer values than the
  // user may type).
  void SetMaxLength(int n);  // 0 for no limit
  // Any non-zero character hides the text (shown as the desktop's bullets).
  void SetPasswordChar(char c);
  void SetBorderStyle(TBorderStyle style);
  bool Modified() const;
  bool CanUndo() const;
  void SetSelStart(int pos);  // also removes the selection
  int SelLength() const;
  std::string SelText() const;
  void Undo();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void ClearSelection();
  void SelectAll();
  TNotifyEvent OnChange;
  QLineEdit* LineEdit() const { return edit_; }

 protected:
  void ApplyText() override;
  void ApplyColor() override;

 private:
  QLineEdit* edit_;
  mutable std::string cache_;
  int max_length_ = 0;
  bool applying_ = false;
};

enum class TComboStyle { DropDown, DropDownList, OwnerDrawFixed };

// A combo box. DropDown lets the user type; the list styles only pick.
class TComboBox : public TWinControl {
 public:
  QB_CLASS(TComboBox, TCustomComboBox)
  explicit TComboBox(TComponent* owner);
  TComboStyle Style() const { return style_; }
  void SetStyle(TComboStyle style);
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);  // ItemIndex becomes -1
  int ItemIndex() const;
  void SetItemIndex(int index);
  const std::string& Text() const override;
  void SetText(std::string text) override;
  void SetDropDownCount(int n);
  int ItemHeight = 16;
  bool DroppedDown() const;
  void SetDroppedDown(bool down);
  TNotifyEvent OnChange;    // the text changed by the user
  TNotifyEvent OnDropDown;  // the list is about to open
  TNotifyEvent OnCloseUp;   // the list has closed

 protected:
  void ApplyText() override;
  void ApplyColor() override;

 private:
  friend class QbComboWidget;
  QComboBox* combo_;
  TComboStyle style_ = TComboStyle::DropDown;
  std::vector<std::string> items_;
  mutable std::string cache_;
  int drop_down_count_ = 8;
  bool applying_ = false;
};

// A push button. Clicking sets the window's modal result when ModalResult is
// not 0; Default and Cancel answer Enter and Esc in the window.
class TButton : public TWinControl {
 public:
  QB_CLASS(TButton, TButtonControl)
  explicit TButton(TComponent* owner);
  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel = false;
  int ModalResult = 0;
  void Click() override;
  // A concealed button is there for Tab, the keys and a screen reader, but
  // drawn only while it has the focus or the mouse is over it (a request
  // nobody should press by chance).
  void SetConcealed(bool on);
  bool Concealed() const;
  QPushButton* PushButton() const { return button_; }

 protected:
  void ApplyText() override;

 private:
  QPushButton* button_;
  bool default_ = false;
};

// A button with a picture (the glyph, transparent by its bottom-left pixel)
// left of the caption.
class TBitBtn : public TButton {
 public:
  QB_CLASS(TBitBtn, TButton)
  explicit TBitBtn(TComponent* owner);
  TBitmap& Glyph() { return glyph_; }
  const TBitmap& Glyph() const { return glyph_; }
  // Call after changing the glyph's pixels through its canvas or scan lines.
  void GlyphChanged();

 private:
  TBitmap glyph_;
};

// A check box; Alignment LeftJustify puts the caption left of the box.
// Setting Checked by code runs the click handler too, as the framework does.
class TCheckBox : public TWinControl {
 public:
  QB_CLASS(TCheckBox, TCustomCheckBox)
  explicit TCheckBox(TComponent* owner);
  bool Checked() const;
  void SetChecked(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  void ActionChanged(unsigned what) override;
  void Click() override;

 protected:
  void ApplyText() override;

 private:
  QCheckBox* box_;
  TAlignment alignment_ = TAlignment::RightJustify;
  bool quiet_ = false;
};

// A radio button; checking one unchecks the radio buttons beside it (same
// visual parent). Checking it runs the click handler.
class TRadioButton : public TWinControl {
 public:
  QB_CLASS(TRadioButton, TButtonControl)
  explicit TRadioButton(TComponent* owner);
  bool Checked() const;
  void SetChecked(bool on);
  void ActionChanged(unsigned what) override;
  void Click() override;

 protected:
  void ApplyText() override;

 private:
  void SetCheckedQuiet(bool on);
  void GroupTabStops();
  QRadioButton* button_;
  bool quiet_ = false;
};

// Shows a bitmap. AutoSize fits the control to the picture; Transparent
// leaves out the picture's key colour (its bottom-left pixel).
class TImage : public TGraphicControl {
 public:
  QB_CLASS(TImage, TGraphicControl)
  explicit TImage(TComponent* owner);
  TBitmap& Picture() { return picture_; }
  const TBitmap& Picture() const { return picture_; }
  void SetAutoSize(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  // The text the picture shows, for a screen reader (its markup already
  // taken off); the picture then counts as text.
  void SetAccessibleText(const std::string& text);
  bool Stretch = false;
  bool Center = false;
  void Paint(class QPainter& painter);

 private:
  void PictureChanged();
  TBitmap picture_;
  bool auto_size_ = false, transparent_ = false;
};

enum class TShapeType { Rectangle, RoundRect, Ellipse };

class TShape : public TGraphicControl {
 public:
  QB_CLASS(TShape, TGraphicControl)
  explicit TShape(TComponent* owner);
  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }
  TShapeType Shape = TShapeType::Rectangle;
  // Call after changing brush or pen.
  void StyleChanged() { Invalidate(); }
  void Paint(class QPainter& painter);

 private:
  TBrush brush_;
  TPen pen_;
};

enum class TBevelShape { Box, Frame, TopLine, BottomLine, LeftLine, RightLine, Spacer };
enum class TBevelStyle { Lowered, Raised };

class TBevel : public TGraphicControl {
 public:
  QB_CLASS(TBevel, TGraphicControl)
  explicit TBevel(TComponent* owner);
  TBevelShape Shape = TBevelShape::Box;
  TBevelStyle Style = TBevelStyle::Lowered;
  void Paint(class QPainter& painter);
};

// An area whose controls scroll within it, with scroll bars as needed. The
// controls placed on it lie on a content area of SetContentSize's size.
class TScrollBox : public TWinControl {
 public:
  QB_CLASS(TScrollBox, TScrollingWinControl)
  explicit TScrollBox(TComponent* owner);
  QWidget* ClientWidget() const override { return content_; }
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetContentSize(int width, int height);
  QScrollArea* ScrollArea() const { return area_; }

 private:
  QScrollArea* area_;
  QWidget* content_;
};

// Rows of text in columns under a header; one row is chosen at a time.
class TListView : public TWinControl {
 public:
  QB_CLASS(TListView, TCustomListView)
  explicit TListView(TComponent* owner);
  // The column captions and widths (the last column takes the rest).
  void SetColumns(const std::vector<std::string>& captions, const std::vector<int>& widths);
  void AddRow(const std::vector<std::string>& cells);
  int RowCount() const;
  std::string Cell(int row, int column) const;
  int ItemIndex() const;  // -1: none
  void SetItemIndex(int row);
  TNotifyEvent OnChange;    // another row was chosen
  TNotifyEvent OnDblClick;  // a row was double-clicked, or Enter pressed on it
  QTreeWidget* Tree() const { return tree_; }

 private:
  QTreeWidget* tree_;
};

// Several lines of plain text.
class TMemo : public TWinControl {
 public:
  QB_CLASS(TMemo, TCustomMemo)
  explicit TMemo(TComponent* owner);
  const std::string& Text() const override;
  TNotifyEvent OnChange;

 protected:
  void ApplyText() override;
  void ApplyColor() override;

 private:
  QPlainTextEdit* memo_;
  mutable std::string cache_;
  bool applying_ = false;
};

// Formatted text. LoadText takes rich text as Qt understands it (HTML) or
// plain text, and puts the caret at the end.
class TRichEdit : public TWinControl {
 public:
  QB_CLASS(TRichEdit, TCustomRichEdit)
  explicit TRichEdit(TComponent* owner);
  void LoadText(const std::string& text);
  const std::string& Text() const override;

 protected:
  void ApplyText() override;
  void ApplyColor() override;

 private:
  QTextEdit* edit_;
  mutable std::string cache_;
};

// Turns a caption with "&" accelerators into the plain text shown.
std::string StripAccelChars(const std::string& caption);
// CR LF, CR and LF as Qt line breaks.
QString ToQtLines(const std::string& text);
