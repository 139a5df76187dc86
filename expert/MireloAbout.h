// TfrmAbout, the about box ("frmAbout"): the product name with Version, a
// line about the product and an OK button ("Button1"). When the usage lists
// are kept in the user's own folder (ListFolderNotice), a further line
// ("lbListFolder") names that folder.
#pragma once

#include "Forms.h"

namespace quz {
class TLabel;
class TButton;
}  // namespace quz

namespace quz::mirelo {

class TfrmAbout : public TForm {
 public:
  explicit TfrmAbout(TComponent* owner);

  TLabel* Label1;
  TLabel* Label2;
  TLabel* lbListFolder;
  TButton* Button1;
};

}  // namespace quz::mirelo
