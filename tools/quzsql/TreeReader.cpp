// Reading the metadata tree through the driver. The queries are the
// database library's loader's; each runs as one command whose rows are read
// in full before the next query runs, so no two server cursors are open at
// once.
#include "TreeReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Bcd.h"
#include "ToolError.h"

namespace quz::sql {

namespace {

struct TValue {
  bool Null = true;
  std::string Text;
  double Number = 0;
};
using TRow = std::vector<TValue>;
using TRows = std::vector<TRow>;

template <typename I>
void Check(SQLResult result, const TDbxRef<I>& object, const char* what) {
  if (result == DBXERR_NONE) return;
  std::string message = result == kDbxDriverError ? DbxErrorMessage(object) : std::string();
  if (message.empty()) message = std::string(what) + " answered " + std::to_string(result);
  throw EToolError("reading the metadata: " + message);
}

// Runs a query with text parameters and returns every row.
TRows Query(TDbxRef<ISQLConnection>& connection, const std::string& sql,
            const std::vector<std::string>& params = {}) {
  TDbxRef<ISQLCommand> command;
  Check(connection.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), connection,
        "getSQLCommand");
  Check(command.Call(&ISQLCommandSlots::prepare, sql.c_str(), static_cast<uint16_t>(params.size())),
        command, "prepare");
  for (size_t i = 0; i < params.size(); ++i)
    Check(command.Call(&ISQLCommandSlots::setParameter, static_cast<uint16_t>(i + 1), uint16_t{0},
                       paramIN, fldZSTRING, uint16_t{0}, int32_t{0}, int32_t{0},
                       static_cast<uint32_t>(params[i].size()),
                       const_cast<char*>(params[i].c_str()), int32_t{0}),
          command, "setParameter");
  TDbxRef<ISQLCursor> cursor;
  Check(command.Call(&ISQLCommandSlots::execute, cursor.Out()), command, "execute");
  uint16_t count = 0;
  Check(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), cursor, "getColumnCount");
  std::vector<std::pair<uint16_t, uint32_t>> types(count);  // type, length
  for (uint16_t n = 1; n <= count; ++n) {
    uint16_t sub = 0;
    Check(cursor.Call(&ISQLCursorSlots::getColumnType, n, &types[n - 1].first, &sub), cursor,
          "getColumnType");
    if (types[n - 1].first == fldZSTRING)
      Check(cursor.Call(&ISQLCursorSlots::getColumnLength, n, &types[n - 1].second), cursor,
            "getColumnLength");
  }
  TRows rows;
  std::vector<char> buffer;
  for (;;) {
    const SQLResult r = cursor.Call(&ISQLCursorSlots::next);
    if (r == DBXERR_EOF) break;
    Check(r, cursor, "next");
    TRow row(count);
    for (uint16_t n = 1; n <= count; ++n) {
      TValue& v = row[n - 1];
      int32_t blank = 0;
      const auto [type, length] = types[n - 1];
      auto read = [&](void* target) {
        Check(cursor.Call(&ISQLCursorSlots::getString, n, target, &blank), cursor, "value");
      };
      switch (type) {
        case fldZSTRING:
          buffer.assign(length + 2, '\0');
          read(buffer.data());
          v.Text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
          break;
        case fldINT16: {
          int16_t x = 0;
          read(&x);
          v.Number = x;
          break;
        }
        case fldINT32: {
          int32_t x = 0;
          read(&x);
          v.Number = x;
          break;
        }
        case fldFLOAT:
          read(&v.Number);
          break;
        case fldBCD: {
          TBcd x;
          read(&x);
          if (!blank) v.Number = std::strtod(BcdToStr(x).c_str(), nullptr);
          break;
        }
        case fldBLOB: {
          uint32_t size = 0;
          Check(cursor.Call(&ISQLCursorSlots::getBlobSize, n, &size, &blank), cursor, "blob");
          if (!blank && size > 0) {
            buffer.assign(size, '\0');
            Check(cursor.Call(&ISQLCursorSlots::getBlob, n, buffer.data(), &blank, size), cursor,
                  "blob");
            v.Text.assign(buffer.data(), size);
          }
          break;
        }
        default:
          throw EToolError("reading the metadata: unexpected column type " + std::to_string(type));
      }
      v.Null = blank != 0;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

const TValue& At(const TRow& row, size_t i) {
  static const TValue kNull;
  return i < row.size() ? row[i] : kNull;
}
std::string Text(const TRow& row, size_t i) { return At(row, i).Text; }
std::string Trimmed(const TRow& row, size_t i) { return Trim(At(row, i).Text); }
int32_t Int(const TRow& row, size_t i) {
  const TValue& v = At(row, i);
  return v.Null ? 0 : static_cast<int32_t>(std::llround(v.Number));
}
// A 64-bit value (generators pass 2^31): from the text when it holds the
// digits, since a double keeps only 53 bits of them.
int64_t Int64(const TRow& row, size_t i) {
  const TValue& v = At(row, i);
  if (v.Null) return 0;
  const std::string text = Trim(v.Text);
  if (!text.empty()) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end != nullptr && *end == '\0') return parsed;
  }
  return std::llround(v.Number);
}
int16_t Short(const TRow& row, size_t i) { return static_cast<int16_t>(Int(row, i)); }
bool IsNull(const TRow& row, size_t i) { return At(row, i).Null; }

// The loader's queries, with the mends its Firebird tests found, and two
// more for this tree of user objects: Firebird's system domains beyond the
// "RDB$" ones (SEC$, MON$) and its system role RDB$ADMIN are left out.
const char* const kCharSets =
    "SELECT RDB$CHARACTER_SET_ID, RDB$CHARACTER_SET_NAME, RDB$BYTES_PER_CHARACTER FROM "
    "RDB$CHARACTER_SETS";
const char* const kDomains =
    "select RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$FIELD_NAME, RDB$SEGMENT_LENGTH, "
    "RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, RDB$FIELD_NAME, RDB$COMPUTED_SOURCE, RDB$DIMENSIONS, "
    "RDB$FIELD_NAME, RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE NOT (RDB$FIELD_NAME STARTING "
    "WITH 'RDB$') AND (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0)";
const char* const kGenerators =
    "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS GEN WHERE (NOT GEN.RDB$GENERATOR_NAME "
    "STARTING WITH 'RDB$') AND (NOT GEN.RDB$GENERATOR_NAME STARTING WITH 'SQL$') AND "
    "((GEN.RDB$SYSTEM_FLAG IS NULL) OR (GEN.RDB$SYSTEM_FLAG <> 1)) ORDER BY "
    "GEN.RDB$GENERATOR_NAME";
const char* const kTables =
    "SELECT REL.RDB$RELATION_NAME FROM RDB$RELATIONS REL WHERE (REL.RDB$SYSTEM_FLAG <> 1 OR "
    "REL.RDB$SYSTEM_FLAG IS NULL) AND (NOT REL.RDB$FLAGS IS NULL) AND (REL.RDB$VIEW_BLR IS "
    "NULL) AND (REL.RDB$SECURITY_CLASS STARTING WITH 'SQL$') ORDER BY REL.RDB$RELATION_NAME";
const char* const kColumns =
    "SELECT FLD.RDB$FIELD_TYPE, FLD.RDB$FIELD_SCALE, FLD.RDB$FIELD_LENGTH, "
    "FLD.RDB$FIELD_PRECISION, FLD.RDB$CHARACTER_SET_ID, FLD.RDB$FIELD_SUB_TYPE, "
    "RFR.RDB$FIELD_NAME, FLD.RDB$SEGMENT_LENGTH, RFR.RDB$NULL_FLAG, RFR.RDB$DEFAULT_SOURCE, "
    "RFR.RDB$FIELD_SOURCE, FLD.RDB$COMPUTED_SOURCE, FLD.RDB$DIMENSIONS, FLD.RDB$FIELD_NAME FROM "
    "RDB$RELATIONS REL, RDB$RELATION_FIELDS RFR, RDB$FIELDS FLD WHERE "
    "(RFR.RDB$FIELD_SOURCE = FLD.RDB$FIELD_NAME) AND (RFR.RDB$RELATION_NAME = "
    "REL.RDB$RELATION_NAME) AND (REL.RDB$RELATION_NAME = ?) ORDER BY RFR.RDB$FIELD_POSITION, "
    "RFR.RDB$FIELD_NAME";
const char* const kDimensions =
    "SELECT RDB$LOWER_BOUND, RDB$UPPER_BOUND FROM RDB$FIELD_DIMENSIONS WHERE RDB$FIELD_NAME = ? "
    "ORDER BY RDB$DIMENSION";
const char* const kKeys =
    "SELECT RC.RDB$CONSTRAINT_NAME, IDX.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS RC, "
    "RDB$INDEX_SEGMENTS IDX WHERE (IDX.RDB$INDEX_NAME = RC.RDB$INDEX_NAME) AND "
    "(RC.RDB$CONSTRAINT_TYPE = ?) AND (RC.RDB$RELATION_NAME = ?) ORDER BY RC.RDB$RELATION_NAME, "
    "IDX.RDB$FIELD_POSITION";
const char* const kIndices =
    "SELECT IDX.RDB$INDEX_NAME, ISG.RDB$FIELD_NAME, IDX.RDB$UNIQUE_FLAG, IDX.RDB$INDEX_INACTIVE, "
    "IDX.RDB$INDEX_TYPE FROM RDB$INDICES IDX LEFT JOIN RDB$INDEX_SEGMENTS ISG ON "
    "ISG.RDB$INDEX_NAME = IDX.RDB$INDEX_NAME LEFT JOIN RDB$RELATION_CONSTRAINTS C ON "
    "IDX.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE (C.RDB$CONSTRAINT_NAME IS NULL) AND "
    "(IDX.RDB$RELATION_NAME = ?) ORDER BY IDX.RDB$RELATION_NAME, IDX.RDB$INDEX_NAME, "
    "ISG.RDB$FIELD_POSITION";
const char* const kForeign =
    "SELECT A.RDB$CONSTRAINT_NAME, B.RDB$UPDATE_RULE, B.RDB$DELETE_RULE, C.RDB$RELATION_NAME AS "
    "FK_TABLE, D.RDB$FIELD_NAME AS FK_FIELD, E.RDB$FIELD_NAME AS ONFIELD FROM RDB$REF_CONSTRAINTS "
    "B, RDB$RELATION_CONSTRAINTS A, RDB$RELATION_CONSTRAINTS C, RDB$INDEX_SEGMENTS D, "
    "RDB$INDEX_SEGMENTS E WHERE (A.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND "
    "(A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME) AND "
    "(B.RDB$CONST_NAME_UQ=C.RDB$CONSTRAINT_NAME) "
    "AND (C.RDB$INDEX_NAME=D.RDB$INDEX_NAME) AND (A.RDB$INDEX_NAME=E.RDB$INDEX_NAME) AND "
    "(D.RDB$FIELD_POSITION = E.RDB$FIELD_POSITION) AND (A.RDB$RELATION_NAME = ?) ORDER BY "
    "A.RDB$CONSTRAINT_NAME, A.RDB$RELATION_NAME, D.RDB$FIELD_POSITION, E.RDB$FIELD_POSITION";
const char* const kChecks =
    "SELECT A.RDB$CONSTRAINT_NAME, C.RDB$TRIGGER_SOURCE FROM RDB$RELATION_CONSTRAINTS A, "
    "RDB$CHECK_CONSTRAINTS B, RDB$TRIGGERS C WHERE (A.RDB$CONSTRAINT_TYPE = 'CHECK') AND "
    "(A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME) AND (B.RDB$TRIGGER_NAME = C.RDB$TRIGGER_NAME) "
    "AND (C.RDB$TRIGGER_TYPE = 1) AND (A.RDB$RELATION_NAME = ?)";
const char* const kTriggers =
    "SELECT T.RDB$TRIGGER_NAME, T.RDB$TRIGGER_SOURCE, T.RDB$TRIGGER_SEQUENCE, "
    "T.RDB$TRIGGER_TYPE, T.RDB$TRIGGER_INACTIVE, T.RDB$SYSTEM_FLAG from RDB$TRIGGERS T left join "
    "RDB$CHECK_CONSTRAINTS C ON C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME where "
    "((T.RDB$SYSTEM_FLAG = 0) or (T.RDB$SYSTEM_FLAG is null)) and (c.rdb$trigger_name is null) "
    "and (T.RDB$RELATION_NAME = ?) order by T.RDB$TRIGGER_NAME";
const char* const kViews =
    "SELECT REL.RDB$RELATION_NAME, REL.RDB$VIEW_SOURCE FROM RDB$RELATIONS REL WHERE "
    "(REL.RDB$SYSTEM_FLAG <> 1 OR REL.RDB$SYSTEM_FLAG IS NULL) AND (NOT REL.RDB$FLAGS IS NULL) "
    "AND (NOT REL.RDB$VIEW_BLR IS NULL) AND (REL.RDB$SECURITY_CLASS STARTING WITH 'SQL$') ORDER "
    "BY REL.RDB$RELATION_NAME";
const char* const kProcedures =
    "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM  RDB$PROCEDURES ORDER BY "
    "RDB$PROCEDURE_NAME";
const char* const kProcParams =
    "SELECT FS.RDB$FIELD_TYPE, FS.RDB$FIELD_SCALE, FS.RDB$FIELD_LENGTH, FS.RDB$FIELD_PRECISION, "
    "FS.RDB$CHARACTER_SET_ID, FS.RDB$FIELD_SUB_TYPE, PP.RDB$PARAMETER_NAME, "
    "FS.RDB$SEGMENT_LENGTH FROM RDB$PROCEDURES PR LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON "
    "PP.RDB$PROCEDURE_NAME = PR.RDB$PROCEDURE_NAME LEFT JOIN RDB$FIELDS FS ON FS.RDB$FIELD_NAME = "
    "PP.RDB$FIELD_SOURCE LEFT JOIN RDB$CHARACTER_SETS CR ON FS.RDB$CHARACTER_SET_ID = "
    "CR.RDB$CHARACTER_SET_ID LEFT JOIN RDB$COLLATIONS CO ON ((FS.RDB$COLLATION_ID = "
    "CO.RDB$COLLATION_ID) AND (FS.RDB$CHARACTER_SET_ID = CO.RDB$CHARACTER_SET_ID)) WHERE "
    "(PR.RDB$PROCEDURE_NAME = ?) AND (PP.RDB$PARAMETER_TYPE = ?) ORDER BY PP.RDB$PARAMETER_TYPE, "
    "PP.RDB$PARAMETER_NUMBER";
const char* const kExceptions =
    "SELECT RDB$EXCEPTION_NAME, RDB$MESSAGE, RDB$EXCEPTION_NUMBER FROM RDB$EXCEPTIONS ORDER BY "
    "RDB$EXCEPTION_NAME";
const char* const kFunctions =
    "SELECT RDB$FUNCTION_NAME, RDB$MODULE_NAME, RDB$ENTRYPOINT, RDB$RETURN_ARGUMENT FROM "
    "RDB$FUNCTIONS WHERE (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) ORDER BY "
    "RDB$FUNCTION_NAME";
const char* const kFunctionArgs =
    "SELECT RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$ARGUMENT_POSITION, RDB$MECHANISM FROM "
    "RDB$FUNCTION_ARGUMENTS WHERE RDB$FUNCTION_NAME = ? ORDER BY RDB$ARGUMENT_POSITION";
// Without the system roles (Firebird's RDB$ADMIN), as every other list of
// this tree leaves out the system's objects: the database already has them.
const char* const kRoles =
    "SELECT RDB$ROLE_NAME, RDB$OWNER_NAME FROM RDB$ROLES WHERE NOT (RDB$ROLE_NAME STARTING WITH "
    "'RDB$')";

class TReader {
 public:
  TReader(TDbxRef<ISQLConnection>& connection, TMetaDataBase& root, int dialect)
      : connection_(connection), root_(root), dialect_(dialect) {}

