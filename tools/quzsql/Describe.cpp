// Lists and descriptions out of the metadata tree.
#include "Describe.h"

#include <cctype>

#include "XoQuzMetaStream.h"

namespace quz::sql {

namespace {

// Counts pass through here as well, already turned into digits by std::to_string. What marks them
// as numbers is the kNumber of their column, not the cell.
TCell Text(std::string text) { return TCell{false, std::move(text), 0}; }

// Joins the field names in the constraint's own order, each in its SQL form, so the fields ID and
// Line No give ID, "Line No". Indices and keys of each kind come through here too.
std::string Columns(const TMetaConstraint& constraint) {
  std::string text;
  for (int i = 0; i < constraint.FieldCount(); ++i) {
    if (i > 0) text += ", ";
    text += SqlObjectName(constraint.Field(i)->Name);
  }
  return text;
}

// frRestrict leaves the switch for the shared return, so a value outside the four cases reads
// "restrict" too. Having no default label lets a compiler warn when a new action is added to the
// enum.
const char* RuleText(TReferentialAction rule) {
  switch (rule) {
    case frCascade:
      return "cascade";
    case frSetNull:
      return "set null";
    case frSetDefault:
      return "set default";
    case frRestrict:
      break;
  }
  return "restrict";
}

// The type as DDL writes it (the field's own part of its DDL).
std::string TypeOf(const TMetaBaseField& field) {
  TMetaMemoryStream stream;
  // The qualified call runs the base class's version even when the field is a table column or a
  // domain with a WriteOwnDDL of its own. A plain call could bring in more than the type.
  field.TMetaBaseField::WriteOwnDDL(stream);
  return stream.Bytes();
}

// The type as DDL writes it, with the domain when the column has one.
std::string ColumnType(const TMetaTableField& field) {
  // A negative DomainIndex means the column has no domain, so it is tested before Domain() is
  // called. A null domain falls through to the plain type as well.
  if (const TMetaDomain* domain = field.DomainIndex >= 0 ? field.Domain() : nullptr)
    return SqlObjectName(domain->Name) + " (" + TypeOf(*domain) + ")";
  return TypeOf(field);
}

std::string TriggerText(const TMetaTrigger& trigger) {
  // Whatever is not trBefore reads as "after".
  std::string text = trigger.Prefix == trBefore ? "before " : "after ";
  bool first = true;
  // The events come out in this fixed order. An active before trigger for delete and insert at
  // position 0 reads "before insert or delete, position 0".
  for (auto [event, name] : {std::pair{trInsert, "insert"}, std::pair{trUpdate, "update"},
                             std::pair{trDelete, "delete"}}) {
    if (!trigger.Suffix.Contains(event)) continue;
    text += first ? "" : " or ";
    text += name;
    first = false;
  }
  text += ", position " + std::to_string(trigger.Position);
  text += trigger.Active ? "" : ", inactive";
  return text;
}

// Names the key a key's index serves, for the index list.
std::string IndexPurpose(const TMetaTable& table, const std::string& index) {
  // A key and its index are matched by name alone, and the first match wins, in the order primary,
  // unique, foreign. The index name must be the stored one, without SQL quotes. An index that
  // serves no key gives an empty text.
  for (int i = 0; i < table.PrimaryCount(); ++i)
    if (table.Primary(i)->Name == index) return "primary key";
  for (int i = 0; i < table.UniqueCount(); ++i)
    if (table.Unique(i)->Name == index) return "unique";
  for (int i = 0; i < table.ForeignCount(); ++i)
    if (table.Foreign(i)->Name == index) return "foreign key";
  return "";
}

// Appends to the rows already there, with the cells in the order table, index, columns, kind.
// ListObjects reads cells 1 and 3 of these rows by position, which holds only while withTable is
// true; without the table cell each one moves down by one.
void AddIndexRows(const TMetaTable& table, TListing& listing, bool withTable) {
  for (int i = 0; i < table.IndexCount(); ++i) {
    const TMetaIndex& index = *table.Index(i);
    std::vector<TCell> row;
    if (withTable) row.push_back(Text(SqlObjectName(table.Name)));
    row.push_back(Text(SqlObjectName(index.Name)));
    row.push_back(Text(Columns(index)));
    // Each word adds its comma only when something stands before it: a unique, descending,
    // inactive index gives "unique, descending, inactive", and a plain ascending, active one gives
    // an empty cell.
    std::string how = index.Unique ? "unique" : "";
    if (!index.Ascending) how += how.empty() ? "descending" : ", descending";
    if (!index.Active) how += how.empty() ? "inactive" : ", inactive";
    row.push_back(Text(how));
    listing.Rows.push_back(std::move(row));
  }
}

}  // namespace

// Blanks are trimmed first, so that a quoted name with spaces around it is still seen as quoted.
// Blanks inside the quotes survive. The result is the form the tree's Name fields are compared
// with.
std::string ObjectName(const std::string& typed) {
  std::string name = typed;
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
    name.erase(name.begin());
  // The length test keeps a lone quote mark from counting as both the opening and the closing one.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string inner;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      inner += name[i];
      // Skips the second mark of a doubled pair, so "a""b" becomes a"b. Reading i + 1 stays in
      // bounds because the loop ends before the closing quote.
      if (name[i] == '"' && name[i + 1] == '"') ++i;
    }
    return inner;
  }
  // The cast matters for bytes above 127: as a negative char they would be outside what toupper
  // accepts.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A plain name starts with an upper-case letter and goes on with upper-case letters, digits, _ or
