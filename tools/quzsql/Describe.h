// The metadata as a person reads it, from a tree the tool read itself
// (TreeReader): the lists of tables, views, procedures and indices, and one
// table, view or procedure described in words (columns with their DDL types,
// nullability and defaults; then keys, foreign-key targets, indices, checks
// and triggers). Laying out the rows is the result writer's; reading the
// tree, and when to read it again, is the session's.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ResultFormat.h"
#include "XoQuzMetaData.h"

namespace quz::sql {

// A name as typed: "Quoted" stays as it is (doubled quotes undone), anything
// else is upper-cased, as the server reads an unquoted name.
std::string ObjectName(const std::string& typed);
// The name as DDL writes it: quoted when it is no plain upper-case word.
std::string SqlObjectName(const std::string& name);

// A list for the writer: its columns and rows.
struct TListing {
  std::vector<TColumn> Columns;
  std::vector<std::vector<TCell>> Rows;
};

enum class TObjectList { kTables, kViews, kProcedures, kIndices };

// Every object of the kind; for kIndices only those of table (all when it
// is empty; keys' indices included, with what they serve).
TListing ListObjects(const TMetaDataBase& tree, TObjectList kind, const std::string& table = "");

// Writes the description of the table, view or procedure named (already
// resolved by ObjectName) to out, with writer laying out the column part.
// False when the tree has no object of that name.
bool DescribeObject(const TMetaDataBase& tree, const std::string& name, TOutputFormat format,
                    const TFormatOptions& options, std::ostream& out);

// Every name Tab should complete: tables, views, procedures, their columns
// and parameters.
std::vector<std::string> CompletionNames(const TMetaDataBase& tree);

// Writes a listing through a new writer of the format.
void WriteListing(const TListing& listing, TOutputFormat format, const TFormatOptions& options,
                  std::ostream& out);

}  // namespace quz::sql
