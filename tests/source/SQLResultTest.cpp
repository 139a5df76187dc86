// The row buffer layout, the store of fetched rows, the block arithmetic of
// TMemoryPool and the blob slots. A "fetch" here writes values straight into
// the row buffer through the descriptors, as the client does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Exception.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

struct ColumnSpec {
  int16_t sqltype;  // nullable bit included
  int16_t sqllen;
};

std::unique_ptr<TSQLResult> MakeResult(const std::vector<ColumnSpec>& columns, bool cached,
                                       bool blobs, uint32_t chunks = 1000) {
  auto result =
      std::make_unique<TSQLResult>(static_cast<int>(columns.size()), cached, blobs, chunks);
  for (size_t i = 0; i < columns.size(); ++i) {
    XSQLVAR& var = (&result->GetXSQLDA()->sqlvar[0])[i];
    var.sqltype = columns[i].sqltype;
    var.sqllen = columns[i].sqllen;
  }
  result->LayOutRowBuffer();
  return result;
}

XSQLVAR& VarOf(TSQLResult& r, uint16_t i) { return (&r.GetXSQLDA()->sqlvar[0])[i]; }

// Indicators sit unaligned in the packed row buffer.
void SetIndicator(TSQLResult& r, uint16_t i, int16_t value) {
  std::memcpy(VarOf(r, i).sqlind, &value, 2);
}

void FetchLong(TSQLResult& r, uint16_t i, int32_t value) {
  std::memcpy(VarOf(r, i).sqldata, &value, 4);
  if (VarOf(r, i).sqlind != nullptr) SetIndicator(r, i, 0);
}

// Fills blob slot k of the current row the way the client wrapper does.
void FetchBlob(TSQLResult& r, uint16_t column, uint16_t k, const std::string* bytes) {
  if (bytes == nullptr) {
    SetIndicator(r, column, -1);
    r.ClearBlobSlot(k);
    return;
  }
  SetIndicator(r, column, 0);
  char* buffer = TSQLResult::AllocBlobBuffer(static_cast<uint32_t>(bytes->size()));
  std::memcpy(buffer, bytes->data(), bytes->size());
  r.SetBlobSlot(k, static_cast<uint32_t>(bytes->size()), buffer);
}

TEST(SQLResultArea, CreateSizesTheAreaForTheLevel) {
  for (int fields : {-3, 0, 1, 5}) {
    TSQLResult r(fields, false, false, 10);
    const XSQLDA* da = r.GetXSQLDA();
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(da->version, kVersion2Descriptors ? 2 : 1);
    EXPECT_EQ(da->sqln, std::max(fields, 0));
    EXPECT_EQ(da->sqld, std::max(fields, 0));
    EXPECT_EQ(r.CurrentRow(), -1);
    EXPECT_EQ(r.StoredRowCount(), 0);
    EXPECT_EQ(r.RowBuffer(), nullptr);
  }
  TSQLResult r(3, false, false, 10);
  r.ResizeDescriptors(0);
  EXPECT_EQ(r.FieldCount(), 1);
  r.ResizeDescriptors(7);
  EXPECT_EQ(r.GetXSQLDA()->sqld, 7);
}

TEST(SQLResultLayout, ValuesIndicatorsLengthPrefixesAndSlotsArePacked) {
  // LONG nullable, VARCHAR(10) not null, BLOB nullable, SHORT not null.
  auto r = MakeResult({{SQL_LONG | 1, 4}, {SQL_VARYING, 10}, {SQL_BLOB | 1, 8}, {SQL_SHORT, 2}},
                      false, true);
  const char* base = r->RowBuffer();
  EXPECT_EQ(VarOf(*r, 0).sqldata, base + 0);
  EXPECT_EQ(reinterpret_cast<char*>(VarOf(*r, 0).sqlind), base + 4);
  EXPECT_EQ(VarOf(*r, 1).sqldata, base + 6);
  EXPECT_EQ(VarOf(*r, 1).sqlind, nullptr);
  EXPECT_EQ(VarOf(*r, 2).sqldata, base + 18);
  EXPECT_EQ(reinterpret_cast<char*>(VarOf(*r, 2).sqlind), base + 26);
  EXPECT_EQ(VarOf(*r, 3).sqldata, base + 28);
  EXPECT_EQ(r->RowBufferLength(), 30 + TSQLResult::kBlobSlotBytes);
  EXPECT_EQ(r->BlobColumns(), std::vector<uint16_t>{2});
  for (uint32_t k = 0; k < r->RowBufferLength(); ++k) EXPECT_EQ(base[k], 0) << k;

  // Without FetchBlobs there are no slots.
  auto plain = MakeResult({{SQL_LONG | 1, 4}, {SQL_BLOB | 1, 8}}, false, false);
  EXPECT_EQ(plain->RowBufferLength(), 4u + 2 + 8 + 2);
  EXPECT_TRUE(plain->BlobColumns().empty());
}

