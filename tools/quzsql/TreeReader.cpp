// Reading the metadata tree through the driver: the library's loader over
// rows that dbExpress commands fetch.
#include "TreeReader.h"

#include <cmath>
#include <cstdlib>

#include "Bcd.h"
#include "ToolError.h"
#include "XoQuzMetaLoad.h"

namespace quz::sql {

namespace {

// One value as the loader reads it.
struct TCell {
  // A fresh cell counts as null until Store fills it.
  bool Null = true;
  bool Number = false;  // an integer column: Text is made only when asked for
  int64_t Integer = 0;
  std::string Text;
};

// Callers set the parameters, call Open, then walk the rows with Eof and Next. Open may be called
// again with changed parameters; it replaces the rows of the run before.
class TDbxRowQuery final : public IRowQuery {
 public:
  // The text is copied because a string_view need not end in a zero byte, which the c_str() passed
  // to prepare must have.
  TDbxRowQuery(TDbxRef<ISQLConnection>& connection, std::string_view sql)
      : connection_(connection), sql_(sql) {}

  // The index counts from 0. An index skipped over becomes an empty text, not a null, and a value
  // stays set for later runs until it is replaced.
  void SetParam(uint16_t index, std::string_view value) override {
    if (params_.size() <= index) params_.resize(index + 1);
    params_[index].assign(value);
  }

  void Open() override;
  // Also true before the first Open, as both counts start at 0.
  bool Eof() const override { return row_ >= rows_; }
  void Next() override { ++row_; }

  uint16_t ColumnCount() const override { return columns_; }
  bool IsNull(uint16_t column) const override { return Cell(column).Null; }
  int64_t Integer(uint16_t column) const override { return Cell(column).Integer; }
  // A null column gives an empty text, because Store clears the text before it looks at the value.
  std::string Text(uint16_t column) override {
    const TCell& cell = Cell(column);
    if (cell.Number && !cell.Null) return std::to_string(cell.Integer);
    return cell.Text;
  }

 private:
  // Cells lie row after row: with 3 columns, column 1 of row 2 is cell 2 * 3 + 1 = 7. Nothing is
  // checked here, so callers must see Eof() false and keep column below ColumnCount().
  const TCell& Cell(uint16_t column) const {
    return cells_[row_ * static_cast<size_t>(columns_) + column];
  }
  void Store(const TDbxColumn& column, TDbxValue& value, TCell& cell);

  TDbxRef<ISQLConnection>& connection_;
  std::string sql_;
  std::vector<std::string> params_;
  // The rows of the last run, row after row; the cells (and their texts'
  // room) stay from run to run.
  std::vector<TCell> cells_;
  uint16_t columns_ = 0;
  size_t rows_ = 0;
  size_t row_ = 0;
  TDbxValue value_;
};

void TDbxRowQuery::Open() {
  // Reset before anything can throw: if prepare or execute fails, the query stands at its end and
  // does not show the rows of the previous run.
  rows_ = row_ = 0;
  columns_ = 0;
  TDbxRef<ISQLCommand> command;
  DbxCheck(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), connection_,
           "getSQLCommand");
  DbxCheck(
      command.Call(&ISQLCommandSlots::prepare, sql_.c_str(), static_cast<uint16_t>(params_.size())),
      command, "prepare");
  // Each parameter is sent as text, whatever the column it is compared with; the driver's numbers
  // start at 1, those of params_ at 0.
  for (size_t i = 0; i < params_.size(); ++i)
    DbxCheck(command.Call(&ISQLCommandSlots::setParameter, static_cast<uint16_t>(i + 1),
                          uint16_t{0}, paramIN, fldZSTRING, uint16_t{0}, int32_t{0}, int32_t{0},
                          static_cast<uint32_t>(params_[i].size()), params_[i].data(), int32_t{0}),
             command, "setParameter");
  // Declared after command so that it is destroyed first: the cursor goes before the command that
  // produced it, also when an error leaves this function.
  TDbxRef<ISQLCursor> cursor;
  DbxCheck(command.Call(&ISQLCommandSlots::execute, cursor.Out()), command, "execute");
  if (!cursor) throw EDbxError("the driver handed out no cursor for a metadata query");
  const TDbxColumnReader reader(cursor);
  const std::vector<TDbxColumn>& columns = reader.Columns();
  columns_ = static_cast<uint16_t>(columns.size());
  while (reader.Next()) {
    const size_t first = rows_ * columns_;
    // The vector only grows. After a shorter run, old cells remain behind the last row, and rows_
    // keeps them out of reach.
    if (cells_.size() < first + columns_) cells_.resize(first + columns_);
    for (uint16_t i = 0; i < columns_; ++i) {
      reader.Read(i, value_);
      Store(columns[i], value_, cells_[first + i]);
    }
    // Counted only once all its cells are stored, so a row that fails halfway is never visible.
    ++rows_;
  }
}

// Every field is set anew, since the cell may still hold a row of an earlier run. An unknown
// column type is refused before the null test, so it fails even if the value is null.
void TDbxRowQuery::Store(const TDbxColumn& column, TDbxValue& value, TCell& cell) {
  cell.Null = value.Null;
  cell.Number = false;
  cell.Integer = 0;
  cell.Text.clear();
  if (!value.Known)
    throw EDbxError("unexpected column type " + std::to_string(column.Type) + " of column " +
                    column.Name);
  if (value.Null) return;
  switch (column.Type) {
    case fldZSTRING:
    case fldBLOB:
      // Swapping saves a copy and passes the cell's old buffer back to value, where the next read
      // can use its room.
      cell.Text.swap(value.Bytes);
      break;
    case fldINT16:
    case fldUINT16:
    case fldINT32:
    case fldINT64:
    case fldBOOL:
      cell.Number = true;
      cell.Integer = value.Integer;
      break;
    case fldBCD:
      // A BIGINT where the driver hands out BCD records; the digits are
      // exact, where a double would keep only 53 bits of them.
      cell.Number = true;
      // strtoll stops at the first character that cannot belong to the number, so a fraction would
      // be cut off, not rounded.
      cell.Integer = std::strtoll(BcdToStr(value.Bcd).c_str(), nullptr, 10);
      break;
    case fldFLOAT:
      cell.Number = true;
      // Halves round away from zero, so 2.5 becomes 3; Text then gives "3", without a decimal
      // point.
      cell.Integer = std::llround(value.Float);
      break;
    default:
      throw EDbxError("unexpected column type " + std::to_string(column.Type) + " of column " +
                      column.Name);
  }
}

}  // namespace

std::unique_ptr<IRowQuery> TDbxRowSource::Query(std::string_view sql) {
  return std::make_unique<TDbxRowQuery>(connection_, sql);
}

// The root is owned here until the return, so a failing load frees the partly filled tree and the
// caller gets either a whole tree or an exception.
std::unique_ptr<TMetaDataBase> ReadTree(TDbxRef<ISQLConnection>& connection,
                                        const std::string& database, int dialect) {
  auto root = std::make_unique<TMetaDataBase>();
  root->AssignOptions(TMetaDataOptions{});
  root->Name = database;
  try {
    TDbxRowSource source(connection, dialect);
    FillFromRows(*root, source, TLoadScope{.UserObjectsOnly = true});
  } catch (const Exception& e) {
    throw EToolError("reading the metadata: " + e.Message());
  }
  return root;
}

}  // namespace quz::sql