  void Read() {
    charSets_ = Query(connection_, kCharSets);
    for (const TRow& row : Query(connection_, kDomains)) {
      auto* domain = new TMetaDomain(&root_, OIDDomain);
      ReadTableField(*domain, row);
    }
    for (const TRow& row : Query(connection_, kGenerators)) {
      auto* generator = new TMetaGenerator(&root_, OIDGenerator);
      generator->Name = Trimmed(row, 0);
      const TRows value = Query(connection_, GeneratorValueSQL(generator->Name));
      if (value.empty()) throw EToolError("Generator " + generator->Name + " not found");
      generator->Value = Int64(value[0], 0);
    }
    for (const TRow& row : Query(connection_, kTables)) ReadTable(row);
    for (int i = 0; i < root_.TableCount(); ++i) ReadForeignKeys(*root_.Table(i));
    for (const TRow& row : Query(connection_, kViews)) ReadView(row);
    for (const TRow& row : Query(connection_, kProcedures)) ReadProcedure(row);
    for (const TRow& row : Query(connection_, kExceptions)) {
      auto* e = new TMetaException(&root_, OIDException);
      e->Name = Trimmed(row, 0);
      e->Message = Text(row, 1);
      e->Number = Int(row, 2);
    }
    for (const TRow& row : Query(connection_, kFunctions)) ReadFunction(row);
    for (const TRow& row : Query(connection_, kRoles)) {
      auto* role = new TMetaRole(&root_, OIDRole);
      role->Name = Trimmed(row, 0);
      role->OwnerName = Text(row, 1);
    }
  }