TEST(SQLResultLayout, NoColumnsGiveAnEmptyRowThatCanStillBeStored) {
  TSQLResult r(0, true, true, 10);
  r.LayOutRowBuffer();
  EXPECT_EQ(r.RowBufferLength(), 0u);
  EXPECT_TRUE(r.BlobColumns().empty());
  r.StoreCurrentRow();
  r.StoreCurrentRow();
  EXPECT_EQ(r.StoredRowCount(), 2);
  r.SelectStoredRow(0);
  EXPECT_EQ(r.CurrentRow(), 0);
}

TEST(SQLResultLayout, RowsWiderThan65535BytesAreLaidOutInFull) {
  // Four CHAR(25000) columns and a nullable LONG: 100,006 bytes, which a
  // 16-bit length would wrap to 34,470.
  auto r = MakeResult({{SQL_TEXT, 25000},
                       {SQL_TEXT, 25000},
                       {SQL_TEXT, 25000},
                       {SQL_TEXT, 25000},
                       {SQL_LONG | 1, 4}},
                      true, false, 1000);
  EXPECT_EQ(r->RowBufferLength(), 100006u);
  for (int row = 0; row < 3; ++row) {
    for (uint16_t c = 0; c < 4; ++c) std::memset(VarOf(*r, c).sqldata, 'a' + row + c, 25000);
    FetchLong(*r, 4, row);
    r->StoreCurrentRow();
  }
  r->SelectStoredRow(0);
  EXPECT_EQ(r->GetAsString(3), std::string(25000, 'd'));
  EXPECT_EQ(r->GetAsInteger(4), 0);
  r->SelectStoredRow(2);
  EXPECT_EQ(r->GetAsString(0), std::string(25000, 'c'));
  EXPECT_EQ(r->GetAsInteger(4), 2);
}

// The type of each column is taken once, at the layout; an area described
// anew and laid out again answers its new types, and getters convert from
// them.
TEST(SQLResultLayout, FieldTypesAreThoseOfTheLastLayout) {
  auto result = MakeResult({{SQL_LONG | 1, 4}, {SQL_VARYING | 1, 10}}, false, false);
  EXPECT_EQ(result->GetFieldType(0), mftInteger);
  EXPECT_EQ(result->GetFieldType(1), mftVarchar);
  EXPECT_THROW(result->GetFieldType(2), Exception);

  result->ResizeDescriptors(3);
  const std::vector<ColumnSpec> described = {{SQL_TEXT, 3}, {SQL_INT64 | 1, 8}, {SQL_SHORT, 2}};
  for (uint16_t i = 0; i < 3; ++i) {
    VarOf(*result, i).sqltype = described[i].sqltype;
    VarOf(*result, i).sqllen = described[i].sqllen;
  }
  VarOf(*result, 1).sqlscale = -2;
  // Before the layout the descriptors themselves answer.
  EXPECT_EQ(result->GetFieldType(0), mftChar);
  result->LayOutRowBuffer();
  EXPECT_EQ(result->GetFieldType(0), mftChar);
  EXPECT_EQ(result->GetFieldType(1), mftNumeric);
  EXPECT_EQ(result->GetFieldType(2), mftSmallint);
  std::memcpy(VarOf(*result, 0).sqldata, "abc", 3);
  const int64_t cents = -12345;
  std::memcpy(VarOf(*result, 1).sqldata, &cents, 8);
  SetIndicator(*result, 1, 0);
  EXPECT_EQ(result->GetAsString(0), "abc");
  EXPECT_DOUBLE_EQ(result->GetAsDouble(1), -123.45);
}

