// The whole metadata tree of a live database, read through the driver: the
// system-table queries of the database library's loader run as ordinary
// statements over the dbExpress command and cursor interfaces, their rows
// filling a new root with every object kind. The driver's own tree stays
// inside the driver (its metadata interface shows lists only), so the tool
// reads its own copy for the DDL script and the saved tree.
#pragma once

#include <memory>
#include <string>

#include "DbxHost.h"
#include "XoQuzMetaData.h"

namespace quz::sql {

// Reads every object kind of the user's objects (no system tables) into a
// new root named database, with the loader's mends for Firebird: "NO ACTION"
// reads as restrict, functions with system flag 0 are the user's, generator
// names are quoted in dialect 3, system domains and roles are left out. Throws EToolError with the
// driver's message.
std::unique_ptr<TMetaDataBase> ReadTree(TDbxRef<ISQLConnection>& connection,
                                        const std::string& database, int dialect);

}  // namespace quz::sql
