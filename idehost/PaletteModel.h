// The component palette as data: the tabs and tools read from a palette
// description (docs/palette-file.md) or the built-in default, the glyph the
// stand-in draws for each tool, and the class records it registers for the
// tools in the class library's class registry (a VCL and a CLX group).
// Showing the palette is PaletteControl's business; using the classes is the
// designer's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "Exception.h"
#include "Graphics.h"

namespace quz::idehost {

class EPaletteFileError : public Exception {
 public:
  using Exception::Exception;
};

enum class TToolKind { kControl, kContainer, kComponent, kFrame };

struct TToolSpec {
  std::string name;  // the class name, or the frame tool's name
  TToolKind kind = TToolKind::kControl;
  char letter = '?';
  TColor color = clBlack;
  int width = 75;  // the default size the designer gives a new instance
  int height = 25;
};

struct TTabSpec {
  std::string caption;
  std::vector<TToolSpec> tools;
};

// Parses a palette description; `source` names it in error messages.
// EPaletteFileError ("source:line: reason") on any fault.
std::vector<TTabSpec> ParsePaletteText(std::string_view text, std::string_view source);
// Reads and parses a file; EPaletteFileError also when it cannot be read.
std::vector<TTabSpec> ReadPaletteFile(const std::string& path);
// The built-in palette.
std::vector<TTabSpec> DefaultPalette();

// Draws the tool's 28 x 28 glyph on `glyph` (resized to 28 x 28): a picture
// by kind in the tool's colour with its letter.
inline constexpr int kGlyphSize = 28;
void DrawToolGlyph(const TToolSpec& spec, TBitmap& glyph);
// The arrow of the palette's selector button, 28 x 28.
void DrawArrowGlyph(TBitmap& glyph);

// The roots of the two class groups. The VCL group's root is the class
// library's TControl; the CLX group's is a TControl of its own.
TClass VclGroupRoot();
TClass ClxGroupRoot();
// The parents of user roots: TForm is the class library's.
TClass DataModuleClass();
TClass FrameClass();

// Class records of the palette's tools, registered while this object lives.
// Controls and containers get a VCL record (below the class library's
// TWinControl) and a CLX twin (below the CLX TControl); components one record
// below TComponent, seen from both groups; frames none. A name registered
// twice (the same tool on two tabs) is registered once and counted.
class TClassRecords {
 public:
  TClassRecords();
  ~TClassRecords();
  TClassRecords(const TClassRecords&) = delete;
  TClassRecords& operator=(const TClassRecords&) = delete;

  void Add(const TToolSpec& spec);
  // Drops one count of the name; unregisters at the last.
  void Remove(std::string_view name);
  // A class record of this object's own for a user class (TForm1), kept for
  // the object's life; not registered.
  TClass UserClass(std::string_view name, TClass parent);

 private:
  struct Record;
  std::vector<std::unique_ptr<Record>> records_;
  std::vector<std::unique_ptr<Record>> user_;
};

}  // namespace quz::idehost