 private:
  void ReadBaseField(TMetaBaseField& f, const TRow& row) {
    f.Scale = static_cast<uint16_t>(std::abs(Short(row, 1)));
    f.Length = Short(row, 2);
    f.Precision = Short(row, 3);
    const int code = Int(row, 0);
    if (f.Scale != 0) {
      f.FieldType = mftNumeric;
      if (f.Precision == 0) {
        if (code == 7)
          f.Precision = 4;
        else if (code == 8)
          f.Precision = 7;
        else if (code == 9 || code == 16 || code == 27)
          f.Precision = 15;
        else
          throw EToolError("Unexpected error.");
      }
    } else {
      switch (code) {
        case 7:
          f.FieldType = mftSmallint;
          break;
        case 8:
          f.FieldType = mftInteger;
          break;
        case 9:
          f.FieldType = mftQuad;
          break;
        case 10:
        case 11:
          f.FieldType = mftFloat;
          break;
        case 12:
          f.FieldType = mftDate;
          break;
        case 13:
          f.FieldType = mftTime;
          break;
        case 14:
        case 15:
          f.FieldType = mftChar;
          break;
        case 16:
          f.FieldType = mftInt64;
          break;
        case 17:
          if (kHasBoolean) f.FieldType = mftBoolean;
          break;
        case 23:  // Firebird's boolean, at every level
          f.FieldType = mftBoolean;
          break;
        case 27:
          f.FieldType = mftDoublePrecision;
          break;
        case 35:
          f.FieldType = mftTimestamp;
          break;
        case 37:
        case 38:
          f.FieldType = mftVarchar;
          break;
        case 40:
        case 41:
          f.FieldType = mftCstring;
          break;
        case 45:
          f.FieldType = mftBlobId;
          break;
        case 261:
          f.FieldType = mftBlob;
          break;
        default:
          break;
      }
    }
    f.BytesPerCharacter = 1;
    const bool character =
        f.FieldType == mftChar || f.FieldType == mftVarchar || f.FieldType == mftCstring;
    // A text blob has a character set too; its bytes per character stay 1.
    const bool text_blob = f.FieldType == mftBlob && Short(row, 5) == 1;
    if ((character || text_blob) && !IsNull(row, 4)) {
      f.CharSet.clear();
      for (const TRow& cs : charSets_) {
        if (Int(cs, 0) == Int(row, 4)) {
          f.CharSet = Trimmed(cs, 1);
          if (character) f.BytesPerCharacter = Short(cs, 2);
          break;
        }
      }
    }
    f.SubType = Short(row, 5);
  }

