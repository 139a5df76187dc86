// The whole metadata tree of a live database, read through the driver: the
// database library's loader (XoQuzMetaLoad) runs over a row source whose
// queries are ordinary statements on the dbExpress command and cursor
// interfaces. The driver's own tree stays inside the driver (its metadata
// interface shows lists only), so the tool reads its own copy for the DDL
// script, the saved tree and its descriptions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DbxColumnReader.h"
#include "DbxHost.h"
#include "XoQuzMetaData.h"
#include "XoQuzRowSource.h"

namespace quz::sql {

// Queries as commands on one connection (not owned; it must outlive the
// source and its queries). Each run reads its rows in full and releases its
// command and cursor before the rows are handed out, so no two server
// cursors are open at once however the loader nests its queries (with
// autocommit the driver commits each time a command that ran is released).
class TDbxRowSource : public IRowSource {
 public:
  TDbxRowSource(TDbxRef<ISQLConnection>& connection, int dialect)
      : connection_(connection), dialect_(dialect) {}

  std::unique_ptr<IRowQuery> Query(std::string_view sql) override;
  int Dialect() const override { return dialect_; }

 private:
  TDbxRef<ISQLConnection>& connection_;
  int dialect_;
};

// Reads every object kind of the user's objects (no system tables, none of
// Firebird's own domains and roles) into a new root named database. Throws
// EToolError "reading the metadata: " and the driver's or the loader's
// message.
std::unique_ptr<TMetaDataBase> ReadTree(TDbxRef<ISQLConnection>& connection,
                                        const std::string& database, int dialect);

}  // namespace quz::sql
