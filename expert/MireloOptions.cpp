// The options dialog's layout, as its design places it.
#include "MireloOptions.h"

#include <string>

#include "ComCtrls.h"
#include "StdCtrls.h"

namespace quz::mirelo {
namespace {

// Builds the whole dialog in the constructor, so its control fields are usable once construction
// ends. A shared helper creates each control with the form as both owner and parent. A table
// drives the four number rows, and the remaining controls are placed at fixed coordinates. No
// stored settings are read or applied here; that is left to the caller.
template <class T>
T* Make(TForm* form, const char* name, int left, int top, int width, int height) {
  auto* control = new T(form);
  control->SetName(name);
  control->SetParent(form);
  control->SetBounds(left, top, width, height);
  return control;
}

}  // namespace

TfrmOptions::TfrmOptions(TComponent* owner) : TForm(owner) {
  SetName("frmOptions");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetBorderIcons(biSystemMenu);
  SetCaption("Mirelo Options");
  SetPosition(TPosition::poDesktopCenter);
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  // Client sizes leave out the border and title bar, so the coordinates below fit: the buttons end
  // at 272 + 75 = 347 of 358.
  SetClientWidth(358);
  SetClientHeight(210);

  struct TRow {
    const char* label_name;
    const char* label;
    const char* edit;
    const char* up_down;
    TEdit** edit_field;
    TUpDown** up_down_field;
    int min;
  };
  // Each row carries the addresses of its two member pointers, which lets the loop fill the
  // fields.
  const TRow rows[] = {
      {"Label1", "Maximum mostly used items", "Edit1", "seMUCount", &Edit1, &seMUCount, 1},
      {"Label2", "Maximum recently used items", "Edit2", "seRUCount", &Edit2, &seRUCount, 1},
      {"Label3", "Maximum recently used tabs", "Edit3", "seRUTabsCount", &Edit3, &seRUTabsCount, 1},
      {"Label4", "Mask input reset delay", "Edit4", "seMaskResetDelay", &Edit4, &seMaskResetDelay,
       2},
  };
  int top = 12;
  // Rows start at 12, 40, 68 and 96. The last edit ends at 117, and a fifth row at 124 would
  // overlap the check box at 126.
  for (const TRow& row : rows) {
    auto* label = Make<TLabel>(this, row.label_name, 12, top + 4, 170, 13);
    label->SetCaption(row.label);
    auto* edit = Make<TEdit>(this, row.edit, 190, top, 28, 21);
    auto* up_down = Make<TUpDown>(this, row.up_down, 218, top, 16, 21);
    up_down->SetMin(row.min);
    up_down->SetMax(99);
    up_down->SetWrap(false);
    up_down->SetAssociate(edit);
    // Set after the range, so the starting value lies within it.
    up_down->SetPosition(row.min);
    *row.edit_field = edit;
    *row.up_down_field = up_down;
    top += 28;
  }

  cbAutoscrollLetterBox = Make<TCheckBox>(this, "cbAutoscrollLetterBox", 12, 126, 220, 17);
  cbAutoscrollLetterBox->SetCaption("Autoscroll letterbox");
  // Neither radio button is checked here.
  rbOrderByName = Make<TRadioButton>(this, "rbOrderByName", 12, 148, 220, 17);
  rbOrderByName->SetCaption("Order items by name");
  rbOriginalOrder = Make<TRadioButton>(this, "rbOriginalOrder", 12, 168, 220, 17);
  rbOriginalOrder->SetCaption("Use original order");

  auto* more = Make<TLabel>(this, "Label5", 12, 192, 120, 13);
  more->SetCaption("... more to come ...");
  more->Font().SetColor(clGrayText);

  Button1 = Make<TButton>(this, "Button1", 272, 12, 75, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button2 = Make<TButton>(this, "Button2", 272, 44, 75, 25);
  Button2->SetCaption("Cancel");
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
}

}  // namespace quz::mirelo
