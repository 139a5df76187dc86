// TfrmOptions, the options dialog ("frmOptions"): four limits with up-downs,
// the letter box's auto-scroll and the sort order. It has no code of its own:
// the window loads the controls, shows it modally and reads them back. Every
// control is owned by the dialog and named as below.
#pragma once

#include "Forms.h"

namespace quz {
class TLabel;
class TEdit;
class TUpDown;
class TCheckBox;
class TRadioButton;
class TButton;
}  // namespace quz

namespace quz::mirelo {

class TfrmOptions : public TForm {
 public:
  explicit TfrmOptions(TComponent* owner);

  TEdit* Edit1;
  TEdit* Edit2;
  TEdit* Edit3;
  TEdit* Edit4;
  TUpDown* seMUCount;
  TUpDown* seRUCount;
  TUpDown* seRUTabsCount;
  TUpDown* seMaskResetDelay;
  TCheckBox* cbAutoscrollLetterBox;
  TRadioButton* rbOrderByName;
  TRadioButton* rbOriginalOrder;
  TButton* Button1;
  TButton* Button2;
};

}  // namespace quz::mirelo
