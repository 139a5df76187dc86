// Filling a metadata tree from the server's system tables, over any row
// source (XoQuzRowSource.h: the library's statement components, or the
// command-line tool's dbExpress cursors), and the field reader that columns,
// domains, parameters and arguments share. The tree's node classes are
// XoQuzMetaData's; the cache of a loaded tree is the database component's
// (TXoQuzDataBase::MetadataTree, defined with the loader).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "XoQuzMetaData.h"
#include "XoQuzRowSource.h"

namespace quz {

// What a load leaves out beyond the root's options.
struct TLoadScope {
  // Firebird lists a few objects of its own among the user's even without
  // SysInfos: the domains of its security and monitoring tables (SEC$...,
  // MON$..., with their system flag set) and its RDB$ADMIN role. True leaves
  // them out, for a tree that a script of the user's objects is written from
  // (running it would try to make them again); the library's own tree keeps
  // them, as the server lists them. No effect with SysInfos.
  bool UserObjectsOnly = false;
};

// Fills a newly created root from the database `transaction` is attached to,
// as the root's six loading options select; the root's Name becomes the
// database's name. Neither starts nor ends the transaction (its first
// statement starts it). A missing transaction or one without a database
// fails an assertion before anything is read; any other error escapes
// unchanged, leaving the nodes read so far in the tree.
void FillFromDatabase(TMetaDataBase& root, TXoQuzTransaction* transaction);

// The same load over `source`: the root's options and `scope` select what is
// read; the root's Name is left as it is. Errors of the source escape
// unchanged, leaving the nodes read so far in the tree.
void FillFromRows(TMetaDataBase& root, IRowSource& source, const TLoadScope& scope = {});

// One character set as a field reader looks it up.
struct TCharSetRow {
  int16_t Id = 0;
  std::string Name;  // trimmed
  int16_t BytesPerCharacter = 1;
};
// Every character set of the database, in the order the server lists them
// (read once per load).
std::vector<TCharSetRow> ReadCharSets(IRowSource& source);

// The field reader: fills `field` from the current row of `query`, whose
// columns 0 to 5 are type, scale, length, precision, character set id and
// sub-type; `charsets` is ReadCharSets' list. What follows column 5 depends
// on the node's class (column, table column, external-function argument). A
// table column or domain also reads, where the query has them, its computed
// expression (column 11) and a domain its check (column 14); its array
// bounds are the loader's (they take a query of their own), so a field read
// here has none.
void ReadFromQuery(TMetaBaseField& field, IRowQuery& query,
                   const std::vector<TCharSetRow>& charsets);

// The generator-value query for `name`. In dialect 3 the name is written as
// a quoted identifier (embedded double quotes doubled), so that a name in
// lower case or with blanks reaches the server as it is stored; dialect 1
// has no quoted identifiers and takes the name as it stands.
std::string GeneratorValueSQL(const std::string& name, int dialect);

// Reads the current value of the generator `name` into `generator`, through
// a query of its own from `source` (in the source's dialect). EQuzError
// "Generator %s not found" when the query yields no row.
void ReadGeneratorValue(TMetaGenerator& generator, IRowSource& source, const std::string& name);

namespace msg {
inline constexpr const char* kGeneratorNotFound = "Generator %s not found";
}  // namespace msg

}  // namespace quz
