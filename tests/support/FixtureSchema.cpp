// Runs the fixture scripts through isql. Every part is run with the UTF8
// connection character set, since the rows hold text beyond ASCII.
#include "FixtureSchema.h"

#include "TempDir.h"

#ifndef QUZ_TEST_SCHEMA_DIR
#error "QUZ_TEST_SCHEMA_DIR must name tests/support/schema (set by tests/CMakeLists.txt)"
#endif

namespace quz::test {

std::string FixtureSchemaDir() { return QUZ_TEST_SCHEMA_DIR; }

std::vector<std::string> FixtureScripts(bool with_boolean) {
  const std::string dir = FixtureSchemaDir() + "/";
  std::vector<std::string> files{dir + "1-domains.sql", dir + "2-tables.sql", dir + "3-code.sql",
                                 dir + "4-data.sql"};
  if (with_boolean) files.push_back(dir + "optional-boolean.sql");
  return files;
}

void ApplyFixtureSchema(const std::string& database, bool with_boolean, const IsqlOptions& login) {
  IsqlOptions options = login;
  options.CharacterSet = "UTF8";
  for (const std::string& file : FixtureScripts(with_boolean)) {
    RunScript(database, ReadTextFile(file), options);
  }
}

TestDatabase BuildFixtureDatabase(const FixtureOptions& options) {
  TestDatabase db(options.Database, "fixture.fdb");
  ApplyFixtureSchema(db.Path(), options.WithBoolean);
  return db;
}

}  // namespace quz::test
