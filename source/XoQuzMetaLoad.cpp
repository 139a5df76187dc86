// The metadata loader: queries from a row source read the system tables
// section by section into a new root (character sets first, domains before
// tables so columns find their domains, the foreign-key pass after every
// table so references find their tables); the library's source is statement
// components on the caller's transaction. Also the database component's
// cache of the loaded tree.
#include "XoQuzMetaLoad.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Format.h"
#include "XoQuz.h"

namespace quz {

namespace {

// ---- the system-table queries -------------------------------------------------

constexpr const char* kCharSetsSQL =
    "SELECT RDB$CHARACTER_SET_ID, RDB$CHARACTER_SET_NAME, RDB$BYTES_PER_CHARACTER FROM "
    "RDB$CHARACTER_SETS";
// The field queries share their column positions: 0 to 9 the type, name,
// null flag and default, 10 a column's domain, 11 the computed expression,
// 12 the number of array dimensions, 13 the field's own name (where the
// bounds are found), 14 a domain's check.
constexpr const char* kDomainsSysSQL =
    "select RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$FIELD_NAME, RDB$SEGMENT_LENGTH, "
    "RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, RDB$FIELD_NAME, RDB$COMPUTED_SOURCE, RDB$DIMENSIONS, "
    "RDB$FIELD_NAME, RDB$VALIDATION_SOURCE from RDB$FIELDS";
// Leaves out the names the server makes up for columns declared with a plain type, which begin
// with RDB$. ReadFromQuery tests the same prefix before it links a column to a domain, so the two
// conditions must stay in step: a name skipped here but looked up there would fail the load.
constexpr const char* kDomainsSQL =
    "select RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$FIELD_NAME, RDB$SEGMENT_LENGTH, "
    "RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, RDB$FIELD_NAME, RDB$COMPUTED_SOURCE, RDB$DIMENSIONS, "
    "RDB$FIELD_NAME, RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE NOT (RDB$FIELD_NAME STARTING "
    "WITH 'RDB$')";
// Lists names only; the current value of a generator takes a statement of its own, built by
// GeneratorValueSQL. The null test on the system flag is needed because a comparison with null is
// not true in SQL and would drop those rows.
constexpr const char* kGeneratorsSQL =
    "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS GEN WHERE (NOT GEN.RDB$GENERATOR_NAME "
    "STARTING WITH 'RDB$') AND (NOT GEN.RDB$GENERATOR_NAME STARTING WITH 'SQL$') AND "
    "((GEN.RDB$SYSTEM_FLAG IS NULL) OR (GEN.RDB$SYSTEM_FLAG <> 1)) ORDER BY "
    "GEN.RDB$GENERATOR_NAME";
// Tables and views share RDB$RELATIONS; a null RDB$VIEW_BLR is what marks a table.
constexpr const char* kTablesSysSQL =
    "SELECT REL.RDB$RELATION_NAME FROM RDB$RELATIONS REL WHERE REL.RDB$VIEW_BLR IS NULL ORDER BY "
    "REL.RDB$RELATION_NAME";
constexpr const char* kTablesSQL =
    "SELECT REL.RDB$RELATION_NAME FROM RDB$RELATIONS REL WHERE (REL.RDB$SYSTEM_FLAG <> 1 OR "
    "REL.RDB$SYSTEM_FLAG IS NULL) AND (NOT REL.RDB$FLAGS IS NULL) AND (REL.RDB$VIEW_BLR IS NULL) "
    "AND (REL.RDB$SECURITY_CLASS STARTING WITH 'SQL$') ORDER BY REL.RDB$RELATION_NAME";
// The type, the computed expression and the array data come from the field definition (FLD), while
// name, null flag and default come from the relation's own column (RFR). A default or NOT NULL
// declared on a domain therefore shows up on the domain node, not on the column. Views run this
// query too. The row order becomes the column list's order, which the key and index positions
// refer to.
constexpr const char* kColumnsSQL =
    "SELECT FLD.RDB$FIELD_TYPE, FLD.RDB$FIELD_SCALE, FLD.RDB$FIELD_LENGTH, "
    "FLD.RDB$FIELD_PRECISION, FLD.RDB$CHARACTER_SET_ID, FLD.RDB$FIELD_SUB_TYPE, "
    "RFR.RDB$FIELD_NAME, FLD.RDB$SEGMENT_LENGTH, RFR.RDB$NULL_FLAG, RFR.RDB$DEFAULT_SOURCE, "
    "RFR.RDB$FIELD_SOURCE, FLD.RDB$COMPUTED_SOURCE, FLD.RDB$DIMENSIONS, FLD.RDB$FIELD_NAME FROM "
    "RDB$RELATIONS REL, RDB$RELATION_FIELDS RFR, RDB$FIELDS FLD WHERE "
    "(RFR.RDB$FIELD_SOURCE = FLD.RDB$FIELD_NAME) AND (RFR.RDB$RELATION_NAME = "
    "REL.RDB$RELATION_NAME) AND (REL.RDB$RELATION_NAME = ?) ORDER BY RFR.RDB$FIELD_POSITION, "
    "RFR.RDB$FIELD_NAME";
// Parameter 0 is the constraint type and parameter 1 the table, so one prepared query serves both
// primary and unique keys.
constexpr const char* kKeysSQL =
    "SELECT RC.RDB$CONSTRAINT_NAME, IDX.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS RC, "
    "RDB$INDEX_SEGMENTS IDX WHERE (IDX.RDB$INDEX_NAME = RC.RDB$INDEX_NAME) AND "
    "(RC.RDB$CONSTRAINT_TYPE = ?) AND (RC.RDB$RELATION_NAME = ?) ORDER BY RC.RDB$RELATION_NAME, "
    "IDX.RDB$FIELD_POSITION";
constexpr const char* kDimensionsSQL =
    "SELECT RDB$LOWER_BOUND, RDB$UPPER_BOUND FROM RDB$FIELD_DIMENSIONS WHERE RDB$FIELD_NAME = ? "
    "ORDER BY RDB$DIMENSION";
// The first LEFT JOIN keeps an index without segments as one row with a null column name. The
// second, with its null test, drops the indexes that back a constraint, since those are loaded as
// keys and would otherwise appear twice.
constexpr const char* kIndicesSQL =
    "SELECT IDX.RDB$INDEX_NAME, ISG.RDB$FIELD_NAME, IDX.RDB$UNIQUE_FLAG, IDX.RDB$INDEX_INACTIVE, "
    "IDX.RDB$INDEX_TYPE, IDX.RDB$EXPRESSION_SOURCE FROM RDB$INDICES IDX LEFT JOIN "
    "RDB$INDEX_SEGMENTS ISG ON "
    "ISG.RDB$INDEX_NAME = IDX.RDB$INDEX_NAME LEFT JOIN RDB$RELATION_CONSTRAINTS C ON "
    "IDX.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE (C.RDB$CONSTRAINT_NAME IS NULL) AND "
    "(IDX.RDB$RELATION_NAME = ?) ORDER BY IDX.RDB$RELATION_NAME, IDX.RDB$INDEX_NAME, "
    "ISG.RDB$FIELD_POSITION";
// D holds the referenced columns and E the table's own. Matching their positions gives one row per
// column pair; without that condition a key of two columns would return four rows. Column 3 is the
// referenced table, 4 its column and 5 the local column.
constexpr const char* kForeignSQL =
    "SELECT A.RDB$CONSTRAINT_NAME, B.RDB$UPDATE_RULE, B.RDB$DELETE_RULE, C.RDB$RELATION_NAME AS "
    "FK_TABLE, D.RDB$FIELD_NAME AS FK_FIELD, E.RDB$FIELD_NAME AS ONFIELD FROM RDB$REF_CONSTRAINTS "
    "B, RDB$RELATION_CONSTRAINTS A, RDB$RELATION_CONSTRAINTS C, RDB$INDEX_SEGMENTS D, "
    "RDB$INDEX_SEGMENTS E WHERE (A.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND "
    "(A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME) AND "
    "(B.RDB$CONST_NAME_UQ=C.RDB$CONSTRAINT_NAME) AND (C.RDB$INDEX_NAME=D.RDB$INDEX_NAME) AND "
    "(A.RDB$INDEX_NAME=E.RDB$INDEX_NAME) AND (D.RDB$FIELD_POSITION = E.RDB$FIELD_POSITION) AND "
    "(A.RDB$RELATION_NAME = ?) ORDER BY A.RDB$CONSTRAINT_NAME, A.RDB$RELATION_NAME, "
    "D.RDB$FIELD_POSITION, E.RDB$FIELD_POSITION";
// The server carries out a check through triggers for insert and for update that hold the same
// source. Trigger type 1 (before insert) picks one of them, so a check gives a single row.
constexpr const char* kChecksSQL =
    "SELECT A.RDB$CONSTRAINT_NAME, C.RDB$TRIGGER_SOURCE FROM RDB$RELATION_CONSTRAINTS A, "
    "RDB$CHECK_CONSTRAINTS B, RDB$TRIGGERS C WHERE (A.RDB$CONSTRAINT_TYPE = 'CHECK') AND "
    "(A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME) AND (B.RDB$TRIGGER_NAME = "
    "C.RDB$TRIGGER_NAME) AND (C.RDB$TRIGGER_TYPE = 1) AND (A.RDB$RELATION_NAME = ?)";
constexpr const char* kTriggersSysSQL =
    "SELECT T.RDB$TRIGGER_NAME, T.RDB$TRIGGER_SOURCE, T.RDB$TRIGGER_SEQUENCE, "
    "T.RDB$TRIGGER_TYPE, T.RDB$TRIGGER_INACTIVE, T.RDB$SYSTEM_FLAG FROM RDB$TRIGGERS T LEFT JOIN "
    "RDB$CHECK_CONSTRAINTS C ON C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME WHERE "
    "(T.RDB$RELATION_NAME = ?) ORDER BY T.RDB$TRIGGER_NAME";
// The null test on the joined check row drops the triggers that carry out check constraints; those
// belong to the OIDCheck section. The system form above has no such filter.
constexpr const char* kTriggersSQL =
    "SELECT T.RDB$TRIGGER_NAME, T.RDB$TRIGGER_SOURCE, T.RDB$TRIGGER_SEQUENCE, "
    "T.RDB$TRIGGER_TYPE, T.RDB$TRIGGER_INACTIVE, T.RDB$SYSTEM_FLAG from RDB$TRIGGERS T left join "
    "RDB$CHECK_CONSTRAINTS C ON C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME where "
    "((T.RDB$SYSTEM_FLAG = 0) or (T.RDB$SYSTEM_FLAG is null)) and (c.rdb$trigger_name is null) "
    "and (T.RDB$RELATION_NAME = ?) order by T.RDB$TRIGGER_NAME";
constexpr const char* kViewsSQL =
    "SELECT REL.RDB$RELATION_NAME, REL.RDB$VIEW_SOURCE FROM RDB$RELATIONS REL WHERE "
    "(REL.RDB$SYSTEM_FLAG <> 1 OR REL.RDB$SYSTEM_FLAG IS NULL) AND (NOT REL.RDB$FLAGS IS NULL) "
    "AND (NOT REL.RDB$VIEW_BLR IS NULL) AND (REL.RDB$SECURITY_CLASS STARTING WITH 'SQL$') ORDER "
    "BY REL.RDB$RELATION_NAME";
// The double blank after FROM is the text as the loader has always sent it.
constexpr const char* kProceduresSQL =
    "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM  RDB$PROCEDURES ORDER BY "
    "RDB$PROCEDURE_NAME";
// The conditions on PP in the WHERE clause undo the effect of the outer join for a procedure
// without parameters: it gives no rows rather than a row of nulls. The rows end at column 7, so
// the reader must not ask parameters for a null flag or default.
constexpr const char* kProcParamsSQL =
    "SELECT FS.RDB$FIELD_TYPE, FS.RDB$FIELD_SCALE, FS.RDB$FIELD_LENGTH, FS.RDB$FIELD_PRECISION, "
    "FS.RDB$CHARACTER_SET_ID, FS.RDB$FIELD_SUB_TYPE, PP.RDB$PARAMETER_NAME, "
    "FS.RDB$SEGMENT_LENGTH FROM RDB$PROCEDURES PR LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON "
    "PP.RDB$PROCEDURE_NAME = PR.RDB$PROCEDURE_NAME LEFT JOIN RDB$FIELDS FS ON FS.RDB$FIELD_NAME "
    "= PP.RDB$FIELD_SOURCE LEFT JOIN RDB$CHARACTER_SETS CR ON FS.RDB$CHARACTER_SET_ID = "
    "CR.RDB$CHARACTER_SET_ID LEFT JOIN RDB$COLLATIONS CO ON ((FS.RDB$COLLATION_ID = "
    "CO.RDB$COLLATION_ID) AND (FS.RDB$CHARACTER_SET_ID = CO.RDB$CHARACTER_SET_ID)) WHERE "
    "(PR.RDB$PROCEDURE_NAME = ?) AND (PP.RDB$PARAMETER_TYPE = ?) ORDER BY PP.RDB$PARAMETER_TYPE, "
    "PP.RDB$PARAMETER_NUMBER";
constexpr const char* kExceptionsSQL =
    "SELECT RDB$EXCEPTION_NAME, RDB$MESSAGE, RDB$EXCEPTION_NUMBER FROM RDB$EXCEPTIONS ORDER BY "
    "RDB$EXCEPTION_NAME";
// Firebird stores 0, not null, as the system flag of a declared function;
// InterBase leaves it null. Both mean "user-defined".
constexpr const char* kFunctionsSQL =
    "SELECT RDB$FUNCTION_NAME, RDB$MODULE_NAME, RDB$ENTRYPOINT, RDB$RETURN_ARGUMENT FROM "
    "RDB$FUNCTIONS WHERE (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) ORDER BY "
    "RDB$FUNCTION_NAME";
// Columns 0 to 5 match the other field queries, but 6 and 7 are the argument's position and
// mechanism instead of a name and segment length. ReadFromQuery tells the two layouts apart by the
// node's class.
constexpr const char* kFunctionArgsSQL =
    "SELECT RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$ARGUMENT_POSITION, RDB$MECHANISM FROM "
    "RDB$FUNCTION_ARGUMENTS WHERE RDB$FUNCTION_NAME = ? ORDER BY RDB$ARGUMENT_POSITION";
constexpr const char* kRolesSQL = "SELECT RDB$ROLE_NAME, RDB$OWNER_NAME FROM RDB$ROLES";
// The user-object scope's forms of the two queries that list objects of
// Firebird's own (TLoadScope::UserObjectsOnly).
constexpr const char* kUserDomainsSQL =
    "select RDB$FIELD_TYPE, RDB$FIELD_SCALE, RDB$FIELD_LENGTH, RDB$FIELD_PRECISION, "
    "RDB$CHARACTER_SET_ID, RDB$FIELD_SUB_TYPE, RDB$FIELD_NAME, RDB$SEGMENT_LENGTH, "
    "RDB$NULL_FLAG, RDB$DEFAULT_SOURCE, RDB$FIELD_NAME, RDB$COMPUTED_SOURCE, RDB$DIMENSIONS, "
    "RDB$FIELD_NAME, RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE NOT (RDB$FIELD_NAME STARTING "
    "WITH 'RDB$') AND (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0)";
constexpr const char* kUserRolesSQL =
    "SELECT RDB$ROLE_NAME, RDB$OWNER_NAME FROM RDB$ROLES WHERE NOT (RDB$ROLE_NAME STARTING WITH "
    "'RDB$')";

// ---- reading the current row ---------------------------------------------------

// Leading and trailing blanks and control characters removed.
std::string Trimmed(std::string text) {
  // Works from the end first, so the scan from the front has a bound and a text of blanks alone
  // becomes empty. The casts to unsigned char matter: where char is signed, bytes above 127 would
  // be negative, count as blanks and be cut from names in UTF-8.
  size_t last = text.size();
  while (last > 0 && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  text.resize(last);
  size_t first = 0;
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  if (first > 0) text.erase(0, first);
  return text;
}

// Object names come from blank-padded CHAR columns. They have to be trimmed before they are
// stored, compared or passed on as parameters, or the exact lookups in the tree would miss them.
std::string TrimmedText(IRowQuery& query, uint16_t column) { return Trimmed(query.Text(column)); }
// The system tables' SMALLINT and INTEGER columns, narrowed as the tree keeps them.
int16_t Small(const IRowQuery& query, uint16_t column) {
  return static_cast<int16_t>(query.Integer(column));
}
int32_t Integer(const IRowQuery& query, uint16_t column) {
  return static_cast<int32_t>(query.Integer(column));
}

// Runs `body` for each row of the opened query.
template <typename Body>
void ForEachRow(IRowQuery& query, Body body) {
  // The body runs with the query standing on its row and must leave it there, because Next follows
  // it. Bodies that read further rows, such as those of a procedure's parameters, do so through a
  // different query object.
  query.Open();
  while (!query.Eof()) {
    body();
    query.Next();
  }
}

// Both tests are needed by FillFromDatabase, which goes on to dereference the transaction and then
// its database.
void RequireTransaction(TXoQuzTransaction* transaction) {
  if (transaction == nullptr || transaction->DataBase() == nullptr)
    throw EAssertionFailed(msg::kAssertionFailure);
}

// Rows of multi-column constraints, one row per column in key order: a new
// name starts a node (`start` sets its attributes from the row), a name seen
// before adds the row's column (or columns) to that name's node. The key
// query orders its rows by column position only, so the columns of two
// constraints of one table come interleaved (A 0, B 0, A 1, B 1); joining
// only a run of equal names would split each into one node per column.
template <typename Node, typename Start, typename Append>
void GroupRows(IRowQuery& query, TMetaNode& owner, int list, Start start, Append append) {
  // The map lives for one call, so equal names are joined within one table only. It borrows the
  // nodes, which the owner's list owns. For example, rows (A, X), (B, Y), (A, Z) give node A with
  // columns X, Z and node B with column Y.
  std::map<std::string, Node*, std::less<>> made;
  ForEachRow(query, [&] {
    std::string name = TrimmedText(query, 0);
    const auto found = made.find(name);
    if (found == made.end()) {
      // The constructor puts the node into the owner's list at once. Nodes therefore stand in
      // order of first appearance, and one whose `start` throws still belongs to the tree and is
      // freed with it.
      Node* node = new Node(&owner, list);
      node->Name = name;
      // `append` is not run for a name's first row, so `start` must also add that row's column.
      start(*node);
      made.emplace(std::move(name), node);
    } else {
      append(*found->second);
    }
  });
}

TReferentialAction RuleOf(const std::string& rule) {
  // Firebird stores the default action as "NO ACTION", older servers as
  // "RESTRICT"; both refuse the change. Read as "any other text" it would
  // turn every plain reference into ON ... SET DEFAULT.
  if (rule == "RESTRICT" || rule == "NO ACTION") return frRestrict;
  if (rule == "CASCADE") return frCascade;
  if (rule == "SET NULL") return frSetNull;
  // SET DEFAULT ends up here together with any text not matched above, an empty one included.
  return frSetDefault;
}

// The per-relation queries of one load: made once, run again for each table
// or view with its name as parameter.
struct TLoadQueries {
  // The trigger query is chosen here for the whole load, so the root's SysInfos must have its
  // final value before the loader is constructed.
  explicit TLoadQueries(IRowSource& source, bool sys_infos)
      : trigger(source.Query(sys_infos ? kTriggersSysSQL : kTriggersSQL)),
        columns(source.Query(kColumnsSQL)),
        keys(source.Query(kKeysSQL)),
        indices(source.Query(kIndicesSQL)),
        foreign(source.Query(kForeignSQL)),
        checks(source.Query(kChecksSQL)),
        dimensions(source.Query(kDimensionsSQL)) {}
  std::unique_ptr<IRowQuery> trigger, columns, keys, indices, foreign, checks, dimensions;
};

// Performs one load into one root. It keeps references to the root, the row source and the scope,
// so all three must outlive it. The Load methods fill a node that already hangs in the tree from
// the current row of the query they are given, and run the per-relation queries for its children.
class TLoader {
 public:
  TLoader(TMetaDataBase& root, IRowSource& source, const TLoadScope& scope)
      : root_(root), source_(source), scope_(scope), q_(source, root.SysInfos) {}

  void Run();

 private:
  void LoadTable(TMetaTable& table, IRowQuery& main);
  // Kept apart from LoadTable because it needs the columns of the referenced table, which may come
  // later in the list than the table itself.
  void LoadForeignKeys(TMetaTable& table);
  void LoadTrigger(TMetaTrigger& trigger, IRowQuery& query);
  void LoadView(TMetaView& view, IRowQuery& main);
  void LoadProcedure(TMetaProcedure& procedure, IRowQuery& main, IRowQuery& params);
  void LoadFunction(TMetaUDF& function, IRowQuery& main, IRowQuery& arguments);
  // A table column or domain: the field reader, then its array bounds.
  void ReadField(TMetaTableField& field, IRowQuery& query);

  TMetaDataBase& root_;
  IRowSource& source_;
  const TLoadScope& scope_;
  TLoadQueries q_;
  // Filled at the start of Run, before any field is read. A character set id missing from it
  // leaves a field without a character set name and with one byte per character.
  std::vector<TCharSetRow> charsets_;
};

void TLoader::Run() {
  // SysInfos wins over the user-object scope: when system objects are asked for, UserObjectsOnly
  // has no effect.
  const bool user_only = scope_.UserObjectsOnly && !root_.SysInfos;
  charsets_ = ReadCharSets(source_);

  if (root_.Objects.Contains(OIDDomain)) {
    // Each selected section empties its list first, so filling the same root again does not double
    // its nodes. The list of a section that is not selected is left as it was.
    root_.ClearChildren(OIDDomain);
    const auto main = source_.Query(root_.SysInfos ? kDomainsSysSQL
                                    : user_only    ? kUserDomainsSQL
                                                   : kDomainsSQL);
    // The new node joins the root's list in its constructor and is owned from then on, which is
    // why no `new` in this loader has a matching delete.
    ForEachRow(*main, [&] { ReadField(*new TMetaDomain(&root_, OIDDomain), *main); });
  }
  if (root_.Objects.Contains(OIDGenerator)) {
    root_.ClearChildren(OIDGenerator);
    const auto main = source_.Query(kGeneratorsSQL);
    ForEachRow(*main, [&] {
      // Runs a further statement for each generator while the name query is still open, because
      // the generator's name is part of that statement's text and cannot be a parameter.
      ReadGeneratorValue(*new TMetaGenerator(&root_, OIDGenerator), source_, TrimmedText(*main, 0));
    });
  }
  if (root_.Objects.Contains(OIDTable)) {
    root_.ClearChildren(OIDTable);
    const auto main = source_.Query(root_.SysInfos ? kTablesSysSQL : kTablesSQL);
    ForEachRow(*main, [&] { LoadTable(*new TMetaTable(&root_, OIDTable), *main); });
    // A reference is stored as positions in two column lists, so this pass needs the columns as
    // well as the foreign-key option. It starts once the table list is complete: a table A that
    // refers to B is read first, and B's position is not known until then.
    if (root_.Tables.Contains(OIDTableField) && root_.Tables.Contains(OIDForeign))
      for (int i = 0; i < root_.TableCount(); ++i) LoadForeignKeys(*root_.Table(i));
  }
  if (root_.Objects.Contains(OIDView)) {
    root_.ClearChildren(OIDView);
    const auto main = source_.Query(kViewsSQL);
    ForEachRow(*main, [&] { LoadView(*new TMetaView(&root_, OIDView), *main); });
  }
  if (root_.Objects.Contains(OIDProcedure)) {
    root_.ClearChildren(OIDProcedure);
    const auto main = source_.Query(kProceduresSQL);
    // Made once here and run up to twice for each procedure with new parameters, instead of being
    // prepared again for every one.
    const auto params = source_.Query(kProcParamsSQL);
    ForEachRow(*main,
               [&] { LoadProcedure(*new TMetaProcedure(&root_, OIDProcedure), *main, *params); });
  }
  if (root_.Objects.Contains(OIDException)) {
    root_.ClearChildren(OIDException);
    const auto main = source_.Query(kExceptionsSQL);
    ForEachRow(*main, [&] {
      auto* exception = new TMetaException(&root_, OIDException);
      exception->Name = TrimmedText(*main, 0);
      exception->Message = main->Text(1);
      exception->Number = Integer(*main, 2);
    });
  }
  if (root_.Objects.Contains(OIDUDF)) {
    root_.ClearChildren(OIDUDF);
    const auto main = source_.Query(kFunctionsSQL);
    const auto arguments = source_.Query(kFunctionArgsSQL);
    ForEachRow(*main, [&] { LoadFunction(*new TMetaUDF(&root_, OIDUDF), *main, *arguments); });
  }
  if (root_.Objects.Contains(OIDRole)) {
    root_.ClearChildren(OIDRole);
    const auto main = source_.Query(user_only ? kUserRolesSQL : kRolesSQL);
    ForEachRow(*main, [&] {
      auto* role = new TMetaRole(&root_, OIDRole);
      role->Name = TrimmedText(*main, 0);
      role->OwnerName = main->Text(1);
    });
  }
}

void TLoader::LoadTable(TMetaTable& table, IRowQuery& main) {
  const TOIDTables options = root_.Tables;
  table.Name = TrimmedText(main, 0);
  // Keys and indexes sit inside this branch because they are stored as positions in the column
  // list. Without loaded columns FieldPosition would raise for the first key column and end the
  // load.
  if (options.Contains(OIDTableField)) {
    IRowQuery& columns = *q_.columns;
    columns.SetParam(0, table.Name);
    ForEachRow(columns, [&] { ReadField(*new TMetaTableField(&table, OIDTableField), columns); });

    IRowQuery& keys = *q_.keys;
    if (options.Contains(OIDPrimary)) {
      // Both parameters are set for each use, since the unique section below shares this query and
      // leaves its own constraint type behind.
      keys.SetParam(1, table.Name);
      keys.SetParam(0, "PRIMARY KEY");
      keys.Open();
      // A table has at most one primary key, so all the rows belong to one node and need no
      // grouping by name. A table without a key returns no row and gets no node.
      if (!keys.Eof()) {
        // One row per key column, in key order.
        auto* primary = new TMetaPrimary(&table, OIDPrimary);
        primary->Name = TrimmedText(keys, 0);
        for (; !keys.Eof(); keys.Next())
          primary->FieldIndexes.push_back(table.FieldPosition(TrimmedText(keys, 1)));
      }
    }
    if (options.Contains(OIDIndex)) {
      IRowQuery& indices = *q_.indices;
      indices.SetParam(0, table.Name);
      // An index on an expression has no segments: its one row joins none,
      // and the index has no columns to list (looking up an empty column
      // name would fail the whole load).
      const auto add_column = [&](TMetaIndex& index) {
        if (!indices.IsNull(1))
          index.FieldIndexes.push_back(table.FieldPosition(TrimmedText(indices, 1)));
      };
      // The flags are SMALLINTs that read as 0 when null.
      GroupRows<TMetaIndex>(
          indices, table, OIDIndex,
          [&](TMetaIndex& index) {
            add_column(index);
            // The expression is kept only when the row names no column, so an index has either
            // columns or an expression.
            if (indices.IsNull(1) && !indices.IsNull(5)) index.Expression = TrimmedText(indices, 5);
            // For example, three null flags give an index that is not unique, is active and is
            // ascending. The second flag says inactive and the third descending, hence the tests
            // for 0.
            index.Unique = indices.Integer(2) == 1;
            index.Active = indices.Integer(3) == 0;
            index.Ascending = indices.Integer(4) == 0;
          },
          add_column);
    }
    if (options.Contains(OIDUnique)) {
      keys.SetParam(0, "UNIQUE");
      keys.SetParam(1, table.Name);
      const auto add_column = [&](TMetaUnique& unique) {
        unique.FieldIndexes.push_back(table.FieldPosition(TrimmedText(keys, 1)));
      };
      // One function serves as both `start` and `append`: a unique key has no attributes besides
      // its name and columns.
      GroupRows<TMetaUnique>(keys, table, OIDUnique, add_column, add_column);
    }
  }
  // Checks and triggers are stored as source text and hold no column positions, so they load even
  // when the columns are left out.
  if (options.Contains(OIDCheck)) {
    IRowQuery& checks = *q_.checks;
    checks.SetParam(0, table.Name);
    ForEachRow(checks, [&] {
      auto* check = new TMetaCheck(&table, OIDCheck);
      check->Name = TrimmedText(checks, 0);
      check->Constraint = checks.Text(1);
    });
  }
  if (options.Contains(OIDTableTrigger)) {
    IRowQuery& trigger = *q_.trigger;
    trigger.SetParam(0, table.Name);
    ForEachRow(trigger, [&] { LoadTrigger(*new TMetaTrigger(&table, OIDTableTrigger), trigger); });
  }
}

void TLoader::ReadField(TMetaTableField& field, IRowQuery& query) {
  ReadFromQuery(field, query, charsets_);
  field.Dimensions.clear();
  // Column 12 is null or 0 for a field that is no array, which spares a bounds query for ordinary
  // fields. Only the domain and column queries reach this method; the shorter parameter and
  // argument rows have no column 12.
  if (query.IsNull(12) || Small(query, 12) <= 0) return;
  IRowQuery& dimensions = *q_.dimensions;
  // The bounds are filed under the name of the field definition, not of the column. For a column
  // this is its domain or the name the server made up for it, so the column's own name would find
  // nothing.
  dimensions.SetParam(0, TrimmedText(query, 13));
  ForEachRow(dimensions, [&] {
    field.Dimensions.push_back(TMetaDimension{Integer(dimensions, 0), Integer(dimensions, 1)});
  });
}

void TLoader::LoadForeignKeys(TMetaTable& table) {
  IRowQuery& foreign = *q_.foreign;
  foreign.SetParam(0, table.Name);
  // Adds one entry to each list per row, which keeps them paired: FieldIndexes[i] refers to
  // ForFieldIndexes[i].
  const auto add_columns = [&](TMetaForeign& key) {
    key.FieldIndexes.push_back(table.FieldPosition(TrimmedText(foreign, 5)));
    key.ForFieldIndexes.push_back(key.ForTable()->FieldPosition(TrimmedText(foreign, 4)));
  };
  GroupRows<TMetaForeign>(
      foreign, table, OIDForeign,
      [&](TMetaForeign& key) {
        // Must come before add_columns, which finds the referenced table through ForTableIndex. A
        // referenced table that is not in the tree makes the lookup raise and the load fail.
        key.ForTableIndex = root_.TablePosition(TrimmedText(foreign, 3));
        add_columns(key);
        key.UpdateRule = RuleOf(TrimmedText(foreign, 1));
        key.DeleteRule = RuleOf(TrimmedText(foreign, 2));
      },
      add_columns);
}

void TLoader::LoadTrigger(TMetaTrigger& trigger, IRowQuery& query) {
  trigger.Name = TrimmedText(query, 0);
  trigger.Source = query.Text(1);
  trigger.Position = Small(query, 2);
  // Adding one moves the before/after choice into the lowest bit. Type 1 (before insert) gives 2,
  // whose lowest bit 0 is trBefore; type 2 (after insert) gives 3, whose lowest bit 1 is trAfter.
  const int32_t code = Integer(query, 3) + 1;
  // Odd server codes fire before, even ones after; each two-bit group above
  // the lowest bit names one event (0 none, 1 insert, 2 update, 3 delete).
  trigger.Prefix = static_cast<TTriggerTime>(code & 1);
  trigger.Suffix = TTriggerEvents{};
  for (int k = 1; k <= 3; ++k) {
    // The shifts are 1, 3 and 5. Type 17 gives code 18: 18 >> 1 is 9, whose low two bits are 1
    // (insert); 18 >> 3 is 2 (update); 18 >> 5 is 0 (none). The result is before insert or update.
    // One is then subtracted because the enum starts at 0.
    const int32_t event = (code >> (2 * k - 1)) & 3;
    if (event > 0) trigger.Suffix.Include(static_cast<TTriggerEvent>(event - 1));
  }
  // The stored flag says inactive, so a null, which reads as 0, means an active trigger.
  trigger.Active = Small(query, 4) == 0;
}

void TLoader::LoadView(TMetaView& view, IRowQuery& main) {
  view.Name = TrimmedText(main, 0);
  view.Source = TrimmedText(main, 1);
  if (root_.Views.Contains(OIDViewFields)) {
    // View columns are read with the table query but into plain TMetaField nodes, so ReadFromQuery
    // stops after name and segment length and takes no default, NOT NULL or domain link from the
    // row.
    IRowQuery& columns = *q_.columns;
    columns.SetParam(0, view.Name);
    ForEachRow(columns,
               [&] { ReadFromQuery(*new TMetaField(&view, OIDViewFields), columns, charsets_); });
  }
  if (root_.Views.Contains(OIDViewTrigers)) {
    IRowQuery& trigger = *q_.trigger;
    trigger.SetParam(0, view.Name);
    ForEachRow(trigger, [&] { LoadTrigger(*new TMetaTrigger(&view, OIDViewTrigers), trigger); });
  }
}

void TLoader::LoadProcedure(TMetaProcedure& procedure, IRowQuery& main, IRowQuery& params) {
  procedure.Name = TrimmedText(main, 0);
  procedure.Source = main.Text(1);
  // The name stays set for both runs below; only the parameter type changes between them.
  params.SetParam(0, procedure.Name);
  // Parameter 1 is the parameter type: 0 inputs, 1 outputs.
  if (root_.Procedures.Contains(OIDProcFieldIn)) {
    params.SetParam(1, "0");
    ForEachRow(params, [&] {
      ReadFromQuery(*new TMetaProcInField(&procedure, OIDProcFieldIn), params, charsets_);
    });
  }
  if (root_.Procedures.Contains(OIDProcFieldOut)) {
    params.SetParam(1, "1");
    ForEachRow(params, [&] {
      ReadFromQuery(*new TMetaProcOutField(&procedure, OIDProcFieldOut), params, charsets_);
    });
  }
}

void TLoader::LoadFunction(TMetaUDF& function, IRowQuery& main, IRowQuery& arguments) {
  function.Name = TrimmedText(main, 0);
  function.Module = main.Text(1);
  function.Entry = TrimmedText(main, 2);
  function.ReturnArgument = Small(main, 3);
  if (root_.UDFs.Contains(OIDUDFField)) {
    arguments.SetParam(0, function.Name);
    ForEachRow(arguments, [&] {
      ReadFromQuery(*new TMetaUDFField(&function, OIDUDFField), arguments, charsets_);
    });
  }
}

// The type part every field query shares (columns 0 to 5).
void ReadBaseField(TMetaBaseField& field, IRowQuery& query,
                   const std::vector<TCharSetRow>& charsets) {
  // The server stores the scale as a negative power of ten. NUMERIC(9,2) has scale -2 and is kept
  // here as 2.
  field.Scale = static_cast<uint16_t>(std::abs(Small(query, 1)));
  field.Length = Small(query, 2);
  field.Precision = Small(query, 3);
  const int16_t type = Small(query, 0);
  // A scale other than zero decides for NUMERIC whatever the storage type, so a DECIMAL column
  // comes out as NUMERIC too. With scale 0 the storage type decides: NUMERIC(9,0), stored as an
  // INTEGER, becomes mftInteger.
  if (field.Scale != 0) {
    field.FieldType = mftNumeric;
    // A null precision also reads as 0, and a value is then derived from the storage type. Type 8
    // with scale -2 and no precision becomes precision 7, scale 2.
    if (field.Precision == 0) {
      switch (type) {
        case 7:
          field.Precision = 4;
          break;
        case 8:
          field.Precision = 7;
          break;
        case 9:
        case 16:
        case 27:
          field.Precision = 15;
          break;
        default:
          // Reached only for a scaled field without a stored precision and with a type outside the
          // cases above. The exception ends the whole load.
          throw EQuzError(msg::kUnexpectedError);
      }
    }
  } else {
    switch (type) {
      case 7:
        field.FieldType = mftSmallint;
        break;
      case 8:
        field.FieldType = mftInteger;
        break;
      case 9:
        field.FieldType = mftQuad;
        break;
      case 10:
      case 11:
        field.FieldType = mftFloat;
        break;
      case 12:
        field.FieldType = mftDate;
        break;
      case 13:
        field.FieldType = mftTime;
        break;
      case 14:
      case 15:
        field.FieldType = mftChar;
        break;
      case 16:
        field.FieldType = mftInt64;
        break;
      case 17:  // InterBase's boolean
        // When kHasBoolean is false the field type stays as it was, which is mftNone for a new
        // node.
        if constexpr (kHasBoolean) field.FieldType = mftBoolean;
        break;
      case 23:  // Firebird's boolean, at every level
        field.FieldType = mftBoolean;
        break;
      case 27:
        field.FieldType = mftDoublePrecision;
        break;
      case 35:
        field.FieldType = mftTimestamp;
        break;
      case 37:
      case 38:
        field.FieldType = mftVarchar;
        break;
      case 40:
      case 41:
        field.FieldType = mftCstring;
        break;
      case 45:
        field.FieldType = mftBlobId;
        break;
      case 261:
        field.FieldType = mftBlob;
        break;
      default:
        // An unknown type code is tolerated here, unlike in the scaled branch: a new node stays
        // mftNone, for which MetaFieldTypeName gives an empty name.
        break;
    }
  }
  // One byte is the value for types without a character set and for character set ids not found in
  // the list.
  field.BytesPerCharacter = 1;
  const bool character =
      field.FieldType == mftChar || field.FieldType == mftVarchar || field.FieldType == mftCstring;
  // A text blob has a character set too; its bytes per character stay 1
  // (the blob's length is no character count).
  const bool text_blob = field.FieldType == mftBlob && Small(query, 5) == 1;
  // Length counts bytes. A VARCHAR of 80 bytes in a set of 4 bytes per character gets
  // BytesPerCharacter 4, from which CharacterLength works out 20 characters.
  if ((character || text_blob) && !query.IsNull(4)) {
    const int16_t id = Small(query, 4);
    field.CharSet.clear();
    for (const TCharSetRow& charset : charsets) {
      if (charset.Id == id) {
        field.CharSet = charset.Name;
        if (character) field.BytesPerCharacter = charset.BytesPerCharacter;
        break;
      }
    }
  }
  field.SubType = Small(query, 5);
}

}  // namespace

// Goes from general to specific: the type first, then name and segment length, then what table
// columns and domains add. It returns as soon as the node's class has nothing more to read, and
// this keeps the shorter queries from being asked for columns they do not have.
void ReadFromQuery(TMetaBaseField& field, IRowQuery& query,
                   const std::vector<TCharSetRow>& charsets) {
  ReadBaseField(field, query, charsets);
  if (auto* argument = dynamic_cast<TMetaUDFField*>(&field)) {
    argument->Position = Small(query, 6);
    argument->Mechanism = Small(query, 7);
    // The argument query supplies no name, so one is made from the position: the argument at
    // position 0 becomes "Field 0".
    argument->Name = "Field " + std::to_string(argument->Position);
    return;
  }
  auto* column = dynamic_cast<TMetaField*>(&field);
  if (column == nullptr) return;
  column->Name = TrimmedText(query, 6);
  column->SegmentLength = Small(query, 7);
  auto* table_field = dynamic_cast<TMetaTableField*>(&field);
  if (table_field == nullptr) return;
  table_field->NotNull = Small(query, 8) == 1;
  table_field->DefaultValue.clear();
  if (!query.IsNull(9)) {
    // "DEFAULT 0" loses its first 8 characters and leaves "0". The min keeps substr within a
    // shorter text, which then gives an empty default instead of an out_of_range exception.
    std::string text = TrimmedText(query, 9);
    // The stored clause begins with the keyword and a blank: "DEFAULT ".
    table_field->DefaultValue = text.empty() ? text : text.substr(std::min<size_t>(8, text.size()));
  }
  // Reset before the exits below, so that a field read again cannot keep an old link.
  table_field->DomainIndex = -1;
  // The count guards the optional columns at the end: table columns have no column 14, and a row
  // that stops before 11 leaves the computed source empty.
  const uint16_t columns = query.ColumnCount();
  table_field->ComputedSource.clear();
  // Domains are table fields by inheritance and arrive here as well. They return before the link
  // step because column 10 of their query repeats their own name, not a domain they are based on.
  if (auto* domain = dynamic_cast<TMetaDomain*>(&field)) {
    domain->Check.clear();
    if (columns > 14 && !query.IsNull(14)) domain->Check = TrimmedText(query, 14);
    return;
  }
  if (columns > 11 && !query.IsNull(11)) table_field->ComputedSource = TrimmedText(query, 11);
  // The link is a position in the domain list of the root two levels up (column, table, root). A
  // field without such a root stays unlinked.
  const TMetaNode* owner = field.Owner();
  const auto* root =
      owner != nullptr ? dynamic_cast<const TMetaDataBase*>(owner->Owner()) : nullptr;
  // Without the domain option the list may be empty and DomainPosition would raise, so the column
  // keeps its plain type. Run reads the domains first, which makes the list complete by the time a
  // column is looked up.
  if (root != nullptr && root->Objects.Contains(OIDDomain) && !query.IsNull(10)) {
    // A column declared with a plain type has a source such as "RDB$12" and keeps DomainIndex -1.
    // This holds even when SysInfos has put that definition into the domain list.
    const std::string source = query.Text(10);
    if (source.compare(0, 4, "RDB$") != 0)
      table_field->DomainIndex = root->DomainPosition(Trimmed(source));
  }
}

std::vector<TCharSetRow> ReadCharSets(IRowSource& source) {
  std::vector<TCharSetRow> charsets;
  const auto query = source.Query(kCharSetsSQL);
  ForEachRow(*query, [&] {
    charsets.push_back(TCharSetRow{Small(*query, 0), TrimmedText(*query, 1), Small(*query, 2)});
  });
  return charsets;
}

std::string GeneratorValueSQL(const std::string& name, int dialect) {
  std::string identifier = name;
  // From dialect 3 on, a quoted name keeps its case and may hold blanks; in dialect 1 double
  // quotes delimit strings, so the name goes in bare. An embedded quote is doubled: the name a"b
  // becomes "a""b".
  if (dialect >= 3) {
    identifier = "\"";
    for (char c : name) {
      if (c == '"') identifier += '"';
      identifier += c;
    }
    identifier += '"';
  }
  // Adding 0 returns the current value without advancing the generator, and rdb$database has
  // exactly one row, so the answer is one row.
  return "select gen_id(" + identifier + ", 0) from rdb$database";
}

void ReadGeneratorValue(TMetaGenerator& generator, IRowSource& source, const std::string& name) {
  generator.Name = name;
  const auto query = source.Query(GeneratorValueSQL(name, source.Dialect()));
  query->Open();
  // Tested before the read below, which needs a row to stand on.
  if (query->Eof()) throw EQuzError(Format(msg::kGeneratorNotFound, name.c_str()));
  // GEN_ID answers 64 bits (dialect 3 BIGINT); a generator past 2^31 must
  // keep its whole value.
  generator.Value = query->Integer(0);
}

// The root must carry its options already: they decide which sections run and which queries are
// made. An exception leaves the root partly filled, for the caller to discard.
void FillFromRows(TMetaDataBase& root, IRowSource& source, const TLoadScope& scope) {
  TLoader(root, source, scope).Run();
}

void FillFromDatabase(TMetaDataBase& root, TXoQuzTransaction* transaction) {
  RequireTransaction(transaction);
  root.Name = transaction->DataBase()->DatabaseName();
  // Declared outside the loader's lifetime, so the queries the loader holds are gone before their
  // source is.
  TStatementRowSource source(*transaction);
  FillFromRows(root, source);
}

// ---- the database component's cache ---------------------------------------------

TMetaDataBase* TXoQuzDataBase::MetadataTree(bool refresh) {
  // Held during the whole load, so two callers asking at the same time do not both fill a tree;
  // the second waits and gets the first one's.
  std::lock_guard guard(*this);
  // The old tree is destroyed before the new one is read. Pointers from earlier calls dangle from
  // here on, even if the reload fails.
  if (refresh) metadata_tree_.reset();
  if (!metadata_tree_) {
    TXoQuzTransaction transaction;
    transaction.SetDataBase(this);
    metadata_tree_ = std::make_unique<TMetaDataBase>();
    // Has to come before the fill, because the loader takes SysInfos from the root as it is
    // constructed.
    metadata_tree_->AssignOptions(metadata_options_);
    try {
      FillFromDatabase(*metadata_tree_, &transaction);
      // Inside the try block, so a failed commit discards the tree just as a failed read does.
      transaction.Commit();
    } catch (...) {
      // Drops the partly filled tree; otherwise the next call would find it in the cache and
      // return it as complete. With the cache empty, that call loads afresh.
      metadata_tree_.reset();
      throw;
    }
  }
  // The component keeps ownership, and the lock ends with this return. The caller may use the
  // pointer until a refresh replaces the tree or the component is destroyed.
  return metadata_tree_.get();
}

}  // namespace quz