// $. Anything else is quoted, an empty name included. ObjectName turns the result back into the
// same name, and ListObjects relies on that.
std::string SqlObjectName(const std::string& name) {
  bool plain = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
  for (char c : name)
    plain = plain && (std::isupper(static_cast<unsigned char>(c)) ||
                      std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '$');
  if (plain) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Only kIndices looks at table, and compares it with the stored names, so it must have gone
// through ObjectName before. A table that does not exist gives the columns with no rows.
TListing ListObjects(const TMetaDataBase& tree, TObjectList kind, const std::string& table) {
  TListing listing;
  switch (kind) {
    case TObjectList::kTables:
      listing.Columns = {{"Table", TValueKind::kText},
                         {"Columns", TValueKind::kNumber},
                         {"Primary key", TValueKind::kText}};
      for (int i = 0; i < tree.TableCount(); ++i) {
        const TMetaTable& t = *tree.Table(i);
        // The count is checked before Primary(0) is read; a table without a primary key gets an
        // empty cell.
        listing.Rows.push_back({Text(SqlObjectName(t.Name)), Text(std::to_string(t.FieldCount())),
                                Text(t.PrimaryCount() > 0 ? Columns(*t.Primary(0)) : "")});
      }
      break;
    case TObjectList::kViews:
      listing.Columns = {{"View", TValueKind::kText}, {"Columns", TValueKind::kNumber}};
      for (int i = 0; i < tree.ViewCount(); ++i)
        listing.Rows.push_back({Text(SqlObjectName(tree.View(i)->Name)),
                                Text(std::to_string(tree.View(i)->FieldCount()))});
      break;
    case TObjectList::kProcedures:
      listing.Columns = {{"Procedure", TValueKind::kText},
                         {"Inputs", TValueKind::kNumber},
                         {"Outputs", TValueKind::kNumber}};
      for (int i = 0; i < tree.ProcedureCount(); ++i) {
        const TMetaProcedure& p = *tree.Procedure(i);
        listing.Rows.push_back({Text(SqlObjectName(p.Name)),
                                Text(std::to_string(p.InputFieldCount())),
                                Text(std::to_string(p.OutputFieldCount()))});
      }
      break;
    case TObjectList::kIndices:
      listing.Columns = {{"Table", TValueKind::kText},
                         {"Index", TValueKind::kText},
                         {"Columns", TValueKind::kText},
                         {"Kind", TValueKind::kText}};
      for (int i = 0; i < tree.TableCount(); ++i) {
        const TMetaTable& t = *tree.Table(i);
        if (!table.empty() && t.Name != table) continue;
        // Marks where this table's rows begin. Starting at 0 would look up earlier tables' indices
        // in this table and could put a purpose in front twice.
        const size_t first = listing.Rows.size();
        AddIndexRows(t, listing, true);
        for (size_t r = first; r < listing.Rows.size(); ++r) {
          // The cell holds the SQL form, perhaps quoted, while the keys carry stored names, so the
          // quoting is undone before the lookup.
          const std::string purpose = IndexPurpose(t, ObjectName(listing.Rows[r][1].Text));
          std::string& how = listing.Rows[r][3].Text;
          // The purpose goes in front of what AddIndexRows wrote: "unique" becomes "primary key,
          // unique".
          if (!purpose.empty()) how = how.empty() ? purpose : purpose + ", " + how;
        }
      }
      break;
  }
  return listing;
}

// Each call makes its own writer, and a listing without rows still goes through Begin and End.
void WriteListing(const TListing& listing, TOutputFormat format, const TFormatOptions& options,
                  std::ostream& out) {
  auto writer = MakeResultWriter(format, options, out);
  writer->Begin(listing.Columns);
  for (const auto& row : listing.Rows) writer->Row(row);
  writer->End();
}

// Tables are searched first, then views, then procedures, and the first exact match ends the
// search. Nothing is written before a match, so out is untouched when the result is false. Only
// the column or parameter list follows format; the lines after it are plain text in every format.
bool DescribeObject(const TMetaDataBase& tree, const std::string& name, TOutputFormat format,
                    const TFormatOptions& options, std::ostream& out) {
  TFormatOptions shown = options;
  shown.NullText = "";
  for (int i = 0; i < tree.TableCount(); ++i) {
    const TMetaTable& table = *tree.Table(i);
    if (table.Name != name) continue;
    out << "Table " << SqlObjectName(table.Name) << "\n";
    TListing columns;
    columns.Columns = {{"Column", TValueKind::kText},
                       {"Type", TValueKind::kText},
                       {"Nullable", TValueKind::kText},
                       {"Default", TValueKind::kText}};
    for (int f = 0; f < table.FieldCount(); ++f) {
      const TMetaTableField& field = *table.Field(f);
      const TMetaDomain* domain = field.DomainIndex >= 0 ? field.Domain() : nullptr;
      // A column is also not null when its domain says so, even if its own flag is not set.
      const bool notNull = field.NotNull || (domain != nullptr && domain->NotNull);
      std::string fallback = field.DefaultValue;
      // The column's own default hides the domain's, which shows only when the column has none.
      if (fallback.empty() && domain != nullptr) fallback = domain->DefaultValue;
      columns.Rows.push_back({Text(SqlObjectName(field.Name)), Text(ColumnType(field)),
                              Text(notNull ? "not null" : "null"), Text(fallback)});
    }
    WriteListing(columns, format, shown, out);
    for (int k = 0; k < table.PrimaryCount(); ++k)
      out << "Primary key " << SqlObjectName(table.Primary(k)->Name) << ": ("
          << Columns(*table.Primary(k)) << ")\n";
    for (int k = 0; k < table.UniqueCount(); ++k)
      out << "Unique " << SqlObjectName(table.Unique(k)->Name) << ": (" << Columns(*table.Unique(k))
          << ")\n";
    for (int k = 0; k < table.ForeignCount(); ++k) {
      const TMetaForeign& foreign = *table.Foreign(k);
      out << "Foreign key " << SqlObjectName(foreign.Name) << ": (" << Columns(foreign)
          << ") references " << SqlObjectName(foreign.ForTable()->Name) << " (";
      // Columns covers the referencing side only, so the target's columns are joined here, giving
      // for example (CUSTOMER_ID) references CUSTOMER (ID).
      for (int c = 0; c < foreign.ForFieldCount(); ++c)
        out << (c > 0 ? ", " : "") << SqlObjectName(foreign.ForField(c)->Name);
      out << "), on update " << RuleText(foreign.UpdateRule) << ", on delete "
          << RuleText(foreign.DeleteRule) << "\n";
    }
    for (int k = 0; k < table.IndexCount(); ++k) {
      const TMetaIndex& index = *table.Index(k);
      // Here the words stand before the column list, each with its own trailing space: "unique
      // descending (A, B), inactive". Indices that serve keys are listed too, without their
      // purpose.
      std::string how = index.Unique ? "unique " : "";
      if (!index.Ascending) how += "descending ";
      out << "Index " << SqlObjectName(index.Name) << ": " << how << "(" << Columns(index) << ")"
          << (index.Active ? "" : ", inactive") << "\n";
    }
    for (int k = 0; k < table.ChildCount(OIDCheck); ++k) {
      // The static_cast checks nothing at run time: it rests on the OID asked for matching the
      // class, so the two must change together. The trigger loop below does the same.
      const auto& check = *static_cast<const TMetaCheck*>(table.Child(OIDCheck, k));
      out << "Check " << SqlObjectName(check.Name) << ": " << check.Constraint << "\n";
    }
    for (int k = 0; k < table.ChildCount(OIDTableTrigger); ++k) {
      const auto& trigger = *static_cast<const TMetaTrigger*>(table.Child(OIDTableTrigger, k));
      out << "Trigger " << SqlObjectName(trigger.Name) << ": " << TriggerText(trigger) << "\n";
    }
    return true;
  }
  // Reached only when no table has the name. View columns show the bare type, without a domain
  // name.
  for (int i = 0; i < tree.ViewCount(); ++i) {
    const TMetaView& view = *tree.View(i);
    if (view.Name != name) continue;
    out << "View " << SqlObjectName(view.Name) << "\n";
    TListing columns;
    columns.Columns = {{"Column", TValueKind::kText}, {"Type", TValueKind::kText}};
    for (int f = 0; f < view.FieldCount(); ++f)
      columns.Rows.push_back(
          {Text(SqlObjectName(view.Field(f)->Name)), Text(TypeOf(*view.Field(f)))});
    WriteListing(columns, format, shown, out);
    return true;
  }
  for (int i = 0; i < tree.ProcedureCount(); ++i) {
    const TMetaProcedure& procedure = *tree.Procedure(i);
    if (procedure.Name != name) continue;
    out << "Procedure " << SqlObjectName(procedure.Name) << "\n";
    TListing params;
    params.Columns = {{"Parameter", TValueKind::kText},
                      {"Direction", TValueKind::kText},
                      {"Type", TValueKind::kText}};
    for (int f = 0; f < procedure.InputFieldCount(); ++f)
      params.Rows.push_back({Text(SqlObjectName(procedure.InputField(f)->Name)), Text("in"),
                             Text(TypeOf(*procedure.InputField(f)))});
    for (int f = 0; f < procedure.OutputFieldCount(); ++f)
      params.Rows.push_back({Text(SqlObjectName(procedure.OutputField(f)->Name)), Text("out"),
                             Text(TypeOf(*procedure.OutputField(f)))});
    WriteListing(params, format, shown, out);
    return true;
  }
  return false;
}

// Names are in SQL form, ready to be put into a statement. Duplicates stay: a column ID in three
// tables is listed three times.
std::vector<std::string> CompletionNames(const TMetaDataBase& tree) {
  std::vector<std::string> names;
  for (int i = 0; i < tree.TableCount(); ++i) {
    const TMetaTable& t = *tree.Table(i);
    names.push_back(SqlObjectName(t.Name));
    for (int f = 0; f < t.FieldCount(); ++f) names.push_back(SqlObjectName(t.Field(f)->Name));
  }
  for (int i = 0; i < tree.ViewCount(); ++i) {
    names.push_back(SqlObjectName(tree.View(i)->Name));
    for (int f = 0; f < tree.View(i)->FieldCount(); ++f)
      names.push_back(SqlObjectName(tree.View(i)->Field(f)->Name));
  }
  for (int i = 0; i < tree.ProcedureCount(); ++i) {
    const TMetaProcedure& p = *tree.Procedure(i);
    names.push_back(SqlObjectName(p.Name));
    for (int f = 0; f < p.InputFieldCount(); ++f)
      names.push_back(SqlObjectName(p.InputField(f)->Name));
    for (int f = 0; f < p.OutputFieldCount(); ++f)
      names.push_back(SqlObjectName(p.OutputField(f)->Name));
  }
  return names;
}

}  // namespace quz::sql
