// The metadata byte stream: record layouts byte for byte, save / restore /
// save round trips, what the format does not keep, and the errors a truncated
// or damaged stream gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "MetaSample.h"
#include "XoQuzMetaData.h"

namespace quz {
namespace {

using sample::Dump;
using sample::Save;

// Little-endian items, to spell expected bytes.
std::string I8(int v) { return std::string(1, static_cast<char>(v)); }
// Low byte first, and masking keeps the two's complement of a negative: 80 gives 50 00 in hex and
// -1 gives FF FF.
std::string I16(int v) { return I8(v & 0xFF) + I8((v >> 8) & 0xFF); }
std::string I32(int64_t v) {
  return I16(static_cast<int>(v & 0xFFFF)) + I16(static_cast<int>((v >> 16) & 0xFFFF));
}
// A string is its byte count in four bytes and then the bytes, with no terminator: Str("D") takes
// 5 bytes, which the offsets in the damage tests build on.
std::string Str(const std::string& s) { return I32(static_cast<int64_t>(s.size())) + s; }

std::unique_ptr<TMetaDataBase> Restore(const std::string& bytes) {
  TMetaBufferStream stream(bytes);
  return std::unique_ptr<TMetaDataBase>(TMetaDataBase::RestoreFromStream(nullptr, -1, stream));
}

TEST(MetaStream, EmptyRootIsItsNameAndEightZeroCounts) {
  TMetaDataBase db;
  db.Name = "x.fdb";
  std::string expected = Str("x.fdb");
  for (int i = 0; i < 8; ++i) expected += I32(0);
  EXPECT_EQ(Save(db), expected);
}

// Each record laid out as the format gives it (the round trip alone would
// not notice a writer and reader that agree on a wrong layout).
TEST(MetaStream, RecordsAreLaidOutItemByItem) {
  struct Case {
    const char* What;
    std::function<std::unique_ptr<TMetaNode>()> Make;
    std::string Expected;
  };
  const Case cases[] = {
      {"generator",
       [] {
         auto g = std::make_unique<TMetaGenerator>();
         g->Name = "G";
         g->Value = -2;
         return g;
       },
       Str("G") + I32(-2)},
      {"numeric field",
       [] {
         auto f = std::make_unique<TMetaField>();
         f->Name = "N";
         f->FieldType = mftNumeric;
         f->Scale = 2;
         f->Precision = 15;
         f->Length = 8;  // not stored for a numeric
         return f;
       },
       Str("N") + I32(1) + I16(2) + I16(15)},
      {"character table field",
       [] {
         // The character items (length, set, bytes per character) come straight after the type,
         // and only then the column's own default, null flag and domain position. There is no
         // domain 3 here: a record read on its own does not have its positions checked against a
         // list.
         auto f = std::make_unique<TMetaTableField>();
         f->Name = "C";
         f->FieldType = mftVarchar;
         f->Length = 80;
         f->CharSet = "UTF8";
         f->BytesPerCharacter = 4;
         f->DefaultValue = "'x'";
         f->NotNull = true;
         f->DomainIndex = 3;
         return f;
       },
       Str("C") + I32(3) + I16(80) + Str("UTF8") + I16(4) + Str("'x'") + I8(1) + I32(3)},
      {"blob argument",
       [] {
         auto f = std::make_unique<TMetaUDFField>();
         f->Name = "Field 2";
         f->FieldType = mftBlob;
         f->SegmentLength = 80;
         f->SubType = 1;
         f->Position = 2;
         f->Mechanism = -1;
         return f;
       },
       Str("Field 2") + I32(11) + I16(80) + I16(1) + I16(2) + I16(-1)},
      {"plain field stores type only",
       [] {
         // An INTEGER has no items of its own after the type, so Length and BytesPerCharacter are
         // set here only to show that they leave no trace.
         auto f = std::make_unique<TMetaProcInField>();
         f->Name = "I";
         f->FieldType = mftInteger;
         f->Length = 4;
         f->BytesPerCharacter = 1;
         return f;
       },
       Str("I") + I32(6)},
      {"trigger",
       [] {
         // The event set is one byte with a bit for each event, and insert with delete gives 5.
         auto t = std::make_unique<TMetaTrigger>();
         t->Name = "T";
         t->Prefix = trAfter;
         t->Suffix = {trInsert, trDelete};
         t->Position = 3;
         t->Active = true;
         t->Source = "AS";
         return t;
       },
       Str("T") + I8(1) + I8(5) + I16(3) + I8(1) + Str("AS")},
      {"index",
       [] {
         // The column count precedes the name and the positions follow it, so the first I32(2) is
         // the count and the second is column 2. The flags come in the order Unique, Active,
         // Ascending.
         auto k = std::make_unique<TMetaIndex>();
         k->Name = "IX";
         k->FieldIndexes = {2, 0};
         k->Unique = true;
         k->Active = false;
         k->Ascending = true;
         return k;
       },
       I32(2) + Str("IX") + I32(2) + I32(0) + I8(1) + I8(0) + I8(1)},
      {"column-less key keeps no name",
       [] {
         auto k = std::make_unique<TMetaPrimary>();
         k->Name = "PK";
         return k;
       },
       I32(0)},
      {"foreign key",
       [] {
         auto k = std::make_unique<TMetaForeign>();
         k->Name = "FK";
         k->FieldIndexes = {1};
         k->ForTableIndex = 4;
         k->DeleteRule = frCascade;
         k->UpdateRule = frSetDefault;
         k->ForFieldIndexes = {0};
         return k;
       },
       I32(1) + Str("FK") + I32(1) + I32(4) + I8(1) + I8(3) + I32(1) + I32(0)},
      {"external function with its argument list",
       [] {
         // The argument belongs to the function, so the plain new is freed with it. Its record
         // follows the list's count of 1: name, type 5, position 1 and a mechanism left at 0.
         auto u = std::make_unique<TMetaUDF>();
         u->Name = "F";
         u->Module = "m ";
         u->Entry = "e";
         u->ReturnArgument = 1;
         auto a = new TMetaUDFField(u.get(), OIDUDFField);
         a->Name = "Field 1";
         a->FieldType = mftSmallint;
         a->Position = 1;
         return u;
       },
       Str("F") + Str("m ") + Str("e") + I16(1) + I32(1) + Str("Field 1") + I32(5) + I16(1) +
           I16(0)},
      {"view",
       [] {
         auto v = std::make_unique<TMetaView>();
         v->Name = "V";
         v->Source = "SELECT 1 FROM RDB$DATABASE";
         return v;
       },
       Str("V") + Str("SELECT 1 FROM RDB$DATABASE") + I32(0) + I32(0)},
      {"exception",
       [] {
         auto e = std::make_unique<TMetaException>();
         e->Name = "E";
         e->Message = "no";
         e->Number = 7;
         return e;
       },
       Str("E") + Str("no") + I32(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto node = c.Make();
    const std::string bytes = Save(*node);
    EXPECT_EQ(bytes, c.Expected);
    // And the class's own reader takes exactly those bytes back.
    TMetaBufferStream stream(bytes);
    // ClassType picks the reader of the node's real class, so one loop serves all the records. The
    // position check catches a reader that stops short or runs on; the second save catches values
    // that were read but not kept.
    std::unique_ptr<TMetaNode> again(node->ClassType().RestoreFromStream(nullptr, -1, stream));
    EXPECT_EQ(stream.Position(), bytes.size());
    EXPECT_EQ(Save(*again), bytes);
  }
}

TEST(MetaStream, RestoredTreeSavesToTheSameBytes) {
  auto db = sample::OrderDatabase();
  const std::string bytes = Save(*db);
  auto restored = Restore(bytes);
  EXPECT_EQ(Save(*restored), bytes);
  // The same address on both sides shows that the stored table and column positions lead to nodes
  // of the restored tree itself.
  EXPECT_EQ(restored->Table(1)->Foreign(0)->ForField(0), restored->Table(0)->Field(0));
}

// What the format keeps nothing of, applied to an in-memory tree.
void ForgetUnstored(TMetaNode& node) {
  // The values assigned here have to be those of a restored node, zero and empty, because the
  // dumps are compared as text. D_MONEY, a numeric, keeps precision 15 and scale 2 but loses its
  // length of 8. The tree is changed in place and can't serve as the original afterwards.
  if (auto f = dynamic_cast<TMetaBaseField*>(&node)) {
    const bool numeric = f->FieldType == mftNumeric;
    const bool character =
        f->FieldType == mftChar || f->FieldType == mftVarchar || f->FieldType == mftCstring;
    if (!numeric) f->Scale = 0, f->Precision = 0;
    if (!character) f->Length = 0, f->CharSet.clear(), f->BytesPerCharacter = 0;
    if (f->FieldType != mftBlob) f->SegmentLength = 0, f->SubType = 0;
  }
  // Matches the writer, which ends the record of a key without columns at its zero count and so
  // does not store the name.
  if (auto k = dynamic_cast<TMetaConstraint*>(&node); k && k->FieldIndexes.empty()) k->Name.clear();
  for (int list = 0; list < node.ChildListCount(); ++list)
    for (int i = 0; i < node.ChildCount(list); ++i) ForgetUnstored(*node.Child(list, i));
}

TEST(MetaStream, RestoredTreeEqualsOriginalExceptWhereNothingIsStored) {
  auto db = sample::OrderDatabase();
  (new TMetaUnique(db->Table(0), OIDUnique))->Name = "UQ_EMPTY";  // no columns
  // These options differ from the defaults, so finding the defaults in the restored root proves
  // that they were not carried over.
  db->SysInfos = true;
  db->Objects = {OIDTable};
  auto restored = Restore(Save(*db));

  EXPECT_NE(Dump(*restored), Dump(*db));  // the sample does lose something
  ForgetUnstored(*db);
  EXPECT_EQ(Dump(*restored), Dump(*db));
  EXPECT_EQ(restored->Table(0)->Unique(0)->Name, "");
  EXPECT_EQ(restored->Table(1)->Field(0)->Length, 0);  // INTEGER
  EXPECT_EQ(restored->Table(1)->Field(0)->BytesPerCharacter, 0);
  // Loading options are not stored: a restored root has the defaults.
  EXPECT_EQ(restored->Objects.Bits(), 255);
  EXPECT_FALSE(restored->SysInfos);
}

// CUSTOMER is restored into a database without domains, although two of its columns name domains 0
// and 1, so a subtree's positions are not held against the owner's lists. The owner takes the
// table, and the raw pointer must not be deleted. The comparison is with a restored copy because
// the source still has attributes that the stream drops, such as the length of an INTEGER.
TEST(MetaStream, SubtreeRestoredIntoOwnerJoinsTheListItWasGiven) {
  auto source = sample::OrderDatabase();
  const std::string tableBytes = Save(*source->Table(1));
  TMetaDataBase db;
  TMetaBufferStream stream(tableBytes);
  const TMetaClass& listClass = *db.ChildClass(OIDTable);
  TMetaNode* table = listClass.RestoreFromStream(&db, OIDTable, stream);
  ASSERT_EQ(db.TableCount(), 1);
  EXPECT_EQ(db.Table(0), table);
  EXPECT_EQ(Dump(*table), Dump(*Restore(Save(*source))->Table(1)));
}

TEST(MetaStream, EveryTruncationRaisesAndLeavesNothingBehind) {
  auto db = sample::OrderDatabase();
  const std::string bytes = Save(*db);
  // Tries each proper prefix, from no bytes to one byte short. A stream that ends inside an item
  // or between two items has to raise; its end must not pass for the end of a list.
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_THROW(Restore(bytes.substr(0, size)), EQuzMetaStreamError) << "size " << size;
  }
  // A failed restore into an owner keeps only the owner's earlier children.
  TMetaDataBase owner;
  new TMetaTable(&owner, OIDTable);
  const std::string table = Save(*db->Table(1));
  // Three bytes short, so the restore fails only near the end of the record; the count below stays
  // at the one table made beforehand.
  const std::string cut = table.substr(0, table.size() - 3);
  TMetaBufferStream stream(cut);
  EXPECT_THROW(TMetaTable::RestoreFromStream(&owner, OIDTable, stream), EQuzMetaStreamError);
  EXPECT_EQ(owner.TableCount(), 1);
}

// An empty Message marks bytes that must restore without an error; otherwise the text has to match
// in full, offset included.
struct DamageCase {
  const char* What;
  std::function<std::string()> Bytes;
  std::string Message;
};

// A tree with one table of one column (and the chosen damage), saved.
std::string OneTable(const std::function<void(TMetaDataBase&, TMetaTable&)>& damage) {
  // The offsets expected below follow from this tree. The root's name is at 0, its domain count at
  // 5, its table count at 9, the table's name at 13, the column count at 18, the column's name at
  // 22, its type at 27, its empty default at 31, the null flag at 35 and the domain position at
  // 36. The table's other lists follow from 40. Saving does not check the damaged values, which is
  // how they reach the reader.
  TMetaDataBase db;
  db.Name = "D";
  auto table = new TMetaTable(&db, OIDTable);
  table->Name = "T";
  auto field = new TMetaTableField(table, OIDTableField);
  field->Name = "C";
  field->FieldType = mftInteger;
  damage(db, *table);
  return Save(db);
}

TEST(MetaStream, DamagedStreamRaisesAClearError) {
  const std::string empty =
      Str("D") + I32(0) + I32(0) + I32(0) + I32(0) + I32(0) + I32(0) + I32(0) + I32(0);
  // Root counts begin after the 5 bytes of Str("D"), four bytes each: list 1 is at offset 9, list
  // 5 at 25 and list 7 at 33. Three exceptions claimed at 25 have 8 bytes left for them, while a
  // single one needs at least 12: two string lengths and a number.
  auto patchCount = [&](int list, int64_t value) {
    std::string bytes = empty;
    bytes.replace(5 + 4 * static_cast<size_t>(list), 4, I32(value));
    return bytes;
  };
  const std::string corrupt = "Metadata stream is corrupt: ";
  const DamageCase cases[] = {
      {"negative name length", [&] { return I32(-1) + empty.substr(5); },
       corrupt + "string length -1 at offset 0."},
      {"name longer than the stream", [&] { return I32(0x7FFFFFFF) + empty.substr(5); },
       "Metadata stream ends early: 2147483647 bytes needed at offset 4, 32 left."},
      {"negative list count", [&] { return patchCount(1, -5); }, corrupt + "count -5 at offset 9."},
      {"list count beyond what the rest could hold", [&] { return patchCount(7, 0x7FFFFFFF); },
       corrupt + "count 2147483647 at offset 33."},
      {"three exceptions in eight bytes", [&] { return patchCount(5, 3); },
       corrupt + "count 3 at offset 25."},
      {"unknown field type",
       [] {
         return OneTable(
             [](TMetaDataBase&, TMetaTable& t) { t.Field(0)->FieldType = TMetaFieldType(99); });
       },
       corrupt + "field type 99 at offset 27."},
      {"field type far past the last",
       [] {
         return OneTable(
             [](TMetaDataBase&, TMetaTable& t) { t.Field(0)->FieldType = TMetaFieldType(255); });
       },
       corrupt + "field type 255 at offset 27."},
      // Firebird's boolean reaches every level: every build reads it.
      {"boolean type",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) { t.Field(0)->FieldType = mftBoolean; });
       },
       ""},
      {"field type one past boolean",
       [] {
         return OneTable(
             [](TMetaDataBase&, TMetaTable& t) { t.Field(0)->FieldType = TMetaFieldType(17); });
       },
       corrupt + "field type 17 at offset 27."},
      {"boolean byte 2",
       [] {
         // A bool can't be given the value 2 in the tree, so the saved byte is changed instead.
         std::string bytes = OneTable([](TMetaDataBase&, TMetaTable&) {});
         bytes[35] = 2;  // NotNull
         return bytes;
       },
       corrupt + "boolean 2 at offset 35."},
      {"domain position below -1",
       [] { return OneTable([](TMetaDataBase&, TMetaTable& t) { t.Field(0)->DomainIndex = -2; }); },
       corrupt + "domain position -2 at offset 36."},
      {"domain position beyond the domains",
       [] { return OneTable([](TMetaDataBase&, TMetaTable& t) { t.Field(0)->DomainIndex = 0; }); },
       corrupt + "domain position 0 of \"C\" is outside its list."},
      {"key column beyond the table's columns",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           sample::AddKey<TMetaPrimary>(t, OIDPrimary, "PK", {0, 1});
         });
       },
       corrupt + "column position 1 of \"PK\" is outside its list."},
      {"negative key column",
       [] {
         // The index record begins at 60 and holds the column count (4 bytes) and the name IX (6
         // bytes) before the position, which gives offset 70.
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           sample::AddKey<TMetaIndex>(t, OIDIndex, "IX", {-3});
         });
       },
       corrupt + "column position -3 at offset 70."},
      {"referenced table beyond the tables",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           auto fk = sample::AddKey<TMetaForeign>(t, OIDForeign, "FK", {0});
           fk->ForTableIndex = 1;
           fk->ForFieldIndexes = {0};
         });
       },
       corrupt + "table position 1 of \"FK\" is outside its list."},
      {"referenced column beyond the referenced table",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           auto fk = sample::AddKey<TMetaForeign>(t, OIDForeign, "FK", {0});
           fk->ForTableIndex = 0;
           fk->ForFieldIndexes = {4};
         });
       },
       corrupt + "referenced column position 4 of \"FK\" is outside its list."},
      {"foreign key without a referenced table",
       [] {
         // A new foreign key has a table position of -1. Its record begins at 48, and the count,
         // the name FK and one column take 4 + 6 + 4 bytes, which gives offset 62.
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           sample::AddKey<TMetaForeign>(t, OIDForeign, "FK", {0});
         });
       },
       corrupt + "table position -1 at offset 62."},
      {"unknown referential action",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           auto fk = sample::AddKey<TMetaForeign>(t, OIDForeign, "FK", {0});
           fk->ForTableIndex = 0;
           fk->UpdateRule = TReferentialAction(9);
         });
       },
       corrupt + "update rule 9 at offset 67."},
      {"unknown trigger time",
       [] {
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           (new TMetaTrigger(&t, OIDTableTrigger))->Prefix = TTriggerTime(2);
         });
       },
       corrupt + "trigger time 2 at offset 56."},
      {"trigger events beyond delete",
       [] {
         // Hex 09 has a bit beyond the three events, which the event names can't express, so the
         // set is built from the raw byte. The unnamed trigger starts at 52, with its time at 56
         // and its events at 57.
         return OneTable([](TMetaDataBase&, TMetaTable& t) {
           (new TMetaTrigger(&t, OIDTableTrigger))->Suffix = TTriggerEvents::FromByte(0x09);
         });
       },
       corrupt + "trigger events 9 at offset 57."},
      {"key column count beyond the stream",
       [&] { return Str("D") + I32(0) + I32(1) + Str("T") + I32(0) + I32(1) + I32(1000); },
       corrupt + "count 1000 at offset 26."},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string bytes = c.Bytes();
    if (c.Message.empty()) {
      EXPECT_NO_THROW(Restore(bytes));
      continue;
    }
    // EXPECT_THROW would see only the type; catching by hand lets the message be compared, and
    // ADD_FAILURE covers a restore that does not throw.
    try {
      Restore(bytes);
      ADD_FAILURE() << "restored";
    } catch (const EQuzMetaStreamError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// The stored format holds a generator's value in 32 bits and is read by
// others, so it stays as it is: a wider value is refused, never cut (a cut
// value replayed would rewind the generator).
TEST(MetaStream, GeneratorValueBeyondThirtyTwoBitsIsRefusedNotCut) {
  // The cases are both limits, the first value past each, and one far outside. Cut to 32 bits,
  // 5000000000 would come back as 705032704.
  struct Case {
    int64_t Value;
    bool Fits;
  };
  const Case cases[] = {{INT32_MAX, true},
                        {INT32_MIN, true},
                        {int64_t{INT32_MAX} + 1, false},
                        {int64_t{INT32_MIN} - 1, false},
                        {5000000000LL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    TMetaDataBase db;
    auto* generator = new TMetaGenerator(&db, OIDGenerator);
    generator->Name = "G";
    generator->Value = c.Value;
    TMetaMemoryStream stream;
    if (c.Fits) {
      db.WriteToStream(stream);
      EXPECT_EQ(Restore(stream.Bytes())->Child(OIDGenerator, 0)->Name, "G");
      continue;
    }
    try {
      // The generator is written alone, without the root, so the zero size below speaks of its
      // record: the range check has to come before the name is written.
      generator->WriteToStream(stream);
      ADD_FAILURE() << "written";
    } catch (const EQuzMetaStreamError& e) {
      EXPECT_EQ(e.Message(), "Generator \"G\" cannot be saved: its value " +
                                 std::to_string(c.Value) +
                                 " does not fit the metadata stream's 32 bits.");
    }
    EXPECT_EQ(stream.Size(), 0u) << "part of the record was written";
  }
}

TEST(MetaStream, TrailingBytesAfterTheTreeAreLeftUnread) {
  auto db = sample::OrderDatabase();
  const std::string bytes = Save(*db);
  // Reading ends with the tree's last item, not with the stream, so a caller that expects nothing
  // more has to look at the position itself.
  const std::string padded = bytes + "more";
  TMetaBufferStream stream(padded);
  std::unique_ptr<TMetaDataBase> restored(TMetaDataBase::RestoreFromStream(nullptr, -1, stream));
  EXPECT_EQ(stream.Position(), bytes.size());
}

TEST(MetaStream, MemoryStreamOverwritesAtItsPositionAndAppendsAtTheEnd) {
  TMetaMemoryStream stream;
  WriteText(stream, "abcdef");
  stream.Seek(2);
  // Five bytes from position 2: four replace cdef and the fifth makes the stream one byte longer,
  // 7 in all.
  WriteText(stream, "XYZW!");
  EXPECT_EQ(stream.Bytes(), "abXYZW!");
  char buffer[4] = {};
  stream.Seek(5);
  // Two bytes are left from position 5, so a read of 4 returns 2 and raises nothing.
  EXPECT_EQ(stream.Read(buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "W!");
}

}  // namespace
}  // namespace quz
