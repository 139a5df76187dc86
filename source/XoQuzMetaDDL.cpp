// DDL text of the metadata tree: each node's own statement, the statements
// of the children that belong with it, and the root's whole-database script.
// Lines break with a single carriage return. Texts are written as stored,
// except that an exception message has its quotes doubled inside the
// literal (a stored quote would otherwise end the literal early) and a name
// that is no plain upper-case identifier is written as a quoted identifier.
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "XoQuzMetaData.h"

namespace quz {

namespace {

constexpr std::string_view CR = "\r";
constexpr std::string_view CRCR = "\r\r";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Leading and trailing blanks and control characters removed.
std::string Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

// Text inside a single-quoted SQL literal: each quote doubled.
std::string QuotedLiteral(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  for (char c : text) {
    if (c == '\'') result += '\'';
    result += c;
  }
  result += '\'';
  return result;
}

// A name as the statement must spell it: a plain upper-case identifier as it
// stands, any other (lower case, blanks: only a dialect 3 database can hold
// one) in double quotes with quotes inside doubled. Written bare, the server
// would refuse it ("gen lower") or read another name (upper-cased).
std::string SqlName(std::string_view name) {
  bool plain = !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
  for (char c : name)
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The name of the table or view a trigger, check or key hangs under.
std::string OwnerName(const TMetaNode& node) {
  if (node.Owner() == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
  return SqlName(node.Owner()->Name);
}

// An expression as COMPUTED BY takes it: in parentheses. Firebird stores the
// expression with the parentheses it was written in ("(A * 2)"); one that
// is not enclosed whole ("(A) + (B)", or a bare "A * 2") gets a pair.
std::string Parenthesized(std::string_view stored) {
  const std::string text = Trim(stored);
  // Whether the first "(" closes at the last character (quotes skipped).
  bool enclosed = !text.empty() && text.front() == '(';
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; enclosed && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')' && --depth == 0 && i + 1 < text.size()) {
      enclosed = false;
    }
  }
  return enclosed && depth == 0 ? text : "(" + text + ")";
}

// The bounds of an array type: "[5]" for 1 .. 5, "[0:3, 2]" for two.
std::string DimensionsText(const std::vector<TMetaDimension>& dimensions) {
  std::string text = "[";
  for (size_t i = 0; i < dimensions.size(); ++i) {
    if (i > 0) text += ", ";
    if (dimensions[i].Lower != 1) text += std::to_string(dimensions[i].Lower) + ":";
    text += std::to_string(dimensions[i].Upper);
  }
  return text + "]";
}

// A server-made constraint name ("INTEG_12") is left out of the statement.
bool IsServerName(std::string_view name) { return StartsWith(name, "INTEG_"); }

}  // namespace

// ---------------------------------------------------------------- TMetaNode

void TMetaNode::WriteOwnDDL(TMetaStream&) const {}

void TMetaNode::WriteDDL(TMetaStream& stream) const { WriteOwnDDL(stream); }

void TMetaNode::WriteChildrenDDL(TMetaStream& stream, int listIndex,
                                 std::string_view separator) const {
  for (int i = 0, n = ChildCount(listIndex); i < n; ++i) {
    WriteText(stream, i == 0 ? CRCR : separator);
    Child(listIndex, i)->WriteDDL(stream);
  }
}

// ---------------------------------------------------------------- fields

std::string TMetaBaseField::TypeText() const {
  const std::string name = MetaFieldTypeName(FieldType);
  // An array's bounds follow the type and come before its character set.
  const std::string bounds = Dimensions.empty() ? std::string() : DimensionsText(Dimensions);
  switch (FieldType) {
    case mftNumeric:
      return Format("%s(%d,%d)", name.c_str(), Precision, Scale) + bounds;
    case mftChar:
    case mftVarchar:
    case mftCstring: {
      std::string text = Format("%s(%d)", name.c_str(), CharacterLength()) + bounds;
      if (!CharSet.empty()) text += " CHARACTER SET " + CharSet;
      return text;
    }
    case mftBlob: {
      std::string text =
          Format("%s SUB_TYPE %d SEGMENT SIZE %d", name.c_str(), SubType, SegmentLength);
      // A text blob keeps its character set; without it the server gives the
      // database's default.
      if (SubType == 1 && !CharSet.empty()) text += " CHARACTER SET " + CharSet;
      return text;
    }
    default:
      // The server knows the 64-bit integer as BIGINT only; "INT64" stays
      // the type's display name (ShortTypeText).
      return (FieldType == mftInt64 ? std::string("BIGINT") : name) + bounds;
  }
}

void TMetaBaseField::WriteOwnDDL(TMetaStream& stream) const { WriteText(stream, TypeText()); }

void TMetaField::WriteDDL(TMetaStream& stream) const {
  WriteText(stream, SqlName(Name));
  WriteText(stream, " ");
  WriteOwnDDL(stream);
}

void TMetaTableField::WriteOwnDDL(TMetaStream& stream) const {
  // A computed column has its expression instead of a type: the server
  // derives the type from it again, as it did for the original.
  if (!ComputedSource.empty()) {
    WriteText(stream, "COMPUTED BY ");
    WriteText(stream, Parenthesized(ComputedSource));
    return;
  }
  if (DomainIndex < 0)
    TMetaBaseField::WriteOwnDDL(stream);
  else
    WriteText(stream, SqlName(Domain()->Name));
  if (!DefaultValue.empty()) {
    WriteText(stream, " DEFAULT ");
    WriteText(stream, DefaultValue);
  }
  if (NotNull) WriteText(stream, " NOT NULL");
}

void TMetaDomain::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE DOMAIN %s AS ", SqlName(Name).c_str()));
  TMetaTableField::WriteOwnDDL(stream);
  if (!Check.empty()) {
    WriteText(stream, " ");
    WriteText(stream, Trim(Check));
  }
  WriteText(stream, ";");
}

