// The class registry and published properties, in the shape of the class
// library's: classes registered by name in class groups (a designer activates
// the group of its framework before it looks a class up), and properties that
// code reaches by name at run time through GetOrdProp and its relatives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"
#include "Exception.h"

namespace quz {

// A class that cannot be found by name, a property that does not exist or is
// of another kind.
class EClassNotFound : public Exception {
 public:
  using Exception::Exception;
};
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};

// Class groups. Every class belongs to the group of the first registered
// class it derives from whose group was started with StartClassGroup; lookups
// see the classes of the active group and of no group.
void StartClassGroup(TClass root);
// Makes `root`'s group the active one and returns the root of the group that
// was active (nullptr for none).
TClass ActivateClassGroup(TClass root);
TClass ActiveClassGroup();
void RegisterClass(TClass cls);
void UnregisterClass(TClass cls);
// nullptr when no class of that name is visible in the active group.
TClass GetClass(std::string_view name);
// As GetClass, but EClassNotFound ("Class TFoo not found").
TClass FindClass(std::string_view name);

// A published property: a name, a kind and accessors. Ordinals travel as
// 64-bit integers, objects as components.
enum class TTypeKind : uint8_t { tkInteger, tkString, tkClass };

struct TPropInfo {
  std::string name;
  TTypeKind kind = TTypeKind::tkInteger;
  std::function<int64_t()> get_ord;
  std::function<void(int64_t)> set_ord;  // empty: read-only
  std::function<std::string()> get_str;
  std::function<void(const std::string&)> set_str;
  std::function<TComponent*()> get_obj;
};

// A component with published properties derives from this as well.
class TPublished {
 public:
  virtual ~TPublished();
  // The property of that name (ASCII case ignored), nullptr when none.
  const TPropInfo* GetPropInfo(std::string_view name) const;
  std::vector<std::string> PropNames() const;

 protected:
  void Publish(TPropInfo info);

 private:
  std::vector<TPropInfo> props_;
};

// Run-time access by name. Each raises EPropertyError when `instance` has no
// published property of that name and kind, or it cannot be written.
int64_t GetOrdProp(const TComponent* instance, std::string_view name);
void SetOrdProp(TComponent* instance, std::string_view name, int64_t value);
std::string GetStrProp(const TComponent* instance, std::string_view name);
TComponent* GetObjectProp(const TComponent* instance, std::string_view name);
bool IsPublishedProp(const TComponent* instance, std::string_view name);

}  // namespace quz
