// Writes the fuzz seed corpus: saved trees of the sample order database,
// whole and cut down to one kind of object each, and an empty root.
// Usage: quz_fuzz_corpus <directory>
#include <cstdio>
#include <fstream>
#include <string>

#include "MetaSample.h"
#include "XoQuzMetaData.h"

int main(int argc, char** argv) {
  using namespace quz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  auto write = [&](const std::string& name, const TMetaNode& node) {
    std::ofstream(dir + "/" + name, std::ios::binary) << sample::Save(node);
  };
  write("orders", *sample::OrderDatabase());
  TMetaDataBase empty;
  empty.Name = "empty.fdb";
  write("empty", empty);
  // One root list kept at a time (tables keep the domains their columns use).
  const char* names[] = {"domains",    "tables",     "views", "procedures",
                         "generators", "exceptions", "udfs",  "roles"};
  for (int keep = 0; keep < 8; ++keep) {
    auto db = sample::OrderDatabase();
    for (int list = 0; list < 8; ++list)
      if (list != keep && !(keep == OIDTable && list == OIDDomain)) db->ClearChildren(list);
    write(names[keep], *db);
  }
  return 0;
}