void TMetaDomain::WriteDDL(TMetaStream& stream) const { WriteOwnDDL(stream); }

void TMetaUDFField::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, FieldType == mftBlob ? std::string("BLOB") : TypeText());
  switch (Mechanism) {
    case -1:
      WriteText(stream, " FREE_IT");
      break;
    case 0:
      WriteText(stream, " BY VALUE");
      break;
    case 2:
      WriteText(stream, " BY DESCRIPTOR");
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------- objects

void TMetaGenerator::WriteOwnDDL(TMetaStream& stream) const {
  const std::string name = SqlName(Name);
  WriteText(stream, Format("CREATE GENERATOR %s;%sSET GENERATOR %s TO %lld;", name.c_str(), "\r",
                           name.c_str(), static_cast<long long>(Value)));
}

void TMetaException::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE EXCEPTION %s %s;", SqlName(Name).c_str(),
                           QuotedLiteral(Message).c_str()));
}

void TMetaRole::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE ROLE %s /* By user %s */", SqlName(Name).c_str(),
                           Trim(OwnerName).c_str()));
}

void TMetaCheck::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("ALTER TABLE %s ADD %s;", OwnerName(*this).c_str(), Constraint.c_str()));
}

void TMetaTable::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE TABLE %s (", SqlName(Name).c_str()));
  for (int i = 0, n = FieldCount(); i < n; ++i) {
    WriteText(stream, CR);
    WriteText(stream, "   ");
    Field(i)->WriteDDL(stream);
    if (i < n - 1) WriteText(stream, ",");
  }
  WriteText(stream, CR);
  WriteText(stream, ");");
}

void TMetaTable::WriteDDL(TMetaStream& stream) const {
  WriteOwnDDL(stream);
  for (int list : {OIDPrimary, OIDUnique, OIDIndex, OIDForeign, OIDCheck})
    WriteChildrenDDL(stream, list, CR);
  WriteChildrenDDL(stream, OIDTableTrigger, CRCR);
}

