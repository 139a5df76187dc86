// The three result layouts, checked as whole texts: alignment, nulls distinct
// from empty text, quoting, blobs.
#include <gtest/gtest.h>

#include <sstream>

#include "ResultFormat.h"
#include "ToolError.h"

namespace quz::sql {
namespace {

const std::vector<TColumn> kColumns = {
    {"ID", TValueKind::kNumber}, {"NAME", TValueKind::kText}, {"PIC", TValueKind::kBinaryBlob}};

// Text("") and Null() hold the same empty string, so a writer can tell them apart only by the
// first field.
TCell Text(std::string t) { return TCell{false, std::move(t), 0}; }
TCell Null() { return TCell{true, "", 0}; }
TCell Blob(std::string bytes) {
  // The size is taken before the move: the members of a braced list are initialised left to right,
  // so bytes.size() written inside it would read a string already moved from.
  const uint64_t size = bytes.size();
  return TCell{false, std::move(bytes), size};
}

std::string Render(TOutputFormat format, const std::vector<std::vector<TCell>>& rows,
                   const TFormatOptions& options = {}) {
  // The writer holds on to the stream, so out is read only after End.
  std::ostringstream out;
  auto writer = MakeResultWriter(format, options, out);
  writer->Begin(kColumns);
  for (const auto& row : rows) writer->Row(row);
  writer->End();
  return out.str();
}

// The second row sets an empty text beside a null, and the third has a comma and quotes that CSV
// and JSON must each treat in their own way.
const std::vector<std::vector<TCell>> kRows = {
    {Text("1"), Text("plain"), Blob(std::string("\x01\xff", 2))},
    {Text("22"), Text(""), Null()},
    {Null(), Text("a,\"b\""), Blob("")},
};

TEST(ResultTable, ColumnsAlignedNumbersRightNullsShown) {
  // Widths come from the widest cell as well as the heading: "<null>" in the last row makes ID six
  // wide, so its heading is centred with two spaces on each side. The last column gets no trailing
  // spaces.
  EXPECT_EQ(Render(TOutputFormat::kTable, kRows),
            "   ID   | NAME  |      PIC\n"
            "--------+-------+----------------\n"
            "      1 | plain | <blob 2 bytes>\n"
            "     22 |       | <null>\n"
            " <null> | a,\"b\" | <blob 0 bytes>\n");
}

TEST(ResultTable, MultiLineTextAndWideCharactersKeepTheGrid) {
  std::ostringstream out;
  auto writer = MakeResultWriter(TOutputFormat::kTable, {}, out);
  writer->Begin({{"T", TValueKind::kTextBlob}, {"N", TValueKind::kNumber}});
  // The CR LF pair counts as one line break, and the number cell stays blank on the second line.
  writer->Row({Text("one\r\ntwo"), Text("7")});
  // Four characters in eight UTF-8 bytes: the column is four wide, so width is counted in
  // characters. Counting bytes would move the separator.
  writer->Row({Text("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"), Text("8")});
  writer->End();
  EXPECT_EQ(out.str(),
            "  T   | N\n"
            "------+---\n"
            " one  | 7\n"
            " two  |\n"
            " \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f | 8\n");
}

TEST(ResultCsv, NullIsAnEmptyFieldEmptyTextIsQuoted) {
  // The null blob in the second row leaves nothing after its comma, while the empty name is
  // written as a pair of quotes. Inner quotes are doubled, so a,"b" ends in three quotes: two for
  // the inner one and one that closes the field.
  EXPECT_EQ(Render(TOutputFormat::kCsv, kRows),
            "ID,NAME,PIC\r\n"
            "1,plain,<blob 2 bytes>\r\n"
            "22,\"\",\r\n"
            ",\"a,\"\"b\"\"\",<blob 0 bytes>\r\n");
}

TEST(ResultCsv, BinaryBlobsInHexWhenAsked) {
  TFormatOptions options;
  options.BinaryBlobs = true;
  const std::string csv =
      Render(TOutputFormat::kCsv, {{Text("1"), Text("x"), Blob("\x01\xff")}}, options);
  EXPECT_EQ(csv, "ID,NAME,PIC\r\n1,x,0x01ff\r\n");
}

TEST(ResultJson, OneObjectPerRowWithTypedValues) {
  EXPECT_EQ(Render(TOutputFormat::kJson, kRows),
            "{\"ID\":1,\"NAME\":\"plain\",\"PIC\":{\"blob_size\":2}}\n"
            "{\"ID\":22,\"NAME\":\"\",\"PIC\":null}\n"
            "{\"ID\":null,\"NAME\":\"a,\\\"b\\\"\",\"PIC\":{\"blob_size\":0}}\n");
}

TEST(ResultJson, ValuesThatAreNoJsonNumberStayStrings) {
  std::ostringstream out;
  auto writer = MakeResultWriter(TOutputFormat::kJson, {}, out);
  writer->Begin({{"F", TValueKind::kNumber}, {"B", TValueKind::kBoolean}});
  // JSON has no INF and allows no leading zeros, so INF and 007 are quoted even in a number
  // column; 1e10 is valid and passes unchanged.
  for (const char* f : {"INF", "-1.5", "1e10", "007", "-0.25"})
    writer->Row({Text(f), Text("TRUE")});
  writer->End();
  EXPECT_EQ(out.str(),
            "{\"F\":\"INF\",\"B\":true}\n{\"F\":-1.5,\"B\":true}\n{\"F\":1e10,\"B\":true}\n"
            "{\"F\":\"007\",\"B\":true}\n{\"F\":-0.25,\"B\":true}\n");
}

TEST(ResultJson, StringsEscapedAndEightBitTextKeptReadable) {
  // The text with a NUL needs its length of 5, or the string would stop after "nul". Byte 0xc3
  // opens a two-byte UTF-8 sequence, but "(" cannot continue one, so only 0xc3 is escaped and "("
  // stays.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"tab\there", "\"tab\\there\""},
      {"line\nbreak\r", "\"line\\nbreak\\r\""},
      {"back\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\xc3\xa4", "\"\xc3\xa4\""},  // UTF-8 stays
      {"\xe4", "\"\\u00e4\""},       // a Latin-1 byte becomes its character
      {"\xc3(", "\"\\u00c3(\""},     // a broken sequence too
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out);
}

TEST(ResultFormat, NamesParsed) {
  EXPECT_EQ(ParseOutputFormat("csv"), TOutputFormat::kCsv);
  EXPECT_EQ(ParseOutputFormat("jsonl"), TOutputFormat::kJson);
  EXPECT_THROW(ParseOutputFormat("xml"), EUsageError);
}

}  // namespace
}  // namespace quz::sql