  void ReadField(TMetaField& f, const TRow& row) {
    ReadBaseField(f, row);
    f.Name = Trimmed(row, 6);
    f.SegmentLength = Short(row, 7);
  }

  void ReadTableField(TMetaTableField& f, const TRow& row) {
    ReadField(f, row);
    f.NotNull = Int(row, 8) == 1;
    f.DefaultValue.clear();
    if (!IsNull(row, 9)) {
      f.DefaultValue = Trim(Text(row, 9));
      if (!f.DefaultValue.empty())
        f.DefaultValue = f.DefaultValue.substr(std::min<size_t>(8, f.DefaultValue.size()));
    }
    f.DomainIndex = -1;
    if (f.NodeKind() != ntDomain && !IsNull(row, 10) && Text(row, 10).compare(0, 4, "RDB$") != 0)
      f.DomainIndex = root_.DomainPosition(Trimmed(row, 10));
    // Columns 11 to 14: the computed expression, the array dimensions and
    // the field whose bounds they are, a domain's check (as the library's
    // loader reads them).
    f.ComputedSource.clear();
    if (auto* domain = dynamic_cast<TMetaDomain*>(&f)) {
      domain->Check = IsNull(row, 14) ? std::string() : Trimmed(row, 14);
    } else if (!IsNull(row, 11)) {
      f.ComputedSource = Trimmed(row, 11);
    }
    f.Dimensions.clear();
    if (!IsNull(row, 12) && Int(row, 12) > 0) {
      for (const TRow& bounds : Query(connection_, kDimensions, {Trimmed(row, 13)}))
        f.Dimensions.push_back(TMetaDimension{Int(bounds, 0), Int(bounds, 1)});
    }
  }