void TMetaView::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE VIEW %s (", SqlName(Name).c_str()));
  for (int i = 0, n = FieldCount(); i < n; ++i) {
    WriteText(stream, CR);
    WriteText(stream, "   ");
    WriteText(stream, SqlName(Field(i)->Name));
    if (i < n - 1) WriteText(stream, ",");
  }
  WriteText(stream, CR);
  WriteText(stream, ")");
  WriteText(stream, CR);
  WriteText(stream, "AS");
  WriteText(stream, CR);
  WriteText(stream, Source);
  WriteText(stream, ";");
}

void TMetaView::WriteDDL(TMetaStream& stream) const {
  WriteOwnDDL(stream);
  WriteChildrenDDL(stream, OIDViewTrigers, CRCR);
}

// ------------------------------------------------------------- procedures

namespace {

template <typename Proc, typename Get>
void WriteParameterList(TMetaStream& stream, const Proc& proc, int count, Get get) {
  for (int i = 0; i < count; ++i) {
    WriteText(stream, CR);
    WriteText(stream, "   ");
    (proc.*get)(i)->WriteDDL(stream);
    if (i < count - 1) WriteText(stream, ",");
  }
  WriteText(stream, ")");
}

// CR "AS" and the stored body. Older servers store the body with the line
// break that followed AS; Firebird 3 stores it from its first word on, and
// "AS" glued to that word ("ASBEGIN") is no statement at all, so a break
// goes between them then.
void WriteBody(TMetaStream& stream, const std::string& source) {
  WriteText(stream, CR);
  WriteText(stream, "AS");
  if (!source.empty() && static_cast<unsigned char>(source.front()) > ' ') WriteText(stream, CR);
  WriteText(stream, source);
  WriteText(stream, ";");
}

}  // namespace

void TMetaProcedure::WriteHeaderDDL(TMetaStream& stream, std::string_view verb) const {
  WriteText(stream, Format("%s PROCEDURE %s", std::string(verb).c_str(), SqlName(Name).c_str()));
  if (InputFieldCount() > 0) {
    WriteText(stream, " (");
    WriteParameterList(stream, *this, InputFieldCount(), &TMetaProcedure::InputField);
  }
  if (OutputFieldCount() > 0) {
    WriteText(stream, CR);
    WriteText(stream, "RETURNS (");
    WriteParameterList(stream, *this, OutputFieldCount(), &TMetaProcedure::OutputField);
  }
}

void TMetaProcedure::WriteOwnDDL(TMetaStream& stream) const {
  WriteHeaderDDL(stream, "CREATE");
  WriteBody(stream, Source);
}

void TMetaProcedure::WriteStubDDL(TMetaStream& stream) const {
  WriteHeaderDDL(stream, "CREATE");
  WriteText(stream, "\rAS\rBEGIN\r  EXIT;\rEND;");
}

void TMetaProcedure::WriteAlterDDL(TMetaStream& stream) const {
  WriteHeaderDDL(stream, "ALTER");
  WriteBody(stream, Source);
}

// --------------------------------------------------------- keys and indices

std::string TMetaConstraint::FieldNames() const {
  std::string names;
  for (int i = 0, n = FieldCount(); i < n; ++i) {
    if (i > 0) names += ", ";
    names += SqlName(Field(i)->Name);
  }
  return names;
}

void TMetaPrimary::WriteOwnDDL(TMetaStream& stream) const {
  const std::string table = SqlName(OwnerTable()->Name);
  if (IsServerName(Name))
    WriteText(stream, Format("ALTER TABLE %s ADD PRIMARY KEY (", table.c_str()));
  else
    WriteText(stream, Format("ALTER TABLE %s ADD CONSTRAINT %s PRIMARY KEY (", table.c_str(),
                             SqlName(Name).c_str()));
  WriteText(stream, FieldNames());
  WriteText(stream, ");");
}

void TMetaUnique::WriteDDL(TMetaStream& stream) const {
  WriteText(stream, Format("ALTER TABLE %s ADD UNIQUE (", SqlName(OwnerTable()->Name).c_str()));
  WriteText(stream, FieldNames());
  WriteText(stream, ");");
}

