// TRegistry over the process registry a host sets.
#include "TRegistry.h"

#include "Format.h"

namespace quz {

namespace {
// Holds one process-wide registry pointer and does typed reads and writes on a single open key.
// OpenKey drops the previous key before it tries the new one, so a failed open leaves nothing
// open. The read and write methods reach the key through Open, which throws when there is none,
// while ValueExists and DeleteValue answer false instead.
Registry* system_registry = nullptr;
}  // namespace

Registry* SystemRegistry() { return system_registry; }
void SetSystemRegistry(Registry* registry) { system_registry = registry; }

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  CloseKey();
  if (system_registry == nullptr) return false;
  try {
    // Only ERegistryException becomes a false answer; another exception type passes through to the
    // caller, with key_ already empty.
    key_ = system_registry->OpenKey(root_, key, can_create);
  } catch (const ERegistryException&) {
    key_.reset();
  }
  return key_ != nullptr;
}

void TRegistry::CloseKey() {
  // The key is let go before Flush runs. The reset after this block matters when the registry
  // pointer was set to null while a key was open.
  if (key_ && system_registry != nullptr) {
    key_.reset();
    system_registry->Flush();
  }
  key_.reset();
}

RegistryKey& TRegistry::Open() const {
  if (!key_) throw ERegistryException("No registry key is open");
  return *key_;
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
  const RegistryKey& key = Open();
  const std::optional<RegValue> value = key.Read(name);
  if (!value || value->type != kRegDword)
    throw ERegistryException(
        Format("Invalid data type for '%.*s'", static_cast<int>(name.size()), name.data()));
  // The stored number is taken as signed, so 4294967295 reads back as -1.
  return static_cast<int32_t>(value->number);
}

std::string TRegistry::ReadString(std::string_view name) const {
  const RegistryKey& key = Open();
  const std::optional<RegValue> value = key.Read(name);
  // A missing value reads as an empty string, as the class library's does.
  if (!value) return {};
  if (!value->IsString())
    throw ERegistryException(
        Format("Invalid data type for '%.*s'", static_cast<int>(name.size()), name.data()));
  return value->text;
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  Open().WriteInteger(name, value);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  Open().WriteString(name, value);
}

bool TRegistry::ValueExists(std::string_view name) const { return key_ && key_->ValueExists(name); }

bool TRegistry::DeleteValue(std::string_view name) { return key_ && key_->DeleteValue(name); }

}  // namespace quz