TEST(MemoryPool, BlockArithmetic) {
  struct Case {
    uint32_t slotSize, slotsAsked;
    uint32_t slotSizeKept, slotsPerBlock;
  };
  const uint32_t minSlot = std::max<uint32_t>(6, sizeof(char*));
  const Case cases[] = {
      {100, 1000, 100, 642},  // 1000 slots of 102 bytes exceed a block: 65544 div 102
      {100, 10, 100, 10},        {100, 642, 100, 642},
      {100, 643, 100, 642},      {2, 5, minSlot, 5},  // a slot holds at least the free-list link
      {100000, 1000, 100000, 1},                      // a row wider than a block: one per block
      {100, 0, 100, 1},                               // no slots asked: still one
      {65542, 2, 65542, 1},
  };
  for (const Case& c : cases) {
    TMemoryPool pool(c.slotSize, c.slotsAsked);
    EXPECT_EQ(pool.SlotSize(), c.slotSizeKept) << c.slotSize << " x " << c.slotsAsked;
    EXPECT_EQ(pool.SlotsPerBlock(), c.slotsPerBlock) << c.slotSize << " x " << c.slotsAsked;
    EXPECT_EQ(pool.BlockBytes(),
              c.slotsPerBlock * (c.slotSizeKept + 2) + TMemoryPool::kBlockHeader);
  }
}

TEST(MemoryPool, HandsOutDistinctSlotsBlockByBlockLastSlotFirst) {
  TMemoryPool pool(100, 1000);
  std::set<char*> seen;
  for (int k = 0; k < 1300; ++k) {
    char* item = pool.TakeSlot();
    std::memset(item, k & 0xFF, 100);  // every byte of every slot is writable
    EXPECT_TRUE(seen.insert(item).second);
  }
  EXPECT_EQ(pool.Count(), 1300u);
  EXPECT_EQ(pool.BlockCount(), 3u);  // 642 + 642 + 16
  // Within a block the last slot comes first: addresses descend by a stride.
  EXPECT_EQ(pool.Items(0) - pool.Items(1), 102);
  EXPECT_EQ(static_cast<unsigned char>(pool.Items(641)[99]), 641 & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(pool.Items(1299)[0]), 1299 & 0xFF);
  try {
    pool.Items(1300);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1300)");
  }
}

