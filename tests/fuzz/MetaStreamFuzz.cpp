// libFuzzer target for the metadata stream reader. Any input must either be
// refused with EQuzMetaStreamError or give a tree that saves back to exactly
// the bytes read and whose DDL and type texts can all be written; anything
// else (a crash, a sanitizer report, another exception) is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MetaSample.h"
#include "XoQuzMetaData.h"

namespace {

using namespace quz;

void WriteEveryText(const TMetaNode& node, TMetaStream& out) {
  node.WriteDDL(out);
  node.WriteOwnDDL(out);
  if (auto field = dynamic_cast<const TMetaBaseField*>(&node))
    WriteText(out, field->ShortTypeText());
  if (auto proc = dynamic_cast<const TMetaProcedure*>(&node)) {
    proc->WriteStubDDL(out);
    proc->WriteAlterDDL(out);
  }
  for (int list = 0; list < node.ChildListCount(); ++list)
    for (int i = 0; i < node.ChildCount(list); ++i) WriteEveryText(*node.Child(list, i), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMetaBufferStream stream(data, size);
  std::unique_ptr<TMetaDataBase> db;
  try {
    db.reset(TMetaDataBase::RestoreFromStream(nullptr, -1, stream));
  } catch (const EQuzMetaStreamError&) {
    return 0;
  }
  // Every encoding the reader accepts is the one the writer makes.
  const std::string again = sample::Save(*db);
  if (again.size() != stream.Position() || std::memcmp(again.data(), data, again.size()) != 0)
    std::abort();
  TMetaMemoryStream text;
  WriteEveryText(*db, text);
  return 0;
}
