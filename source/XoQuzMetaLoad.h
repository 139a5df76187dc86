// Filling a metadata tree from the server's system tables, through statement
// components on a transaction the caller supplies, and the field reader that
// columns, domains, parameters and arguments share. The tree's node classes
// are XoQuzMetaData's; the cache of a loaded tree is the database
// component's (TXoQuzDataBase::MetadataTree, defined with the loader).
#pragma once

#include <string>

#include "XoQuzMetaData.h"
#include "XoQuzStatement.h"

namespace quz {

// Fills a newly created root from the database `transaction` is attached to,
// as the root's six loading options select. Neither starts nor ends the
// transaction (its first statement starts it). A missing transaction or one
// without a database fails an assertion before anything is read; any other
// error escapes unchanged, leaving the nodes read so far in the tree.
void FillFromDatabase(TMetaDataBase& root, TXoQuzTransaction* transaction);

// The field reader: fills `field` from the current row of `query`, whose
// columns 0 to 5 are type, scale, length, precision, character set id and
// sub-type; `charsets` is the fully fetched character-set statement. What
// follows column 5 depends on the node's class (column, table column,
// external-function argument). A table column or domain also reads, where
// the query has them, its computed expression (column 11) and a domain its
// check (column 14); its array bounds are the loader's (they take a query
// of their own), so a field read here has none.
void ReadFromQuery(TMetaBaseField& field, TXoQuzStatement& query, TXoQuzStatement& charsets);

// The generator-value query for `name`. In dialect 3 the name is written as
// a quoted identifier (embedded double quotes doubled), so that a name in
// lower case or with blanks reaches the server as it is stored; dialect 1
// has no quoted identifiers and takes the name as it stands.
std::string GeneratorValueSQL(const std::string& name, int dialect);

// Reads the current value of the generator `name` into `generator`, through
// a statement of its own on `transaction`. EQuzError "Generator %s not
// found" when the query yields no row.
void ReadGeneratorValue(TMetaGenerator& generator, TXoQuzTransaction* transaction,
                        const std::string& name);

namespace msg {
inline constexpr const char* kGeneratorNotFound = "Generator %s not found";
}  // namespace msg

}  // namespace quz
