// The platform's Windows side on the system it stands for (run under Wine by
// tools/wine-check.sh): the registry backend with every value type, UTF-8
// names and texts, listing, deleting and the 32-bit view; whole-file reads and
// replacement, a read-only target included; the loader seam; the tick count.
// Prints each failure; exit status 0 when all pass. The registry work is done
// below HKEY_CURRENT_USER\Software\Quz Platform Check (and the same key of
// HKEY_LOCAL_MACHINE for the view), which the script inspects with reg query.
#include <windows.h>
// The header names FreeModule and ReplaceFile as macros; these are the
// library's functions.
#undef FreeModule
#undef ReplaceFile

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DynLib.h"
#include "Exception.h"
#include "FileSnapshot.h"
#include "Registry.h"
#include "Tick.h"
#include "Win32Registry.h"
#include "WinText.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++failures;
}

constexpr const char* kKey = "Software\\Quz Platform Check";

void RegistryValues() {
  quz::Win32Registry registry;
  Check(registry.OpenKey(quz::RegRoot::kCurrentUser, "Software\\Quz No Such Key", false) == nullptr,
        "a missing key opens as none");
  std::unique_ptr<quz::RegistryKey> key =
      registry.OpenKey(quz::RegRoot::kCurrentUser, std::string("\\") + kKey + "\\Values", true);
  Check(key != nullptr, "a key is created, with a leading backslash");
  if (!key) return;
  struct Case {
    const char* name;
    quz::RegValue value;
  };
  const std::vector<Case> cases = {
      {"Text", quz::RegValue::String("Gr\xC3\xBC\xC3\x9F"
                                     "e \xE2\x82\xAC")},
      {"Empty", quz::RegValue::String("")},
      {"Expand", quz::RegValue::String("%SystemRoot%\\x", quz::kRegExpandSz)},
      {"Multi", quz::RegValue::String(std::string("a\0bc\0", 5), quz::kRegMultiSz)},
      {"Number", quz::RegValue::Dword(0xDEADBEEFu)},
      {"Bytes", quz::RegValue::Binary({0, 1, 255})},
      {"Caf\xC3\xA9", quz::RegValue::String("named in UTF-8")},
  };
  for (const Case& c : cases) key->Write(c.name, c.value);
  for (const Case& c : cases) {
    const std::optional<quz::RegValue> read = key->Read(c.name);
    Check(read.has_value() && *read == c.value, std::string("value ") + c.name + " reads back");
  }
  // Each name once; the order is the registry's own (Wine's is sorted).
  std::vector<std::string> expected, listed = key->ValueNames();
  for (const Case& c : cases) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  Check(listed == expected, "every value is listed once");
  Check(key->ReadString("TEXT") == cases[0].value.text, "names are found in any case");
  Check(key->ReadInteger("Number") == static_cast<int32_t>(0xDEADBEEFu), "ReadInteger");
  Check(!key->Read("Missing").has_value(), "a missing value reads as none");
  Check(key->DeleteValue("Bytes") && !key->DeleteValue("Bytes"),
        "a value is deleted once, then is missing");
  // The same key through a second handle sees the writes.
  std::unique_ptr<quz::RegistryKey> again =
      registry.OpenKey(quz::RegRoot::kCurrentUser, std::string(kKey) + "\\Values", false);
  Check(again && again->ReadString("Empty").empty() && !again->Read("Bytes"),
        "a second handle sees the same values");
  // Left for reg query: a value in the 32-bit view of the machine key.
  std::unique_ptr<quz::RegistryKey> machine =
      registry.OpenKey(quz::RegRoot::kLocalMachine, kKey, true);
  Check(machine != nullptr, "a machine key is created");
  if (machine) machine->WriteInteger("View", 32);
}

void Files(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path file = dir / L"Fil\u00e9.ini";
  std::error_code ec;
  fs::remove(file, ec);
  Check(!quz::ReadWholeFile(file).has_value(), "a missing file reads as none");
  const std::string first = "[a]\r\nb=1\r\n";
  quz::ReplaceFile(file, first);
  Check(quz::ReadWholeFile(file) == first, "a new file is written");
  const std::string second(200000, 'x');
  quz::ReplaceFile(file, second);
  Check(quz::ReadWholeFile(file) == second, "an existing file is replaced");
  size_t left_over = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().native().find(L".tmp") != std::wstring::npos) ++left_over;
  Check(left_over == 0, "no temporary file is left");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  bool refused = false;
  try {
    quz::ReplaceFile(file, first);
  } catch (const quz::Exception& e) {
    refused = e.Message().find("Unable to write to") != std::string::npos;
  }
  Check(refused, "a read-only file is refused with a message naming it");
  Check(quz::ReadWholeFile(file) == second, "the refused file keeps its content");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(file, ec);
}

void Loader() {
  Check(quz::LoadModule("no-such-library.dll") == quz::kNoModule && !quz::LastLoadError().empty(),
        "a missing library fails with the system's text");
  quz::ModuleHandle kernel = quz::LoadModule("kernel32.dll");
  Check(kernel != quz::kNoModule, "kernel32.dll loads");
  Check(quz::FindSymbol(kernel, "GetTickCount") != nullptr, "an export is found");
  Check(quz::FindSymbol(kernel, "NoSuchExport") == nullptr, "a missing export is none");
  Check(quz::FreeModule(kernel), "the module is freed");
  const std::string self = quz::ModulePath(reinterpret_cast<const void*>(&Loader));
  Check(self.size() > 4 && self.substr(self.size() - 4) == ".exe",
        "the path of this program's own code: " + self);
}

uint32_t FixedTick(void* context) { return *static_cast<uint32_t*>(context); }

void Ticks() {
  Check(quz::GetTickCount() != 0, "the system's tick count runs");
  uint32_t now = 12345;
  quz::SetTickSource(FixedTick, &now);
  Check(quz::GetTickCount() == 12345, "a replaced tick source");
  quz::SetTickSource(nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCRATCH-FOLDER\n", argv[0]);
    return 2;
  }
  try {
    RegistryValues();
    Files(quz::PathFromUtf8(argv[1]));
    Loader();
    Ticks();
  } catch (const quz::Exception& e) {
    Check(false, "unexpected failure: " + e.Message());
  }
  if (failures == 0) std::printf("the platform's Windows side passes its checks\n");
  return failures == 0 ? 0 : 1;
}