void TMetaForeign::WriteOwnDDL(TMetaStream& stream) const {
  const std::string table = SqlName(OwnerTable()->Name);
  if (IsServerName(Name))
    WriteText(stream, Format("ALTER TABLE %s ADD FOREIGN KEY (", table.c_str()));
  else
    WriteText(stream, Format("ALTER TABLE %s ADD CONSTRAINT %s FOREIGN KEY (", table.c_str(),
                             SqlName(Name).c_str()));
  WriteText(stream, FieldNames());
  WriteText(stream, Format(") REFERENCES %s (", SqlName(ForTable()->Name).c_str()));
  for (int i = 0, n = ForFieldCount(); i < n; ++i) {
    if (i > 0) WriteText(stream, ", ");
    WriteText(stream, SqlName(ForField(i)->Name));
  }
  WriteText(stream, ")");
  static const char* const kOnDelete[] = {"", " ON DELETE CASCADE", " ON DELETE SET NULL",
                                          " ON DELETE SET DEFAULT"};
  static const char* const kOnUpdate[] = {"", " ON UPDATE CASCADE", " ON UPDATE SET NULL",
                                          " ON UPDATE SET DEFAULT"};
  if (DeleteRule <= frSetDefault) WriteText(stream, kOnDelete[DeleteRule]);
  if (UpdateRule <= frSetDefault) WriteText(stream, kOnUpdate[UpdateRule]);
  WriteText(stream, ";");
}

void TMetaIndex::WriteOwnDDL(TMetaStream& stream) const {
  if (Expression.empty() && FieldCount() == 0) {
    // An index on an expression restored from a stream, which holds neither
    // its expression nor its name: "ON T ()" would stop the script.
    WriteText(stream, Format("/* An index on an expression of %s is left out: its expression is "
                             "not held. */",
                             SqlName(OwnerTable()->Name).c_str()));
    return;
  }
  WriteText(stream, "CREATE");
  if (Unique) WriteText(stream, " UNIQUE");
  if (!Ascending) WriteText(stream, " DESCENDING");
  WriteText(stream,
            Format(" INDEX %s ON %s ", SqlName(Name).c_str(), SqlName(OwnerTable()->Name).c_str()));
  if (!Expression.empty()) {
    WriteText(stream, "COMPUTED BY ");
    WriteText(stream, Parenthesized(Expression));
  } else {
    WriteText(stream, "(");
    WriteText(stream, FieldNames());
    WriteText(stream, ")");
  }
  WriteText(stream, ";");
  if (!Active) WriteText(stream, Format("%sALTER INDEX %s INACTIVE;", "\r", SqlName(Name).c_str()));
}

// ---------------------------------------------------------------- triggers

void TMetaTrigger::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("CREATE TRIGGER %s FOR %s%s", SqlName(Name).c_str(),
                           OwnerName(*this).c_str(), "\r"));
  // The server's default is ACTIVE: an inactive trigger must say so.
  WriteText(stream, Active ? "ACTIVE " : "INACTIVE ");
  WriteText(stream, Prefix == trBefore ? "BEFORE" : "AFTER");
  WriteText(stream, " ");
  bool first = true;
  for (auto [event, text] : {std::pair{trInsert, "INSERT"}, std::pair{trUpdate, "UPDATE"},
                             std::pair{trDelete, "DELETE"}}) {
    if (!Suffix.Contains(event)) continue;
    if (!first) WriteText(stream, " OR ");
    WriteText(stream, text);
    first = false;
  }
  WriteText(stream, Format(" POSITION %d%s%s;", Position, "\r", Source.c_str()));
}

// ------------------------------------------------------ external functions

