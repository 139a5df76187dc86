// Labels (drawn here), edits, push buttons, check boxes and radio buttons on
// their Qt widgets, and the list box on a QListView whose model shows Items
// and whose delegate asks OnMeasureItem and OnDrawItem.
#include "StdCtrls.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "Private.h"

namespace quz {

// ---------------------------------------------------------------- TLabel

const TClassInfo TLabel::kClass{"TLabel", &TControl::kClass};

// The paint function reads the label's caption, font, colours and enabled state afresh on each
// call, so setters need no copy in the widget, just an Invalidate.
TLabel::TLabel(TComponent* owner) : TControl(owner) {
  auto* widget = new TPaintedWidget();
  widget->paint = [this](QPainter& painter) {
    QWidget* w = Handle();
    // A transparent label skips the fill and leaves the pixels behind it showing between the
    // letters.
    if (!transparent_) painter.fillRect(w->rect(), ToQColor(Color()));
    painter.setFont(Font().ToQFont());
    // A disabled label is drawn in clGrayText whatever its font's own colour.
    painter.setPen(ToQColor(Enabled() ? Font().Color() : clGrayText));
    painter.drawText(w->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                     ToQ(Caption()));
  };
  SetBounds(0, 0, 65, 13);
  AdoptWidget(widget);
}

// Asks for alignment because that is where AutoSizeExtent is read; with the flag off the extent is
// {-1, -1} and the bounds stay as set.
void TLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  RequestAlign();
}

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Invalidate();
}

void TLabel::FontChanged() {
  RequestAlign();
  Invalidate();
}

void TLabel::ColorChanged() { Invalidate(); }

void TLabel::CaptionChanged() {
  RequestAlign();
  Invalidate();
}

TPoint TLabel::AutoSizeExtent() const {
  if (!auto_size_) return {-1, -1};
  const QFontMetrics metrics(const_cast<TLabel*>(this)->Font().ToQFont());
  QString text = ToQ(Caption());
  // Strips the mnemonic marks so that the width matches what is drawn. "&Open" is measured as
  // "Open"; in "A && B" the first "&" is followed by another and stays, the second goes, leaving
  // "A & B".
  text.remove(QRegularExpression("&(?!&)"));
  return {metrics.horizontalAdvance(text), metrics.height()};
}

// ---------------------------------------------------------------- TEdit

const TClassInfo TEdit::kClass{"TEdit", &TWinControl::kClass};

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  auto* edit = new QLineEdit();
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  AdoptWidget(edit);
  edit->setFocusPolicy(Qt::StrongFocus);
  // Qt emits textChanged for typing and for setText alike, so SetText with a different text also
  // reaches OnChange. With the edit as context object, the connection ends when the widget is
  // deleted.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
    if (OnChange) GuardEvent([&] { OnChange(this); });
  });
}

// The accessors tolerate a missing widget: the text then reads as empty, ReadOnly as false, and
// the setters do nothing.
std::string TEdit::Text() const {
  auto* edit = qobject_cast<QLineEdit*>(Handle());
  return edit != nullptr ? FromQ(edit->text()) : std::string();
}

void TEdit::SetText(std::string_view text) {
  if (auto* edit = qobject_cast<QLineEdit*>(Handle())) edit->setText(ToQ(text));
}

bool TEdit::ReadOnly() const {
  auto* edit = qobject_cast<QLineEdit*>(Handle());
  return edit != nullptr && edit->isReadOnly();
}

void TEdit::SetReadOnly(bool read_only) {
  if (auto* edit = qobject_cast<QLineEdit*>(Handle())) edit->setReadOnly(read_only);
}

// ---------------------------------------------------------------- TButton

const TClassInfo TButton::kClass{"TButton", &TWinControl::kClass};

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  auto* button = new QPushButton();
  SetBounds(0, 0, 75, 25);
  AdoptWidget(button);
  button->setFocusPolicy(Qt::StrongFocus);
  // Goes through Click rather than straight to OnClick, so that a user's press also sets the
  // form's modal result.
  QObject::connect(button, &QPushButton::clicked, button, [this] { GuardEvent([&] { Click(); }); });
}