  void ReadTrigger(TMetaTrigger& t, const TRow& row) {
    t.Name = Trimmed(row, 0);
    t.Source = Text(row, 1);
    t.Position = Short(row, 2);
    const int type = Int(row, 3);
    t.Prefix = static_cast<TTriggerTime>((type + 1) & 1);
    for (int k = 1; k <= 3; ++k) {
      const int c = ((type + 1) >> (2 * k - 1)) & 3;
      if (c > 0) t.Suffix.Include(static_cast<TTriggerEvent>(c - 1));
    }
    t.Active = Int(row, 4) == 0;
  }

  // Rows ordered by constraint name: a new name starts a node, the same name
  // adds a column to the last one.
  template <typename Node, typename Start, typename More>
  void Group(const TRows& rows, Start start, More more) {
    std::string last;
    Node* node = nullptr;
    for (const TRow& row : rows) {
      const std::string name = Trimmed(row, 0);
      if (node == nullptr || name != last) {
        node = start(row);
        node->Name = name;
        last = name;
      } else {
        more(*node, row);
      }
    }
  }

  void ReadTable(const TRow& tableRow) {
    auto* table = new TMetaTable(&root_, OIDTable);
    table->Name = Trimmed(tableRow, 0);
    const std::string& name = table->Name;
    for (const TRow& row : Query(connection_, kColumns, {name})) {
      auto* field = new TMetaTableField(table, OIDTableField);
      ReadTableField(*field, row);
    }
    const TRows primary = Query(connection_, kKeys, {"PRIMARY KEY", name});
    if (!primary.empty()) {
      auto* key = new TMetaPrimary(table, OIDPrimary);
      key->Name = Trimmed(primary[0], 0);
      for (const TRow& row : primary)
        key->FieldIndexes.push_back(table->FieldPosition(Trimmed(row, 1)));
    }
    auto indexColumn = [&](TMetaConstraint& node, const TRow& row) {
      // An expression index has no column rows.
      if (!IsNull(row, 1)) node.FieldIndexes.push_back(table->FieldPosition(Trimmed(row, 1)));
    };
    Group<TMetaIndex>(
        Query(connection_, kIndices, {name}),
        [&](const TRow& row) {
          auto* index = new TMetaIndex(table, OIDIndex);
          index->Unique = Int(row, 2) == 1;
          index->Active = Int(row, 3) == 0;
          index->Ascending = Int(row, 4) == 0;
          indexColumn(*index, row);
          return index;
        },
        indexColumn);
    Group<TMetaUnique>(
        Query(connection_, kKeys, {"UNIQUE", name}),
        [&](const TRow& row) {
          auto* unique = new TMetaUnique(table, OIDUnique);
          indexColumn(*unique, row);
          return unique;
        },
        indexColumn);
    for (const TRow& row : Query(connection_, kChecks, {name})) {
      auto* check = new TMetaCheck(table, OIDCheck);
      check->Name = Trimmed(row, 0);
      check->Constraint = Text(row, 1);
    }
    for (const TRow& row : Query(connection_, kTriggers, {name})) {
      auto* trigger = new TMetaTrigger(table, OIDTableTrigger);
      ReadTrigger(*trigger, row);
    }
  }

