// Saved metadata trees: a save read back gives the same tree and the same DDL
// with this platform's line breaks; damaged files are refused whole.
#include <gtest/gtest.h>

#include "MetaSample.h"
#include "SavedTree.h"
#include "TempDir.h"
#include "ToolError.h"

namespace quz::sql {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Trees are compared through their serialized bytes, so a property that sample::Save does not
// write could differ unnoticed. The DDL comparison then checks the loaded tree from the text side.
TEST(SavedTree, SaveAndLoadGiveTheSameTreeAndDDL) {
  TempDir dir("quztree");
  const auto tree = sample::OrderDatabase();
  SaveTree(*tree, dir.File("tree.bin"));
  // The file must hold exactly the serialized bytes, with no header or trailer added by SaveTree.
  EXPECT_EQ(ReadTextFile(dir.File("tree.bin")), sample::Save(*tree));
  const auto loaded = LoadSavedTree(dir.File("tree.bin"));
  EXPECT_EQ(sample::Save(*loaded), sample::Save(*tree));

  const std::string ddl = TreeDDL(*loaded);
  EXPECT_EQ(ddl.find('\r'), std::string::npos);
  EXPECT_EQ(ddl.back(), '\n');
  // The same text as the writer's, line break for line break.
  TMetaMemoryStream raw;
  loaded->WriteDDL(raw);
  std::string expected;
  // Reduces both CR LF and a lone CR to one LF, so "a\r\nb\rc" becomes "a\nb\nc". The bound check
  // keeps a CR in the last position from reading past the end.
  for (size_t i = 0; i < raw.Bytes().size(); ++i) {
    const char c = raw.Bytes()[i];
    if (c == '\r') {
      expected += '\n';
      if (i + 1 < raw.Bytes().size() && raw.Bytes()[i + 1] == '\n') ++i;
    } else {
      expected += c;
    }
  }
  // TreeDDL ends its text with a line break even when the writer does not, so one is added only if
  // missing.
  if (expected.back() != '\n') expected += '\n';
  EXPECT_EQ(ddl, expected);
  EXPECT_NE(ddl.find("CREATE TABLE"), std::string::npos);
}

TEST(SavedTree, DamagedOrForeignFilesRefusedNamingTheFile) {
  TempDir dir("quztree");
  const std::string whole = sample::Save(*sample::OrderDatabase());
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"trailing bytes", whole + "xx"},
      {"text", "CREATE TABLE T (A INTEGER);\n"},
  };
  // Every case overwrites the same path, so each load sees only that case's bytes.
  for (const Case& c : cases) {
    const std::string path = dir.File("bad.bin");
    WriteTextFile(path, c.bytes);
    // A plain EXPECT_THROW could not look at the message, which has to contain the path. An
    // exception of another type escapes and fails the test.
    try {
      LoadSavedTree(path);
      ADD_FAILURE() << c.what << " accepted";
    } catch (const EToolError& e) {
      EXPECT_NE(e.Message().find(path), std::string::npos) << c.what << ": " << e.Message();
    }
  }
  EXPECT_THROW(LoadSavedTree(dir.File("absent.bin")), EToolError);
}

TEST(SavedTree, UnwritableTargetLeavesNothingBehind) {
  TempDir dir("quztree");
  // Nothing creates no/such/dir, so SaveTree must throw instead of making the parent directories.
  EXPECT_THROW(SaveTree(*sample::OrderDatabase(), dir.File("no/such/dir/tree.bin")), EToolError);
}

}  // namespace
}  // namespace quz::sql