void TButton::SetDefault(bool is_default) {
  default_ = is_default;
  if (auto* button = qobject_cast<QPushButton*>(Handle())) button->setDefault(is_default);
}

// With mrNone, or without a parent form, the modal result is left alone. Since it is set before
// the inherited Click, code run from there can still replace it.
void TButton::Click() {
  // The form learns the result first, as the class library's button does.
  if (modal_result_ != mrNone)
    if (TForm* form = ParentForm(this)) form->SetModalResult(modal_result_);
  TWinControl::Click();
}

void TButton::CaptionChanged() {
  if (auto* button = qobject_cast<QPushButton*>(Handle())) button->setText(ToQ(Caption()));
}

// ---------------------------------------------------------------- TCheckBox

const TClassInfo TCheckBox::kClass{"TCheckBox", &TWinControl::kClass};

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
  auto* box = new QCheckBox();
  SetBounds(0, 0, 97, 17);
  AdoptWidget(box);
  // Qt emits clicked for the user's clicks but not for setChecked, so this connection and the
  // OnClick call in SetChecked never both report the same change.
  QObject::connect(box, &QCheckBox::clicked, box, [this] {
    GuardEvent([&] {
      if (OnClick) OnClick(this);
    });
  });
}

bool TCheckBox::Checked() const {
  auto* box = qobject_cast<QCheckBox*>(Handle());
  return box != nullptr && box->isChecked();
}

// Setting the state the box already has returns early and raises no OnClick; a real change from
// code does raise it.
void TCheckBox::SetChecked(bool checked) {
  auto* box = qobject_cast<QCheckBox*>(Handle());
  if (box == nullptr || box->isChecked() == checked) return;
  box->setChecked(checked);
  if (OnClick) OnClick(this);
}

void TCheckBox::Click() { SetChecked(!Checked()); }

void TCheckBox::CaptionChanged() {
  if (auto* box = qobject_cast<QCheckBox*>(Handle())) box->setText(ToQ(Caption()));
}

// ---------------------------------------------------------------- TRadioButton

const TClassInfo TRadioButton::kClass{"TRadioButton", &TWinControl::kClass};

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) {
  auto* radio = new QRadioButton();
  // The siblings' exclusion is ours: Qt's would group by Qt parent only.
  radio->setAutoExclusive(false);
  SetBounds(0, 0, 113, 17);
  AdoptWidget(radio);
  // With Qt's exclusion off, a click has already toggled the button by now, so a checked one
  // arrives unchecked. Clearing it first keeps SetChecked(true) from returning early; without
  // that, a click on an unchecked button would neither clear the siblings nor raise OnClick.
  QObject::connect(radio, &QRadioButton::clicked, radio, [this] {
    GuardEvent([&] {
      // A click on a checked button leaves it checked.
      if (auto* r = qobject_cast<QRadioButton*>(Handle())) r->setChecked(false);
      SetChecked(true);
    });
  });
}

bool TRadioButton::Checked() const {
  auto* radio = qobject_cast<QRadioButton*>(Handle());
  return radio != nullptr && radio->isChecked();
}

void TRadioButton::SetChecked(bool checked) {
  auto* radio = qobject_cast<QRadioButton*>(Handle());
  if (radio == nullptr || radio->isChecked() == checked) return;
  radio->setChecked(checked);
  // The group is the radio buttons directly under the same Parent. If A is checked and B gets
  // SetChecked(true), B is set first, then A gets SetChecked(false), which skips this loop and
  // OnClick, so the recursion ends one level down.
  if (checked && Parent() != nullptr)
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* sibling = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
          sibling && sibling != this)
        sibling->SetChecked(false);
  // Runs after the siblings are cleared, so a handler sees the group in its final state. A button
  // losing its check reports nothing.
  if (checked && OnClick) OnClick(this);
}

void TRadioButton::Click() { SetChecked(true); }

void TRadioButton::CaptionChanged() {
  if (auto* radio = qobject_cast<QRadioButton*>(Handle())) radio->setText(ToQ(Caption()));
}

// ---------------------------------------------------------------- TListBox