TEST(SQLResultCache, StoredRowsComeBackOnSelect) {
  auto r = MakeResult({{SQL_LONG | 1, 4}, {SQL_VARYING, 8}}, true, false, 2);
  EXPECT_EQ(r->CurrentRow(), -1);
  const char* names[] = {"one", "two", "three"};
  for (int row = 0; row < 3; ++row) {
    FetchLong(*r, 0, row + 1);
    const int16_t n = static_cast<int16_t>(std::strlen(names[row]));
    std::memcpy(VarOf(*r, 1).sqldata, &n, 2);
    std::memcpy(VarOf(*r, 1).sqldata + 2, names[row], static_cast<size_t>(n));
    r->StoreCurrentRow();
    EXPECT_EQ(r->CurrentRow(), row);
  }
  EXPECT_EQ(r->StoredRowCount(), 3);
  r->SelectStoredRow(0);
  EXPECT_EQ(r->GetAsInteger(0), 1);
  EXPECT_EQ(r->GetAsString(1), "one");
  r->SelectStoredRow(2);
  EXPECT_EQ(r->GetAsString(1), "three");

  // Selecting the current row copies nothing over the buffer.
  FetchLong(*r, 0, 99);
  r->SelectStoredRow(2);
  EXPECT_EQ(r->GetAsInteger(0), 99);

  for (int bad : {3, -2}) {
    try {
      r->SelectStoredRow(bad);
      ADD_FAILURE() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  r->SetAtEnd(true);
  r->ClearStoredRows();
  EXPECT_FALSE(r->AtEnd());
  EXPECT_EQ(r->StoredRowCount(), 0);
  EXPECT_EQ(r->CurrentRow(), -1);
}

TEST(SQLResultBlobs, SlotsHoldTheWholeBlobInEveryForm) {
  auto r = MakeResult({{SQL_LONG, 4}, {SQL_BLOB | 1, 8}, {SQL_BLOB | 1, 8}}, false, true);
  EXPECT_EQ(r->BlobColumns(), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(r->BlobSlotOf(2), 1);
  const std::string hello = "hello";
  FetchBlob(*r, 1, 0, &hello);
  FetchBlob(*r, 2, 1, nullptr);

  EXPECT_EQ(r->GetAsString(1), "hello");
  EXPECT_EQ(r->CachedBlobSize(1), 5u);
  std::u16string wide;
  r->ReadCachedBlob(1, wide);
  EXPECT_EQ(wide.size(), 2u);  // five bytes are two UTF-16 characters
  EXPECT_EQ(r->GetAsWideString(1), wide);
  TVariant bytes;
  r->ReadCachedBlob(1, bytes);
  EXPECT_EQ(std::get<TVarBytes>(bytes), (TVarBytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(std::get<TVarBytes>(r->GetAsVariant(1)).size(), 5u);
  char buffer[5];
  r->ReadCachedBlob(1, buffer);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(r->GetAsQuad(1).gds_quad_high, 0);  // the blob id stays readable

  // A null blob reads back empty in every form.
  std::string text = "x";
  r->ReadCachedBlob(2, text);
  EXPECT_EQ(text, "");
  r->ReadCachedBlob(2, wide);
  EXPECT_EQ(wide, u"");
  r->ReadCachedBlob(2, bytes);
  EXPECT_TRUE(std::get<TVarBytes>(bytes).empty());
  EXPECT_EQ(r->GetAsString(2), "");

  // The next fetch replaces (and frees) the previous row's buffer.
  const std::string next(70000, 'z');
  FetchBlob(*r, 1, 0, &next);
  EXPECT_EQ(r->GetAsString(1), next);
  FetchBlob(*r, 1, 0, nullptr);
  EXPECT_EQ(r->CachedBlobSize(1), 0u);
}

TEST(SQLResultBlobs, ReadersRefuseWithoutFetchBlobsOrOnOtherColumns) {
  auto r = MakeResult({{SQL_LONG, 4}, {SQL_BLOB, 8}}, false, false);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { r->GetAsString(1); }, "FetchBlob property must be set to use this method."},
      {[&] { r->GetAsWideString(1); }, "FetchBlob property must be set to use this method."},
      {[&] { r->CachedBlobSize(1); }, "FetchBlob property must be set to use this method."},
      {[&] { r->GetAsDouble(1); }, "Cast error."},
      {[&] { r->CachedBlobSize(9); }, "Field num: 9 not found."},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      ADD_FAILURE() << message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  auto withBlobs = MakeResult({{SQL_LONG, 4}}, false, true);
  try {
    withBlobs->CachedBlobSize(0);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Blob field num: 0 not found.");
  }
}

TEST(SQLResultBlobs, CachedRowsOwnTheirBlobsUntilCleared) {
  auto r = MakeResult({{SQL_LONG, 4}, {SQL_BLOB | 1, 8}}, true, true, 2);
  const std::string blobs[] = {"first", "second blob", "third"};
  for (int row = 0; row < 3; ++row) {
    FetchLong(*r, 0, row);
    FetchBlob(*r, 1, 0, row == 1 ? nullptr : &blobs[row]);
    r->StoreCurrentRow();
  }
  r->SelectStoredRow(0);
  EXPECT_EQ(r->GetAsString(1), "first");
  r->SelectStoredRow(1);
  EXPECT_EQ(r->GetAsString(1), "");
  r->SelectStoredRow(2);
  EXPECT_EQ(r->GetAsString(1), "third");

  // A fetched row that is never stored (a failed fetch) is freed by the next
  // select instead of leaking.
  const std::string orphan = "orphan";
  FetchBlob(*r, 1, 0, &orphan);
  r->SelectStoredRow(0);
  EXPECT_EQ(r->GetAsString(1), "first");

  // After clearing, the current row no longer points into freed buffers.
  r->ClearStoredRows();
  EXPECT_EQ(r->CachedBlobSize(1), 0u);
  EXPECT_EQ(r->GetAsString(1), "");
  FetchBlob(*r, 1, 0, &orphan);
  r->StoreCurrentRow();
  EXPECT_EQ(r->CurrentRow(), 0);
}

TEST(SQLResultBlobs, BooleanVariantIsTrueForAnyNonZeroValue) {
  if (!kHasBoolean) GTEST_SKIP() << "no boolean type at this level";
  auto r = MakeResult({{SQL_BOOLEAN, 2}}, false, false);
  const int16_t two = 2;
  std::memcpy(VarOf(*r, 0).sqldata, &two, 2);
  EXPECT_EQ(std::get<bool>(r->GetAsVariant(0)), true);
  EXPECT_EQ(r->GetAsString(0), "False");
}

}  // namespace
}  // namespace quz
