// The about box's layout; its one piece of code formats the title with the
// version when the box is made.
#include "MireloAbout.h"

#include <string>

#include "MireloGlobals.h"
#include "MireloProcs.h"
#include "StdCtrls.h"

namespace quz::mirelo {

// Builds a fixed-size modal box in code, control by control, and then puts the version into the
// bold title. The line about the list folder is always created but shown only when
// ListFolderNotice has a text, so that text has to be set before the box is made.
TfrmAbout::TfrmAbout(TComponent* owner) : TForm(owner) {
  SetName("frmAbout");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetBorderIcons(biSystemMenu);
  SetCaption("About Mirelo ...");
  SetPosition(TPosition::poDesktopCenter);
  Font().SetName("Tahoma");
  // A negative height is the character height in pixels without internal leading; -11 is about 8
  // points at 96 dpi.
  Font().SetHeight(-11);
  SetClientWidth(381);
  SetClientHeight(123);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(16, 14, 300, 16);
  Label1->Font().SetName("Tahoma");
  Label1->Font().SetHeight(-13);
  Label1->Font().SetStyle(fsBold);
  Label1->SetCaption("Mirelo %s");

  Label2 = new TLabel(this);
  Label2->SetName("Label2");
  Label2->SetParent(this);
  Label2->SetBounds(16, 38, 350, 13);
  Label2->SetCaption("The first attept to stop component hell ...");

  lbListFolder = new TLabel(this);
  lbListFolder->SetName("lbListFolder");
  lbListFolder->SetParent(this);
  lbListFolder->SetBounds(16, 60, 350, 13);
  lbListFolder->Font().SetColor(clGrayText);
  lbListFolder->SetCaption(ListFolderNotice());
  lbListFolder->SetVisible(!ListFolderNotice().empty());

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(298, 90, 75, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->SetCancel(true);
  // Being both default and cancel button, it answers Enter and Escape alike, and its modal result
  // ends ShowModal.
  Button1->SetModalResult(mrCancel);

  // The design caption is a template for the version.
  std::string title = Label1->Caption();
  if (const auto at = title.find("%s"); at != std::string::npos) title.replace(at, 2, Version);
  Label1->SetCaption(title);
}

}  // namespace quz::mirelo
