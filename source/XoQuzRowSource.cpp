// Rows through statement components: each query is one TXoQuzStatement on
// the source's transaction, its values read from the result area.
#include "XoQuzRowSource.h"

#include "XoQuzStatement.h"

namespace quz {

namespace {

// Runs the loader's queries on a TXoQuzStatement and hands its current row over value by value.
// The constructor binds the transaction and the text; SetParam then fills parameters, Open runs
// the query, and Eof and Next step the rows. The column calls go through CurrentResult, so they
// are valid only while a row is current, after Open and while Eof is false.
class TStatementRowQuery final : public IRowQuery {
 public:
  TStatementRowQuery(TXoQuzTransaction& transaction, std::string_view sql) {
    statement_.SetTransaction(&transaction);
    statement_.CachedFetch = false;
    statement_.SQL().SetText(std::string(sql));
  }

  void SetParam(uint16_t index, std::string_view value) override {
    statement_.Parameters().SetAsString(index, value);
  }
  void Open() override { statement_.Open(true); }
  bool Eof() const override { return statement_.Eof(); }
  void Next() override { statement_.Fetch(); }

  uint16_t ColumnCount() const override { return statement_.CurrentResult().FieldCount(); }
  bool IsNull(uint16_t column) const override { return statement_.CurrentResult().IsNull(column); }
  int64_t Integer(uint16_t column) const override {
    return statement_.CurrentResult().GetAsInt64(column);
  }
  std::string Text(uint16_t column) override {
    std::string text;
    // GetAsString has no case for blob columns and would raise a cast error, so a blob's contents
    // are fetched through the statement instead.
    if (statement_.CurrentResult().IsBlob(column))
      statement_.ReadBlobText(column, text);
    else
      text = statement_.CurrentResult().GetAsString(column);
    return text;
  }

 private:
  TXoQuzStatement statement_;
};

}  // namespace

std::unique_ptr<IRowQuery> TStatementRowSource::Query(std::string_view sql) {
  return std::make_unique<TStatementRowQuery>(transaction_, sql);
}

int TStatementRowSource::Dialect() const { return transaction_.Dialect(); }

}  // namespace quz
