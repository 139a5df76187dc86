// Reading, writing and printing saved metadata trees.
#include "SavedTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ToolError.h"
#include "XoQuzMetaStream.h"
#include "XoQuzScript.h"

namespace quz::sql {

// Each function works from a whole copy in memory: loading reads the entire file before parsing
// it, saving serialises the entire tree before a file is touched, and the DDL is written out in
// full before its line breaks are changed. IsqlScript takes script text rather than a tree, so it
// can follow TreeDDL but does not depend on it.
std::unique_ptr<TMetaDataBase> LoadSavedTree(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EToolError("cannot open saved tree " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw EToolError("cannot read saved tree " + path);
  const std::string data = bytes.str();
  TMetaMemoryStream stream(data);
  std::unique_ptr<TMetaDataBase> tree;
  try {
    tree.reset(TMetaDataBase::RestoreFromStream(nullptr, -1, stream));
  } catch (const Exception& e) {
    throw EToolError(path + " is not a saved metadata tree: " + e.Message());
  }
  if (stream.Remaining() != 0)
    throw EToolError(path + " is not a saved metadata tree: " + std::to_string(stream.Remaining()) +
                     " bytes follow the tree");
  return tree;
}

void SaveTree(const TMetaDataBase& tree, const std::string& path) {
  TMetaMemoryStream stream;
  tree.WriteToStream(stream);
  // The temporary file sits beside the target, so the rename stays within one directory and an
  // existing file keeps its content until then.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw EToolError("cannot write " + path);
    out.write(stream.Bytes().data(), static_cast<std::streamsize>(stream.Bytes().size()));
    // Closing flushes what is still buffered, so a full disk may show only here; the check must
    // follow it.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw EToolError("cannot write " + path);
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::remove(temp.c_str());
    throw EToolError("cannot write " + path + ": " + error.message());
  }
}

std::string TreeDDL(const TMetaDataBase& tree) {
  TMetaMemoryStream stream;
  tree.WriteDDL(stream);
  // The writer breaks lines with a single CR; sources copied from the server
  // may hold CR LF of their own, which is one line break too.
  const std::string& raw = stream.Bytes();
  std::string text;
  text.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  // "a\r\nb\rc" ends up as "a\nb\nc\n", while an empty script stays empty.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

std::string IsqlScript(const std::string& ddl) {
  std::string out;
  size_t copied = 0;  // ddl before this has been handled
  bool inTerm = false;
  TScriptSplitter splitter(ddl);
  TScriptStatement statement;
  while (splitter.Next(statement)) {
    // A statement with a body holds the terminator inside it.
    const bool body = statement.Text.find(';') != std::string::npos;
    std::string gap = ddl.substr(copied, statement.Offset - copied);
    size_t end = statement.Offset + statement.Text.size();
    size_t after = end;
    while (after < ddl.size() && (ddl[after] == ' ' || ddl[after] == '\t')) ++after;
    // Taking the terminator into the statement drops the blanks before it; without one, end stays
    // put and those blanks go out with the next gap.
    if (statement.Terminated && after < ddl.size() && ddl[after] == ';') end = after + 1;
    // The opening SET TERM follows the gap and the closing one precedes it, so text between
    // statements is always read under the ";" terminator, except between two neighbouring bodies.
    if (body && !inTerm) {
      out += gap + "SET TERM ^ ;\n\n";
      inTerm = true;
    } else if (!body && inTerm) {
      out += "\nSET TERM ; ^\n" + gap;
      inTerm = false;
    } else {
      out += gap;
    }
    out += statement.Text + (inTerm ? "^" : ";");
    copied = end;
  }
  // A script whose last statement has a body still needs the terminator switched back, before the
  // trailing text is copied.
  if (inTerm) out += "\n\nSET TERM ; ^";
  out += ddl.substr(copied);
  return out;
}

}  // namespace quz::sql