  static TReferentialAction Rule(const std::string& text) {
    // Firebird stores the default action as "NO ACTION", older servers as
    // "RESTRICT"; both refuse the change (read as "other", every plain
    // reference would come out as SET DEFAULT).
    if (text == "RESTRICT" || text == "NO ACTION") return frRestrict;
    if (text == "CASCADE") return frCascade;
    if (text == "SET NULL") return frSetNull;
    return frSetDefault;
  }

  void ReadForeignKeys(TMetaTable& table) {
    Group<TMetaForeign>(
        Query(connection_, kForeign, {table.Name}),
        [&](const TRow& row) {
          auto* key = new TMetaForeign(&table, OIDForeign);
          key->ForTableIndex = root_.TablePosition(Trimmed(row, 3));
          key->FieldIndexes.push_back(table.FieldPosition(Trimmed(row, 5)));
          key->ForFieldIndexes.push_back(key->ForTable()->FieldPosition(Trimmed(row, 4)));
          key->UpdateRule = Rule(Trimmed(row, 1));
          key->DeleteRule = Rule(Trimmed(row, 2));
          return key;
        },
        [&](TMetaForeign& key, const TRow& row) {
          key.FieldIndexes.push_back(table.FieldPosition(Trimmed(row, 5)));
          key.ForFieldIndexes.push_back(key.ForTable()->FieldPosition(Trimmed(row, 4)));
        });
  }

