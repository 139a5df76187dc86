// Metadata trees on disk: saving a tree in the byte-stream form, reading such
// a file back (checked: a damaged or foreign file is refused, never half
// read), and the DDL text of a tree with this platform's line breaks. Which
// tree to save (one read from a live database) is Session's business.
#pragma once

#include <memory>
#include <string>

#include "XoQuzMetaData.h"

namespace quz::sql {

// The tree saved in a file. Throws EToolError naming the file when it cannot
// be read, is not a whole saved tree, or has bytes after the tree.
std::unique_ptr<TMetaDataBase> LoadSavedTree(const std::string& path);

// Writes the tree's byte-stream form to path, replacing the file only once
// the whole stream is written. Throws EToolError naming the file.
void SaveTree(const TMetaDataBase& tree, const std::string& path);

// The whole-database script, its single carriage returns turned into line
// feeds, ending with a line feed.
std::string TreeDDL(const TMetaDataBase& tree);

// The script in the form isql-fb loads as well as quzsql: every run of
// statements with a body (procedures, triggers, blocks) between
// "SET TERM ^ ;" and "SET TERM ; ^", and a CREATE ROLE that ends without a
// terminator given one. Everything between the statements stays as it is.
std::string IsqlScript(const std::string& ddl);

}  // namespace quz::sql