namespace {

// Keeps its own row count apart from Items, because Qt requires that a model's count change only
// between the reset calls. The rows and the list can therefore disagree for a while, and readers
// of Items must check the index.
class TListModel : public QAbstractListModel {
 public:
  explicit TListModel(TListBox* list) : list_(list) {}
  // The rows as of the last change shown: a change inside an update bracket
  // shows at its end.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  QVariant data(const QModelIndex& index, int role) const override {
    // If Items shrinks from 5 to 3 inside a bracket, the view still knows 5 rows; rows 3 and 4
    // then yield an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= list_->Items().Count()) return {};
    if (role == Qt::DisplayRole) return ToQ(list_->Items()[index.row()]);
    return {};
  }
  void Reset() {
    beginResetModel();
    rows_ = list_->Items().Count();
    endResetModel();
  }

 private:
  TListBox* list_;
  int rows_ = 0;
};

class TListDelegate : public QStyledItemDelegate {
 public:
  TListDelegate(TListBox* list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  TListBox* list_;
};

// Exposes the geometry update, so that TopIndex and ItemRect are right
// before the view is shown.
class TListView : public QListView {
 public:
  // Qt puts off layout until it is needed; this does it at once, then derives the scroll bar's
  // range from it. The order matters, as the range depends on the laid-out rows. Rows are measured
  // again here, so OnMeasureItem can run during a call that merely asks for a position.
  void Sync() {
    doItemsLayout();
    updateGeometries();
  }
};

}  // namespace

// The QPointers turn null when Qt deletes the view, which is why the list box's methods test them
// before use.
struct TListBox::Impl {
  QPointer<TListView> view;    // the control's widget; null once it went
  QPointer<TListModel> model;  // a child of the view
  bool setting = false;        // a change from code, not from the user
};

// The height starts as ItemHeight. The variable style passes it by reference to OnMeasureItem,
// which may leave or change it; the standard style ignores it and takes the font's height.
QSize TListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  int height = list_->ItemHeight();
  switch (list_->Style()) {
    case TListBoxStyle::lbOwnerDrawVariable:
      if (list_->OnMeasureItem)
        GuardEvent([&] { list_->OnMeasureItem(list_, index.row(), height); });
      break;
    case TListBoxStyle::lbOwnerDrawFixed:
      break;
    case TListBoxStyle::lbStandard:
      height = QFontMetrics(list_->Font().ToQFont()).height();
      break;
  }
  // A handler's height of 0 or less becomes 1, so that a row keeps a place in the layout. The
  // width likewise falls back to 1 while the option has no rectangle yet.
  return QSize(option.rect.width() > 0 ? option.rect.width() : 1, std::max(1, height));
}

// Draws through the list's shared canvas, lent this painter between Bind and Release. Font and
// brush are set anew for each row, so what a handler changed for one row does not carry over to
// the next.
void TListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  TCanvas& canvas = list_->Canvas();
  canvas.Font().Assign(list_->Font());
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  if (selected) {
    canvas.Brush().SetColor(clHighlight);
    canvas.Font().SetColor(clHighlightText);
  } else {
    canvas.Brush().SetColor(list_->Color());
    canvas.Font().SetColor(list_->Font().Color());
  }
  const TRect rect = FromQRect(option.rect);
  painter->save();
  // Keeps a handler's drawing inside its row.
  painter->setClipRect(option.rect);
  canvas.Bind(painter);
  if (index.row() >= list_->Count()) {
    canvas.FillRect(rect);  // a row of a change still in its bracket
  } else if (list_->Style() == TListBoxStyle::lbStandard || !list_->OnDrawItem) {
    canvas.FillRect(rect);
    canvas.TextOut(rect.Left + 2, rect.Top, list_->Items()[index.row()]);
  } else {
    // An owner-drawn row gets its colours preset but no background fill; filling rect is left to
    // the handler.
    TOwnerDrawState state = 0;
    if (selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    GuardEvent([&] { list_->OnDrawItem(list_, index.row(), rect, state); });
  }
  // The canvas must let go before the painter is restored and returned to Qt, as it outlives this
  // call.
  canvas.Release();
  painter->restore();
}

const TClassInfo TListBox::kClass{"TListBox", &TWinControl::kClass};

