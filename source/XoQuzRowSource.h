// The rows the metadata loader reads, seen through the little it asks of a
// query: run it with text parameters, step its rows, read a column as text,
// integer or null. One loader (XoQuzMetaLoad) serves every road to the system
// tables: the library's own statement components (TStatementRowSource, here)
// and the command-line tool's dbExpress cursors (tools/quzsql/TreeReader).
// What a column holds and in which order is the loader's business; these
// classes only hand the values over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quz {

class TXoQuzTransaction;

// One query of a load. Its text is fixed when the source makes it; it runs
// again for each set of parameter values. The row calls are made once per
// row and column, so an implementation keeps them cheap: no allocation but
// the text handed out, no lookup by name.
class IRowQuery {
 public:
  virtual ~IRowQuery() = default;

  // Parameter `index` (0-based, in marker order) for the following runs, as
  // text (the server converts it to the marker's type).
  virtual void SetParam(uint16_t index, std::string_view value) = 0;
  // Runs the query (the rows of an earlier run go) and moves to its first
  // row. Server errors escape as the source raises them.
  virtual void Open() = 0;
  // True past the last row, at once for a query without rows.
  virtual bool Eof() const = 0;
  // Moves to the next row.
  virtual void Next() = 0;

  // Read on the current row; `column` is the 0-based position in the select
  // list and below ColumnCount.
  virtual uint16_t ColumnCount() const = 0;
  virtual bool IsNull(uint16_t column) const = 0;
  // An integer column's value (0 for null).
  virtual int64_t Integer(uint16_t column) const = 0;
  // A text column's characters as stored (padding kept), or a blob's whole
  // contents; empty for null.
  virtual std::string Text(uint16_t column) = 0;
};

// Where the queries of one load come from.
class IRowSource {
 public:
  virtual ~IRowSource() = default;
  // A new query of `sql` (the caller owns it); nothing reaches the server
  // before its first Open.
  virtual std::unique_ptr<IRowQuery> Query(std::string_view sql) = 0;
  // The SQL dialect the queries run in.
  virtual int Dialect() const = 0;
};

// Queries as statement components on one transaction (not owned; it must
// outlive the source and every query made). Each query is its own statement
// reading forward only, so queries of one load may be open at once.
class TStatementRowSource : public IRowSource {
 public:
  explicit TStatementRowSource(TXoQuzTransaction& transaction) : transaction_(transaction) {}

  std::unique_ptr<IRowQuery> Query(std::string_view sql) override;
  int Dialect() const override;

 private:
  TXoQuzTransaction& transaction_;
};

}  // namespace quz
