// A small but complete metadata tree as the loader would fill it from an
// order-entry database (every node class, every field type group, keys that
// reference other tables), and a text dump of every attribute of a tree, used
// by the stream, DDL and fuzz-corpus code to compare trees.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "XoQuzMetaData.h"

namespace quz::sample {

// The constructor's owner and list arguments attach the column to the table, so the returned
// pointer is for further settings only and must not be deleted. Columns are numbered from 0 in the
// order of these calls, and keys refer to them by that number.
inline TMetaTableField* AddColumn(TMetaTable& table, const char* name, TMetaFieldType type,
                                  int16_t length, bool notNull = false) {
  auto field = new TMetaTableField(&table, OIDTableField);
  field->Name = name;
  field->FieldType = type;
  field->Length = length;
  field->NotNull = notNull;
  field->BytesPerCharacter = 1;
  return field;
}

// Length counts bytes, not characters: 40 characters at 3 bytes each give 120. The product is cast
// to 16 bits, so it has to stay at or below 32767. A length set earlier is overwritten, which is
// why callers can pass 0 to AddColumn first.
inline void CharType(TMetaBaseField& field, TMetaFieldType type, int16_t chars, const char* charSet,
                     int16_t bytesPerChar) {
  field.FieldType = type;
  field.Length = static_cast<int16_t>(chars * bytesPerChar);
  field.CharSet = charSet;
  field.BytesPerCharacter = bytesPerChar;
}

// Columns are zero-based positions in the table's column list, in key order. They are stored
// unchecked, and the damaged-stream tests rely on that to build keys that point past the last
// column or below zero. The table owns the key.
template <typename Key>
Key* AddKey(TMetaTable& table, int list, const char* name, std::initializer_list<int32_t> columns) {
  auto key = new Key(&table, list);
  key->Name = name;
  key->FieldIndexes = columns;
  return key;
}

// Nodes refer to one another by position, and the stream tests address them by number too, such as
// Table(1) for CUSTOMER, so the order of creation is part of the data. The caller owns the root,
// and the root owns what is beneath it.
inline std::unique_ptr<TMetaDataBase> OrderDatabase() {
  auto db = std::make_unique<TMetaDataBase>();
  db->Name = "/data/orders.fdb";

  // D_NAME becomes domain 0 and D_MONEY domain 1, the numbers that CUSTOMER's NAME and BALANCE
  // columns carry in DomainIndex.
  auto name = new TMetaDomain(db.get(), OIDDomain);
  name->Name = "D_NAME";
  CharType(*name, mftVarchar, 40, "UNICODE_FSS", 3);
  name->NotNull = true;
  auto money = new TMetaDomain(db.get(), OIDDomain);
  money->Name = "D_MONEY";
  money->FieldType = mftNumeric;
  money->Length = 8;
  money->Precision = 15;
  money->Scale = 2;
  money->BytesPerCharacter = 1;
  money->DefaultValue = "0";

  // COUNTRY has to be the first table, because the foreign key of CUSTOMER names it as table 0 and
  // its key column as column 0.
  auto country = new TMetaTable(db.get(), OIDTable);
  country->Name = "COUNTRY";
  CharType(*AddColumn(*country, "COUNTRY", mftVarchar, 0, true), mftVarchar, 15, "NONE", 1);
  CharType(*AddColumn(*country, "CURRENCY", mftVarchar, 0), mftVarchar, 10, "NONE", 1);
  AddKey<TMetaPrimary>(*country, OIDPrimary, "INTEG_2", {0});

  auto customer = new TMetaTable(db.get(), OIDTable);
  customer->Name = "CUSTOMER";
  AddColumn(*customer, "CUST_NO", mftInteger, 4, true);
  AddColumn(*customer, "NAME", mftVarchar, 120)->DomainIndex = 0;
  CharType(*AddColumn(*customer, "COUNTRY", mftVarchar, 0), mftVarchar, 15, "NONE", 1);
  AddColumn(*customer, "BALANCE", mftNumeric, 8)->DomainIndex = 1;
  auto notes = AddColumn(*customer, "NOTES", mftBlob, 8);
  notes->SubType = 1;
  notes->SegmentLength = 80;
  AddColumn(*customer, "SINCE", mftTimestamp, 8)->DefaultValue = "'NOW'";
  AddColumn(*customer, "RATING", mftDoublePrecision, 8);
  // ACTIVE comes last, so the positions used by the keys below, at most 6 for RATING, are the same
  // whether or not the build has a boolean type.
  if constexpr (kHasBoolean) AddColumn(*customer, "ACTIVE", mftBoolean, 1);
  AddKey<TMetaPrimary>(*customer, OIDPrimary, "PK_CUSTOMER", {0});
  // Column 2 is CUSTOMER.COUNTRY, which refers to column 0 of table 0, COUNTRY.COUNTRY. The two
  // rules differ, so a reader that swapped them would give a different dump.
  auto fk = AddKey<TMetaForeign>(*customer, OIDForeign, "FK_CUST_COUNTRY", {2});
  fk->ForTableIndex = 0;
  fk->ForFieldIndexes = {0};
  fk->DeleteRule = frSetNull;
  fk->UpdateRule = frCascade;
  AddKey<TMetaUnique>(*customer, OIDUnique, "INTEG_9", {1, 2});
  auto since = AddKey<TMetaIndex>(*customer, OIDIndex, "IX_SINCE", {5});
  since->Ascending = false;
  since->Active = false;
  auto rating = AddKey<TMetaIndex>(*customer, OIDIndex, "IX_RATING", {6, 0});
  rating->Unique = true;
  rating->Active = true;
  rating->Ascending = true;
  auto check = new TMetaCheck(customer, OIDCheck);
  check->Name = "INTEG_12";
  check->Constraint = "CHECK (BALANCE >= 0)";
  auto trigger = new TMetaTrigger(customer, OIDTableTrigger);
  trigger->Name = "SET_CUST_NO";
  trigger->Prefix = trBefore;
  trigger->Suffix = {trInsert};
  trigger->Position = 0;
  trigger->Active = true;
  // Lines are separated by a bare carriage return. Dump prints the source as it stands, so a
  // conversion of line ends on the way through the stream would count as a difference.
  trigger->Source =
      "AS\rBEGIN\r  IF (NEW.CUST_NO IS NULL) THEN NEW.CUST_NO = GEN_ID(CUST_NO_GEN, 1);\rEND";
  auto audit = new TMetaTrigger(customer, OIDTableTrigger);
  audit->Name = "AUDIT_CUSTOMER";
  audit->Prefix = trAfter;
  audit->Suffix = {trUpdate, trDelete};
  audit->Position = 5;
  audit->Active = false;
  audit->Source = "AS\rBEGIN\r  EXIT;\rEND";

  auto view = new TMetaView(db.get(), OIDView);
  view->Name = "V_CUSTOMER";
  view->Source = "SELECT CUST_NO, NAME FROM CUSTOMER";
  for (const char* column : {"CUST_NO", "NAME"}) {
    auto field = new TMetaField(view, OIDViewFields);
    field->Name = column;
    field->FieldType = mftInteger;
    field->Length = 4;
    field->BytesPerCharacter = 1;
  }
  // The loop made both columns INTEGER; column 1, NAME, now becomes 40 characters of 3 bytes,
  // which replaces its length of 4 with 120.
  CharType(*view->Field(1), mftVarchar, 40, "UNICODE_FSS", 3);
  auto viewTrigger = new TMetaTrigger(view, OIDViewTrigers);
  viewTrigger->Name = "V_CUSTOMER_BI";
  viewTrigger->Prefix = trBefore;
  viewTrigger->Suffix = {trInsert, trUpdate};
  viewTrigger->Position = 1;
  viewTrigger->Active = true;
  viewTrigger->Source = "AS\rBEGIN\r  EXIT;\rEND";

  auto proc = new TMetaProcedure(db.get(), OIDProcedure);
  proc->Name = "CUSTOMER_NAME";
  proc->Source =
      "\rBEGIN\r  SELECT NAME FROM CUSTOMER WHERE CUST_NO = :CUST_NO INTO :NAME;\r  SUSPEND;\rEND";
  auto in = new TMetaProcInField(proc, OIDProcFieldIn);
  in->Name = "CUST_NO";
  in->FieldType = mftInteger;
  in->Length = 4;
  in->BytesPerCharacter = 1;
  auto out = new TMetaProcOutField(proc, OIDProcFieldOut);
  out->Name = "NAME";
  CharType(*out, mftVarchar, 40, "UNICODE_FSS", 3);
  auto plain = new TMetaProcedure(db.get(), OIDProcedure);
  plain->Name = "TOUCH";
  plain->Source = "\rBEGIN\r  EXIT;\rEND";

  auto generator = new TMetaGenerator(db.get(), OIDGenerator);
  generator->Name = "CUST_NO_GEN";
  generator->Value = 1015;
  auto error = new TMetaException(db.get(), OIDException);
  error->Name = "E_BALANCE";
  error->Message = "Balance can't go below zero";
  error->Number = 1;

  auto udf = new TMetaUDF(db.get(), OIDUDF);
  udf->Name = "STRLEN";
  udf->Module = "ib_udf";
  udf->Entry = "IB_UDF_strlen";
  udf->ReturnArgument = 0;
  auto result = new TMetaUDFField(udf, OIDUDFField);
  result->Name = "Field 0";
  result->FieldType = mftInteger;
  result->Length = 4;
  result->Position = 0;
  result->Mechanism = 0;
  auto text = new TMetaUDFField(udf, OIDUDFField);
  text->Name = "Field 1";
  CharType(*text, mftCstring, 32767, "NONE", 1);
  text->Position = 1;
  text->Mechanism = 1;

  auto role = new TMetaRole(db.get(), OIDRole);
  role->Name = "CLERK";
  // The trailing blanks belong to the value: Dump prints them, so a save or restore that trimmed
  // the name would make the trees differ.
  role->OwnerName = "SYSDBA                         ";
  return db;
}

// Every attribute of every node, one line per node, indented by depth.
inline void Dump(const TMetaNode& node, std::ostringstream& out, int depth = 0) {
  // The casts below are independent tests, not alternatives: a table column is also a
  // TMetaBaseField and gets both groups on its line. Enum values and the trigger's event set are
  // printed as numbers. The root's loading options are not printed, so a test that cares about
  // them has to check them itself.
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << node.ClassName() << " '" << node.Name
      << "'";
  if (auto f = dynamic_cast<const TMetaBaseField*>(&node))
    out << " type=" << int(f->FieldType) << " scale=" << f->Scale << " len=" << f->Length
        << " prec=" << f->Precision << " cs=" << f->CharSet << " seg=" << f->SegmentLength
        << " sub=" << f->SubType << " bpc=" << f->BytesPerCharacter;
  if (auto f = dynamic_cast<const TMetaTableField*>(&node))
    out << " default=" << f->DefaultValue << " notnull=" << f->NotNull
        << " domain=" << f->DomainIndex;
  if (auto f = dynamic_cast<const TMetaUDFField*>(&node))
    out << " pos=" << f->Position << " mech=" << f->Mechanism;
  if (auto c = dynamic_cast<const TMetaConstraint*>(&node)) {
    out << " fields=";
    for (int32_t i : c->FieldIndexes) out << i << ",";
  }
  if (auto c = dynamic_cast<const TMetaForeign*>(&node)) {
    out << " fortable=" << c->ForTableIndex << " del=" << int(c->DeleteRule)
        << " upd=" << int(c->UpdateRule) << " forfields=";
    for (int32_t i : c->ForFieldIndexes) out << i << ",";
  }
  if (auto c = dynamic_cast<const TMetaIndex*>(&node))
    out << " unique=" << c->Unique << " active=" << c->Active << " asc=" << c->Ascending;
  if (auto c = dynamic_cast<const TMetaCheck*>(&node)) out << " check=" << c->Constraint;
  if (auto t = dynamic_cast<const TMetaTrigger*>(&node))
    out << " prefix=" << int(t->Prefix) << " suffix=" << int(t->Suffix.Bits())
        << " pos=" << t->Position << " active=" << t->Active << " source=" << t->Source;
  if (auto v = dynamic_cast<const TMetaView*>(&node)) out << " source=" << v->Source;
  if (auto p = dynamic_cast<const TMetaProcedure*>(&node)) out << " source=" << p->Source;
  if (auto e = dynamic_cast<const TMetaException*>(&node))
    out << " message=" << e->Message << " number=" << e->Number;
  if (auto u = dynamic_cast<const TMetaUDF*>(&node))
    out << " module=" << u->Module << " entry=" << u->Entry << " return=" << u->ReturnArgument;
  if (auto r = dynamic_cast<const TMetaRole*>(&node)) out << " owner=" << r->OwnerName;
  if (auto g = dynamic_cast<const TMetaGenerator*>(&node)) out << " value=" << g->Value;
  out << "\n";
  for (int list = 0; list < node.ChildListCount(); ++list) {
    out << std::string(static_cast<size_t>(depth) * 2 + 1, ' ') << "list " << list << "\n";
    for (int i = 0; i < node.ChildCount(list); ++i) Dump(*node.Child(list, i), out, depth + 1);
  }
}

inline std::string Dump(const TMetaNode& node) {
  std::ostringstream out;
  Dump(node, out);
  return out.str();
}

// Works for a single node as well as for a whole tree, and lets the stream's exceptions through to
// the caller.
inline std::string Save(const TMetaNode& node) {
  TMetaMemoryStream stream;
  node.WriteToStream(stream);
  return stream.Bytes();
}

}  // namespace quz::sample