TListBox::TListBox(TComponent* owner) : TWinControl(owner), l_(std::make_unique<Impl>()) {
  auto* view = new TListView();
  l_->view = view;
  l_->model = new TListModel(this);
  l_->model->setParent(view);
  // Must precede the connection below: setModel gives the view a new selection model, and
  // currentChanged is connected on that one.
  view->setModel(l_->model);
  view->setItemDelegate(new TListDelegate(this, view));
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Makes the scroll bar count rows instead of pixels, which TopIndex and SetTopIndex rely on.
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Uniform sizes would let Qt measure one row and reuse its height, which would break
  // lbOwnerDrawVariable.
  view->setUniformItemSizes(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFocusPolicy(Qt::StrongFocus);
  view->viewport()->setMouseTracking(true);
  view->setAutoFillBackground(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
  AdoptWidget(view);
  ControlAccess::SetClient(this, view->viewport());
  items_.OnChange = [this] {
    if (l_->model == nullptr) return;
    // A changed list starts without a selection, as the system's does.
    l_->setting = true;
    l_->model->Reset();
    l_->setting = false;
  };
  // A row change by mouse or keyboard raises OnSelect, then OnClick. Changes made under the
  // setting flag, by SetItemIndex or a reset, stay silent.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view, [this] {
    if (l_->setting) return;
    GuardEvent([&] {
      if (OnSelect) OnSelect(this);
      if (OnClick) OnClick(this);
    });
  });
  ColorChanged();
}

TListBox::~TListBox() {
  // The model and delegate call back into this object: the widget goes first.
  ControlAccess::DestroyWidget(this);
}

// Row heights depend on the style, so the rows are laid out again and sizeHint is asked anew.
void TListBox::SetStyle(TListBoxStyle style) {
  style_ = style;
  if (l_->view != nullptr) l_->view->doItemsLayout();
}

void TListBox::SetItemHeight(int height) {
  item_height_ = std::max(1, height);
  if (l_->view != nullptr) l_->view->doItemsLayout();
}

void TListBox::SetBorderStyle(TBorderStyle style) {
  border_style_ = style;
  if (l_->view != nullptr)
    l_->view->setFrameShape(style == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

// Reads the selection, not Qt's current row, so it gives -1 when nothing is selected. Single
// selection means the first entry is the sole one.
int TListBox::ItemIndex() const {
  if (l_->view == nullptr) return -1;
  const QModelIndexList selected = l_->view->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

// An index outside 0 to Count() - 1, such as -1, deselects.
void TListBox::SetItemIndex(int index) {
  if (l_->view == nullptr) return;
  l_->setting = true;
  if (index >= 0 && index < Count()) {
    const QModelIndex model_index = l_->model->index(index);
    l_->view->selectionModel()->setCurrentIndex(model_index, QItemSelectionModel::ClearAndSelect);
    l_->view->scrollTo(model_index);
  } else {
    l_->view->selectionModel()->clearSelection();
    // The current row is cleared as well as the selection; if it stayed, choosing the same row
    // again would not emit currentChanged.
    l_->view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
  }
  l_->setting = false;
}

int TListBox::TopIndex() const {
  if (l_->view == nullptr || Count() == 0) return 0;
  l_->view->Sync();
  return l_->view->verticalScrollBar()->value();
}

// Negative values become 0, and the scroll bar caps the other end: with 10 equal rows of which 4
// fit, asking for 9 gives 6.
void TListBox::SetTopIndex(int index) {
  if (l_->view == nullptr) return;
  l_->view->Sync();
  l_->view->verticalScrollBar()->setValue(std::max(0, index));
}

// With 3 rows, a point below the last gives -1 when existing is true and 3, the place after the
// end, when it is false.
int TListBox::ItemAtPos(TPoint point, bool existing) const {
  if (l_->view == nullptr) return existing ? -1 : 0;
  l_->view->Sync();
  const QModelIndex index = l_->view->indexAt(QPoint(point.X, point.Y));
  if (index.isValid()) return index.row();
  return existing ? -1 : Count();
}

// The rectangle is in viewport coordinates, so a row scrolled off above has a negative Top. An
// index out of range gives a default TRect.
TRect TListBox::ItemRect(int index) const {
  if (l_->view == nullptr || index < 0 || index >= Count()) return {};
  l_->view->Sync();
  return FromQRect(l_->view->visualRect(l_->model->index(index)));
}

}  // namespace quz