  void ReadView(const TRow& viewRow) {
    auto* view = new TMetaView(&root_, OIDView);
    view->Name = Trimmed(viewRow, 0);
    view->Source = Trim(Text(viewRow, 1));
    for (const TRow& row : Query(connection_, kColumns, {view->Name})) {
      auto* field = new TMetaField(view, OIDViewFields);
      ReadField(*field, row);
    }
    for (const TRow& row : Query(connection_, kTriggers, {view->Name})) {
      auto* trigger = new TMetaTrigger(view, OIDViewTrigers);
      ReadTrigger(*trigger, row);
    }
  }

  void ReadProcedure(const TRow& procRow) {
    auto* proc = new TMetaProcedure(&root_, OIDProcedure);
    proc->Name = Trimmed(procRow, 0);
    proc->Source = Text(procRow, 1);
    for (const TRow& row : Query(connection_, kProcParams, {proc->Name, "0"})) {
      auto* field = new TMetaProcInField(proc, OIDProcFieldIn);
      ReadField(*field, row);
    }
    for (const TRow& row : Query(connection_, kProcParams, {proc->Name, "1"})) {
      auto* field = new TMetaProcOutField(proc, OIDProcFieldOut);
      ReadField(*field, row);
    }
  }

  void ReadFunction(const TRow& fnRow) {
    auto* udf = new TMetaUDF(&root_, OIDUDF);
    udf->Name = Trimmed(fnRow, 0);
    udf->Module = Text(fnRow, 1);
    udf->Entry = Trimmed(fnRow, 2);
    udf->ReturnArgument = Short(fnRow, 3);
    for (const TRow& row : Query(connection_, kFunctionArgs, {udf->Name})) {
      auto* field = new TMetaUDFField(udf, OIDUDFField);
      ReadBaseField(*field, row);
      field->Position = Short(row, 6);
      field->Mechanism = Short(row, 7);
      field->Name = "Field " + std::to_string(field->Position);
    }
  }

  // In dialect 3 a generator's name goes as a quoted identifier, so that a
  // name in lower case or with blanks reaches the server as it is stored.
  std::string GeneratorValueSQL(const std::string& name) const {
    std::string identifier = name;
    if (dialect_ >= 3) {
      identifier = "\"";
      for (char c : name) {
        if (c == '"') identifier += '"';
        identifier += c;
      }
      identifier += '"';
    }
    return "select gen_id(" + identifier + ", 0) from rdb$database";
  }

  TDbxRef<ISQLConnection>& connection_;
  TMetaDataBase& root_;
  int dialect_;
  TRows charSets_;
};

}  // namespace

std::unique_ptr<TMetaDataBase> ReadTree(TDbxRef<ISQLConnection>& connection,
                                        const std::string& database, int dialect) {
  auto root = std::make_unique<TMetaDataBase>();
  root->AssignOptions(TMetaDataOptions{});
  root->Name = database;
  try {
    TReader(connection, *root, dialect).Read();
  } catch (const EToolError&) {
    throw;
  } catch (const Exception& e) {
    throw EToolError("reading the metadata: " + e.Message());
  }
  return root;
}

}  // namespace quz::sql