void TMetaUDF::WriteOwnDDL(TMetaStream& stream) const {
  WriteText(stream, Format("DECLARE EXTERNAL FUNCTION %s", SqlName(Name).c_str()));
  int written = 0;
  auto writeArgument = [&](const TMetaUDFField& argument) {
    if (written++ > 0) WriteText(stream, ",");
    WriteText(stream, CR);
    WriteText(stream, "  ");
    argument.WriteOwnDDL(stream);
  };
  if (ReturnArgument != 0) {
    for (int i = 0, n = FieldCount(); i < n; ++i) writeArgument(*Field(i));
    WriteText(stream, Format("%s  RETURNS PARAMETER %d", "\r", ReturnArgument));
  } else {
    // The returned value is an argument of its own, at position 0.
    for (int i = 0, n = FieldCount(); i < n; ++i)
      if (Field(i)->Position != ReturnArgument) writeArgument(*Field(i));
    for (int i = 0, n = FieldCount(); i < n; ++i) {
      if (Field(i)->Position == ReturnArgument) {
        WriteText(stream, CR);
        WriteText(stream, "  RETURNS ");
        Field(i)->WriteOwnDDL(stream);
        break;
      }
    }
  }
  WriteText(stream,
            Format("%s  ENTRY_POINT '%s' MODULE_NAME '%s';", "\r", Entry.c_str(), Module.c_str()));
}

// ------------------------------------------------------ whole database

void TMetaDataBase::WriteDDL(TMetaStream& stream) const {
  // Objects without dependencies first; procedures as empty shells so that
  // anything may call them, with their bodies at the very end.
  struct Section {
    const char* Title;
    int List;
    std::string_view Separator;
  };
  static constexpr Section kObjects[] = {
      {"ROLES", OIDRole, CRCR},        {"FUNCTIONS", OIDUDF, CRCR},
      {"DOMAINS", OIDDomain, CR},      {"GENERATORS", OIDGenerator, CRCR},
      {"EXEPTIONS", OIDException, CR}, {"PROCEDURES", OIDProcedure, CRCR},
      {"TABLES", OIDTable, CRCR},      {"VIEWS", OIDView, CRCR},
  };
  for (const Section& section : kObjects) {
    const int count = ChildCount(section.List);
    if (count == 0) continue;
    WriteText(stream, CRCR);
    WriteText(stream, Format("/* %s */", section.Title));
    for (int i = 0; i < count; ++i) {
      WriteText(stream, i == 0 ? CRCR : section.Separator);
      const TMetaNode* node = Child(section.List, i);
      if (section.List == OIDProcedure)
        Procedure(i)->WriteStubDDL(stream);
      else
        node->WriteOwnDDL(stream);
    }
  }

  struct Dependents {
    const char* Title;
    int Owners;
    int List;
    std::string_view Separator;
  };
  static constexpr Dependents kDependents[] = {
      {"UNIQUE", OIDTable, OIDUnique, CR},
      {"PRIMARY", OIDTable, OIDPrimary, CR},
      {"FOREIGN", OIDTable, OIDForeign, CR},
      {"INDICES", OIDTable, OIDIndex, CR},
      {"CHECKS", OIDTable, OIDCheck, CRCR},
      {"TRIGGERS", OIDTable, OIDTableTrigger, CRCR},
      {"TRIGGERS (Views)", OIDView, OIDViewTrigers, CRCR},
  };
  for (const Dependents& section : kDependents) {
    const int owners = ChildCount(section.Owners);
    if (owners == 0) continue;
    WriteText(stream, CRCR);
    WriteText(stream, Format("/* %s */", section.Title));
    WriteText(stream, CR);
    for (int o = 0; o < owners; ++o) {
      const TMetaNode* owner = Child(section.Owners, o);
      for (int i = 0, n = owner->ChildCount(section.List); i < n; ++i) {
        WriteText(stream, section.Separator);
        owner->Child(section.List, i)->WriteDDL(stream);
      }
    }
  }

  if (ProcedureCount() > 0) {
    WriteText(stream, CRCR);
    WriteText(stream, "/* PROCEDURES */");
    for (int i = 0, n = ProcedureCount(); i < n; ++i) {
      WriteText(stream, CRCR);
      Procedure(i)->WriteAlterDDL(stream);
    }
  }
}

}  // namespace quz
