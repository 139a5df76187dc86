// The IDE's services as a package reaches them: the services object the IDE
// hands to each package at load (BorlandIDEServices), and the interfaces it
// answers: INTAServices (image list, action list, main menu), IOTAServices
// (base registry key, active designer type), IOTAModuleServices and the
// module, editor, form-editor and component interfaces below it.
#pragma once

#include <string>

#include "Interface.h"

namespace quz {
class TImageList;
class TActionList;
class TMainMenu;
class TComponent;
}  // namespace quz

namespace quz::ide {

// The object every service is queried from. Set by the package entry
// (Package.h) before Register runs, cleared after finalization.
using IBorlandIDEServices = IInterface;
inline IBorlandIDEServices* BorlandIDEServices = nullptr;

class INTAServices : public IInterface {
 public:
  static constexpr TGUID IID{"{C17B3DF1-DFE5-11D2-A8C7-00C04FA32F53}"};
  virtual TImageList* GetImageList() = 0;
  virtual TActionList* GetActionList() = 0;
  virtual TMainMenu* GetMainMenu() = 0;
};

// IOTAServices carries another identifier in each IDE version; a package
// asks for the one of the version it was built for (QUZ_IDE_VERSION) and an
// IDE answers only its own.
inline constexpr TGUID IID_IOTAServices70{"{0044BB24-425D-D611-9CF1-00C04FA06AFC}"};
inline constexpr TGUID IID_IOTAServices60{"{577ECE00-59EE-4F21-8190-9FD8A45FE550}"};
inline constexpr TGUID IID_IOTAServices50{"{7FD1CE91-E053-11D1-AB0B-00C04FB16FB3}"};

class IOTAServices : public IInterface {
 public:
#if defined(QUZ_IDE_VERSION) && QUZ_IDE_VERSION == 5
  static constexpr TGUID IID = IID_IOTAServices50;
#elif defined(QUZ_IDE_VERSION) && QUZ_IDE_VERSION == 6
  static constexpr TGUID IID = IID_IOTAServices60;
#else
  static constexpr TGUID IID = IID_IOTAServices70;
#endif
  // The IDE's own key below HKEY_CURRENT_USER ("Software\...\7.0").
  virtual std::string GetBaseRegistryKey() = 0;
  // "dfm" while the VCL designer is active, another text for the CLX one.
  // Raises when no designer is active.
  virtual std::string GetActiveDesignerType() = 0;
};

class IOTAComponent : public IInterface {
 public:
  static constexpr TGUID IID{"{34B2E2D1-E36F-11D1-AB0E-00C04FB16FB3}"};
  // The component's class name.
  virtual std::string GetComponentType() = 0;
  // The component itself.
  virtual TComponent* GetComponentHandle() = 0;
};

class IOTAEditor : public IInterface {
 public:
  static constexpr TGUID IID{"{F17A7BD0-E07D-11D1-AB0B-00C04FB16FB3}"};
  virtual std::string GetFileName() = 0;
};

class IOTAFormEditor : public IOTAEditor {
 public:
  static constexpr TGUID IID{"{F17A7BD2-E07D-11D1-AB0B-00C04FB16FB3}"};
  // Brings the designed form to the front.
  virtual void Show() = 0;
  virtual int GetSelCount() = 0;
  // The selected component at `index` (0 is the first selected); an empty
  // Ptr when there is none.
  virtual Ptr<IOTAComponent> GetSelComponent(int index) = 0;
  // Creates a component of class `type_name` in `container` (nullptr: the
  // root). With x, y, width and height all 0 the IDE places and sizes it.
  // Raises when the class is unknown.
  virtual Ptr<IOTAComponent> CreateComponent(const Ptr<IOTAComponent>& container,
                                             const std::string& type_name, int x, int y, int width,
                                             int height) = 0;
};

class IOTAModule : public IInterface {
 public:
  static constexpr TGUID IID{"{F17A7BCC-E07D-11D1-AB0B-00C04FB16FB3}"};
  virtual int GetModuleFileCount() = 0;
  virtual Ptr<IOTAEditor> GetModuleFileEditor(int index) = 0;
};

class IOTAModuleServices : public IInterface {
 public:
  static constexpr TGUID IID{"{F17A7BCD-E07D-11D1-AB0B-00C04FB16FB3}"};
  // The module open in the editor; an empty Ptr when none is open.
  virtual Ptr<IOTAModule> CurrentModule() = 0;
};

}  // namespace quz::ide
