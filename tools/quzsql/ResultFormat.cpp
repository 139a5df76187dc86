// The result layouts: the table is laid out once its first batch of rows is
// in (its columns as wide as their widest value there), later rows keep those
// widths; CSV, JSON lines and the vertical layout are written row by row.
#include "ResultFormat.h"

#include <algorithm>

#include "ToolError.h"

namespace quz::sql {

// Writes query results as an aligned table, CSV, JSON lines or vertical records. MakeResultWriter
// picks a writer, which then expects Begin with the columns, Row for each row and End, in that
// order. The table writer keeps rows back until a batch is full or End comes, since it needs
// values to choose its widths; the other three write each row at once. Cell texts go through
// CellText, except where CSV and JSON show nulls and JSON shows values in their own way. Alignment
// rests on DisplayWidth, which counts terminal cells and not bytes.
TOutputFormat ParseOutputFormat(const std::string& name) {
  if (name == "table") return TOutputFormat::kTable;
  if (name == "csv") return TOutputFormat::kCsv;
  if (name == "json" || name == "jsonl") return TOutputFormat::kJson;
  if (name == "vertical") return TOutputFormat::kVertical;
  throw EUsageError("unknown output format \"" + name + "\" (table, csv, json or vertical)");
}

// Two lower-case digits per byte, high half first: the bytes 0A FF give 0x0aff, and no bytes give
// just 0x.
std::string HexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(2 + bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Null is tested first, so a null blob shows the null text and not a size.
std::string CellText(const TColumn& column, const TCell& cell, const TFormatOptions& options) {
  if (cell.Null) return options.NullText;
  if (column.Kind == TValueKind::kBinaryBlob) {
    if (options.BinaryBlobs) return HexBytes(cell.Text);
    return "<blob " + std::to_string(cell.BlobSize) + " bytes>";
  }
  return cell.Text;
}

namespace {

// Length of the sequence a UTF-8 lead byte starts when the following bytes
// continue it; 0 when this byte does not start a valid sequence.
size_t Utf8SequenceAt(std::string_view text, size_t i) {
  // The lead byte alone gives the length. C0, C1 and F5 to FF fall through to 0 because they begin
  // no UTF-8 sequence, and so do stray continuation bytes.
  const unsigned char b = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF)
    length = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    length = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    length = 4;
  else
    return 0;
  // A sequence cut off by the end of the text is refused here, before the loop would read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

// The code point of a valid sequence of that length.
uint32_t CodePoint(std::string_view text, size_t i, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (length == 1) return lead;
  // The shift leaves just the payload bits of the lead byte. For E2 82 AC the length is 3 and the
  // mask 0x0F, so code goes from 0x2 to 0x82 to 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

// East Asian wide and full-width ranges (Hangul jamo, CJK, kana, Hangul
// syllables, compatibility forms, full-width forms, the emoji blocks).
bool IsWide(uint32_t c) {
  static const std::pair<uint32_t, uint32_t> kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& [low, high] : kWide)
    if (c >= low && c <= high) return true;
  return false;
}

// Marks that add no cell of their own, because the terminal draws them over the character before;
// the zero-width space is counted with them.
bool IsCombining(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceAt(text, i);
    // A byte that fits no sequence counts as one cell, and the step by one byte keeps the loop
    // moving.
    if (length == 0) {
      ++i;
      ++width;
      continue;
    }
    const uint32_t code = CodePoint(text, i, length);
    i += length;
    width += IsCombining(code) ? 0 : IsWide(code) ? 2 : 1;
  }
  return width;
}

namespace {

// Breaks at \n, \r or \r\n and returns at least one line, even for empty text. "a\r\nb\n" gives
// "a", "b" and an empty last line. The lines are views, so the text must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool RightAligned(TValueKind kind) { return kind == TValueKind::kNumber; }

// Empty widths_ marks a table whose header is not yet written. Begin clears it, and the first
// WriteBatch fills it and writes the header.
class TTableWriter : public TResultWriter {
 public:
  TTableWriter(const TFormatOptions& options, std::ostream& out) : options_(options), out_(out) {}

  void Begin(const std::vector<TColumn>& columns) override {
    columns_ = columns;
    rows_.clear();
    widths_.clear();
  }

  void Row(const std::vector<TCell>& cells) override {
    std::vector<std::string> texts;
    texts.reserve(cells.size());
    // Cells beyond the known columns are dropped; a short row is filled with blanks when it is
    // written.
    for (size_t i = 0; i < cells.size() && i < columns_.size(); ++i)
      texts.push_back(CellText(columns_[i], cells[i], options_));
    rows_.push_back(std::move(texts));
    if (rows_.size() >= kTableBatchRows) WriteBatch();
  }

  void End() override {
    // Runs even when no rows are waiting, so a result without rows still gets its header.
    WriteBatch();
    out_.flush();
  }

 private:
  // The first batch fixes the widths and brings the header; every batch
  // goes out and is dropped.
  void WriteBatch() {
    if (widths_.empty()) {
      widths_.resize(columns_.size());
      // Starting from the name's width keeps each column at least as wide as its name, which
      // WriteHeader relies on.
      for (size_t c = 0; c < columns_.size(); ++c) widths_[c] = DisplayWidth(columns_[c].Name);
      for (const auto& row : rows_)
        for (size_t c = 0; c < row.size(); ++c)
          for (std::string_view line : SplitLines(row[c]))
            widths_[c] = std::max(widths_[c], DisplayWidth(line));
      WriteHeader();
    }
    std::string line;
    for (const auto& row : rows_) {
      // These views point into the strings of rows_, which is cleared only after the last line is
      // out.
      std::vector<std::vector<std::string_view>> cellLines;
      size_t height = 1;
      for (const std::string& text : row) {
        cellLines.push_back(SplitLines(text));
        height = std::max(height, cellLines.back().size());
      }
      // A row takes as many output lines as its tallest cell. With the cells "1" and "x\ny", the
      // second line has blanks in the first column and y in the other.
      for (size_t h = 0; h < height; ++h) {
        line.clear();
        for (size_t c = 0; c < columns_.size(); ++c) {
          std::string_view piece = c < cellLines.size() && h < cellLines[c].size()
                                       ? cellLines[c][h]
                                       : std::string_view();
          const size_t width = DisplayWidth(piece);
          // A value in a later batch can be wider than its column. It is then written in full
          // without padding and pushes the rest of its line to the right; without the test the
          // unsigned subtraction would wrap.
          const size_t pad = widths_[c] > width ? widths_[c] - width : 0;
          line += c == 0 ? " " : " | ";
          if (RightAligned(columns_[c].Kind)) {
            line += std::string(pad, ' ');
            line += piece;
          } else {
            line += piece;
            line += std::string(pad, ' ');
          }
        }
        WriteTrimmed(line);
      }
    }
    rows_.clear();
  }

  void WriteHeader() {
    // Names centred over their columns, as psql shows them.
    std::string line;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const size_t pad = widths_[c] - DisplayWidth(columns_[c].Name);
      line += c == 0 ? " " : " | ";
      // An odd blank goes to the right: a padding of 5 is split into 2 before the name and 3
      // after.
      line += std::string(pad / 2, ' ') + columns_[c].Name + std::string(pad - pad / 2, ' ');
    }
    WriteTrimmed(line);
    line.clear();
    for (size_t c = 0; c < columns_.size(); ++c) {
      line += c == 0 ? "-" : "-+-";
      line += std::string(widths_[c], '-');
    }
    // The dash at either end covers the margin that the rows leave around their cells.
    out_ << line << "-\n";
  }

  // Removes the padding after the last column, and with it any blanks that end the last value. A
  // line of blanks only comes out empty.
  void WriteTrimmed(const std::string& line) {
    size_t end = line.find_last_not_of(' ');
    out_ << (end == std::string::npos ? std::string_view()
                                      : std::string_view(line).substr(0, end + 1))
         << '\n';
  }

  TFormatOptions options_;
  std::ostream& out_;
  std::vector<TColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<size_t> widths_;
};

// One column per line, a record's number above its columns.
class TVerticalWriter : public TResultWriter {
 public:
  TVerticalWriter(const TFormatOptions& options, std::ostream& out)
      : options_(options), out_(out) {}

  void Begin(const std::vector<TColumn>& columns) override {
    columns_ = columns;
    record_ = 0;
    width_ = 0;
    // width_ is the widest name, so the padding computed in Row cannot go below zero.
    for (const TColumn& column : columns) width_ = std::max(width_, DisplayWidth(column.Name));
  }

  void Row(const std::vector<TCell>& cells) override {
    std::string text = "-[ RECORD " + std::to_string(++record_) + " ]";
    // The rule reaches over the names and the " | " after them, hence the 3. "-[ RECORD 1 ]" has
    // 13 characters, so with width_ 14 it gets 4 more dashes.
    out_ << text << std::string(text.size() < width_ + 3 ? width_ + 3 - text.size() : 0, '-')
         << "\n";
    for (size_t c = 0; c < cells.size() && c < columns_.size(); ++c) {
      const std::string value = CellText(columns_[c], cells[c], options_);
      bool first = true;
      for (std::string_view line : SplitLines(value)) {
        // Only the first line of a value carries the name; the following ones are indented by the
        // full width so the bars stay in line.
        const std::string name = first ? columns_[c].Name : std::string();
        out_ << name << std::string(width_ - DisplayWidth(name), ' ') << " | " << line << "\n";
        first = false;
      }
    }
  }

  void End() override { out_.flush(); }

 private:
  TFormatOptions options_;
  std::ostream& out_;
  std::vector<TColumn> columns_;
  uint64_t record_ = 0;
  size_t width_ = 0;
};

// Blanks at either end also bring quotes, so that a reader which trims bare fields keeps them. A
// quote inside is doubled: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  // Quoted when it holds a separator, a quote or a line break, or is empty
  // (an unquoted empty field is the null).
  const bool quote = text.empty() || text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     text.front() == ' ' || text.back() == ' ';
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

class TCsvWriter : public TResultWriter {
 public:
  TCsvWriter(const TFormatOptions& options, std::ostream& out) : options_(options), out_(out) {}

  void Begin(const std::vector<TColumn>& columns) override {
    columns_ = columns;
    for (size_t c = 0; c < columns.size(); ++c) out_ << (c ? "," : "") << CsvField(columns[c].Name);
    out_ << "\r\n";
  }

  void Row(const std::vector<TCell>& cells) override {
    for (size_t c = 0; c < cells.size() && c < columns_.size(); ++c) {
      if (c) out_ << ',';
      // A null writes nothing between its commas and does not use the configured null text, while
      // an empty text is written as "". That keeps the two apart.
      if (!cells[c].Null) out_ << CsvField(CellText(columns_[c], cells[c], options_));
    }
    out_ << "\r\n";
  }

  void End() override { out_.flush(); }

 private:
  TFormatOptions options_;
  std::ostream& out_;
  std::vector<TColumn> columns_;
};

// Writes one complete object per line, with no header and no enclosing array, so each line can be
// parsed alone. Begin only remembers the columns, whose names are repeated as keys in every row.
class TJsonWriter : public TResultWriter {
 public:
  TJsonWriter(const TFormatOptions& options, std::ostream& out) : options_(options), out_(out) {}

  void Begin(const std::vector<TColumn>& columns) override { columns_ = columns; }

  void Row(const std::vector<TCell>& cells) override {
    std::string line = "{";
    for (size_t c = 0; c < cells.size() && c < columns_.size(); ++c) {
      if (c) line += ',';
      line += JsonString(columns_[c].Name);
      line += ':';
      line += Value(columns_[c], cells[c]);
    }
    line += "}\n";
    out_ << line;
  }

  void End() override { out_.flush(); }

 private:
  std::string Value(const TColumn& column, const TCell& cell) const {
    // The JSON null is used here, not the configured null text, which would read as a string.
    if (cell.Null) return "null";
    switch (column.Kind) {
      case TValueKind::kNumber:
        // Only a plain decimal number goes out unquoted; anything else (a
        // float's "INF" or "NAN") stays a string so every line parses.
        if (IsJsonNumber(cell.Text)) return cell.Text;
        return JsonString(cell.Text);
      case TValueKind::kBoolean:
        return cell.Text == "TRUE" ? "true" : "false";
      case TValueKind::kBinaryBlob:
        if (options_.BinaryBlobs) return JsonString(HexBytes(cell.Text));
        // Without the blob's bytes the value is an object holding the size, so it cannot be taken
        // for a text value.
        return "{\"blob_size\":" + std::to_string(cell.BlobSize) + "}";
      default:
        return JsonString(cell.Text);
    }
  }

  // Follows JSON's number grammar, which is narrower than what many number parsers take: -0.5e3
  // passes, while 007, .5, 5. and +1 do not.
  static bool IsJsonNumber(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    if (t[i] == '0' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') return false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i < t.size() && t[i] == '.') {
      ++i;
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    // Anything left over, such as a unit or a blank, makes it no number.
    return i == t.size();
  }

  TFormatOptions options_;
  std::ostream& out_;
  std::vector<TColumn> columns_;
};

}  // namespace

// Adds the quotes itself. Valid UTF-8 goes out unchanged, apart from quotes, backslashes and
// control characters, which are escaped.
std::string JsonString(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b == '\n') {
      out += "\\n", ++i;
    } else if (b == '\r') {
      out += "\\r", ++i;
    } else if (b == '\t') {
      out += "\\t", ++i;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
      ++i;
    } else {
      const size_t length = Utf8SequenceAt(text, i);
      if (length == 0) {
        // A byte that starts no UTF-8 sequence: its Latin-1 character.
        out += "\\u00";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  out += '"';
  return out;
}

// The writer keeps a reference to out, so the stream must outlive it, but has its own copy of the
// options.
std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, const TFormatOptions& options,
                                                std::ostream& out) {
  switch (format) {
    case TOutputFormat::kCsv:
      return std::make_unique<TCsvWriter>(options, out);
    case TOutputFormat::kJson:
      return std::make_unique<TJsonWriter>(options, out);
    case TOutputFormat::kVertical:
      return std::make_unique<TVerticalWriter>(options, out);
    // The table is made after the switch, so the function also returns a writer for a value
    // outside the enum.
    case TOutputFormat::kTable:
      break;
  }
  return std::make_unique<TTableWriter>(options, out);
}

}  // namespace quz::sql
