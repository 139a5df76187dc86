// The IDE's dockable form: a form with a section of its own in the desktop
// file, saved and restored by the IDE when AutoSave is set. Derived forms
// override SaveWindowState and LoadWindowState to add to the default state,
// which the IDE's desktop handling writes (IDeskUtil).
#pragma once

#include <string>
#include <string_view>

#include "DeskUtil.h"
#include "Forms.h"
#include "IniFile.h"

namespace quz::ide {

class TDockableForm : public TForm {
 public:
  static inline const TClassInfo kClass{"TDockableForm", &TForm::kClass};
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TDockableForm(TComponent* owner) : TForm(owner) {}

  const std::string& DeskSection() const noexcept { return desk_section_; }
  void SetDeskSection(std::string_view section) { desk_section_ = section; }
  bool AutoSave() const noexcept { return auto_save_; }
  void SetAutoSave(bool auto_save) noexcept { auto_save_ = auto_save; }

  virtual void SaveWindowState(IniFile& desktop, bool is_project) {
    if (auto desk = DeskUtil()) desk->SaveFormState(*this, desktop, is_project);
  }
  virtual void LoadWindowState(IniFile& desktop) {
    if (auto desk = DeskUtil()) desk->LoadFormState(*this, desktop);
  }

 protected:
  // The dockable form's own OnCreate work, which derived forms call first.
  void FormCreate(TComponent* /*sender*/) { SetBorderStyle(TFormBorderStyle::bsSizeToolWin); }

 private:
  std::string desk_section_;
  bool auto_save_ = false;
};

}  // namespace quz::ide
