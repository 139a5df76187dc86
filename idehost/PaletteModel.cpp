// Palette descriptions, glyphs and class records. The grammar is in
// docs/palette-file.md; the built-in palette below is written in it, so that
// the default and a file go through one parser.
#include "PaletteModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "Controls.h"
#include "Forms.h"

namespace quz::idehost {

namespace {

// Tabs and tools appear in the order written here. A name may recur on another tab, as TTimer does
// on System and Win 3.1, because the duplicate check covers one tab at a time. A tab without
// tools, such as Servers, is valid. Tools without a color attribute get one from DefaultColour.
constexpr std::string_view kDefaultPalette = R"(# The stand-in IDE's default palette.
[Standard]
Frames       = frame
TMainMenu    = component color=#2060C0
TPopupMenu   = component color=#4080E0
TLabel       = control   letter=A size=32x13
TEdit        = control   size=121x21
TMemo        = control   size=185x89
TButton      = control   size=75x25
TCheckBox    = control   letter=X size=97x17
TRadioButton = control   letter=O size=113x17
TListBox     = control   letter=L size=121x97
TComboBox    = control   letter=C size=145x21
TScrollBar   = control   letter=S size=121x17
TGroupBox    = container letter=G size=185x105
TRadioGroup  = control   letter=R size=185x105
TPanel       = container letter=P size=185x41
TActionList  = component letter=A

[Additional]
TBitBtn       = control   letter=B size=75x25
TSpeedButton  = control   letter=S size=23x22
TMaskEdit     = control   letter=M size=121x21
TStringGrid   = control   letter=G size=320x120
TImage        = control   letter=I size=105x105
TShape        = control   letter=S size=65x65
TBevel        = control   letter=B size=50x50
TScrollBox    = container letter=X size=185x41
TCheckListBox = control   letter=C size=97x97
TSplitter     = control   letter=|  size=3x100
TStaticText   = control   letter=T size=65x17

[Win32]
TTabControl  = container letter=T size=289x193
TPageControl = container letter=P size=289x193
TImageList   = component letter=I
TRichEdit    = control   letter=R size=185x89
TTrackBar    = control   letter=K size=150x45
TProgressBar = control   letter=G size=150x16
TUpDown      = control   letter=U size=17x25
TTreeView    = control   letter=V size=121x97
TListView    = control   letter=W size=250x150
TStatusBar   = control   letter=S size=185x19
TToolBar     = container letter=B size=185x29

[System]
TTimer       = component letter=T color=#C04020
TPaintBox    = control   letter=P size=105x105
TMediaPlayer = control   letter=M size=253x30

[Data Access]
TDataSource     = component letter=D color=#208040
TClientDataSet  = component letter=C color=#208040
TDataSetProvider = component letter=P color=#208040

[Data Controls]
TDBGrid      = control letter=G size=320x120
TDBNavigator = control letter=N size=240x25
TDBText      = control letter=T size=65x17
TDBEdit      = control letter=E size=121x21

[dbExpress]
TSQLConnection  = component letter=C color=#806020
TSQLDataSet     = component letter=D color=#806020
TSQLQuery       = component letter=Q color=#806020
TSQLTable       = component letter=T color=#806020
TSimpleDataSet  = component letter=S color=#806020

[Dialogs]
TOpenDialog  = component letter=O color=#A0A020
TSaveDialog  = component letter=S color=#A0A020
TFontDialog  = component letter=F color=#A0A020
TColorDialog = component letter=C color=#A0A020
TPrintDialog = component letter=P color=#A0A020
TFindDialog  = component letter=F color=#A0A020

[Win 3.1]
TTabSet           = control   letter=T size=185x21
TOutline          = control   letter=O size=121x97
TTimer            = component letter=T color=#C04020
TFileListBox      = control   letter=F size=145x97
TDirectoryListBox = control   letter=D size=145x97
TDriveComboBox    = control   letter=V size=145x19

[Samples]
TGauge    = control letter=G size=100x100
TSpinEdit = control letter=S size=121x22
TCalendar = control letter=C size=320x120

[Servers]
)";

// Twelve colours that tell glyphs apart, as 0x00BBGGRR.
constexpr TColor kGlyphColours[] = {0x00C06020, 0x002080E0, 0x0040A040, 0x00A040A0,
                                    0x000060C0, 0x00808000, 0x00C08040, 0x004040C0,
                                    0x00008080, 0x00606060, 0x00C04080, 0x00209060};

// Returns a view into the caller's text, without a copy. The carriage return is stripped at the
// end only, which takes care of files with CRLF line ends, since they are read in binary mode.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Builds messages such as "default:3: empty tool name". It never returns, so callers go on without
// an else branch, relying on the check having passed.
[[noreturn]] void Fail(std::string_view source, int line, const std::string& reason) {
  throw EPaletteFileError(std::string(source) + ":" + std::to_string(line) + ": " + reason);
}

// Picks a colour from the name alone, so a tool keeps its colour between runs and wherever it
// stands in the file. The unsigned hash may wrap without harm. For "A" it is 65, and 65 % 12 = 5
// picks the sixth colour.
TColor DefaultColour(std::string_view name) {
  unsigned hash = 0;
  for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
  return kGlyphColours[hash % std::size(kGlyphColours)];
}

// Accepts "32x13" as width 32 and height 13. It splits at the first x, so "1x2x3" fails on the
// second x. The outputs may already be changed when it returns false; ParseTool throws in that
// case.
bool ParseSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  auto number = [](std::string_view digits, int& out) {
    // Four digits at most keep the value within 9999, so the sum below cannot overflow. Zero is
    // refused at the end.
    if (digits.empty() || digits.size() > 4) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return out > 0;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

bool ParseColour(std::string_view text, TColor& colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  unsigned rgb = 0;
  for (char c : text.substr(1)) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return false;
    rgb = rgb * 16 + static_cast<unsigned>(digit);
  }
  // Swaps red and blue, since text has red first and TColor has it in the low byte: #2060C0
  // becomes 0x00C06020.
  colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

// Expects a trimmed line that is not empty. For "TLabel = control letter=A size=32x13" the kind
// first sets 75x25, the name gives the letter L and a colour, and the attributes then replace the
// letter with A and the size with 32x13. Attributes may come in any order, and a repeated one
// overrides the earlier.
TToolSpec ParseTool(std::string_view line, std::string_view source, int number) {
  // The first equals sign ends the name; later ones belong to the attributes.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) Fail(source, number, "expected NAME = KIND");
  TToolSpec spec;
  spec.name = std::string(Trim(line.substr(0, eq)));
  if (spec.name.empty()) Fail(source, number, "empty tool name");
  if (spec.name.find_first_of(" \t") != std::string::npos)
    Fail(source, number, "blank in tool name '" + spec.name + "'");
  // Reading by words skips any run of blanks, so columns can be aligned freely, but an attribute
  // cannot contain a blank.
  std::istringstream words{std::string(line.substr(eq + 1))};
  std::string kind;
  if (!(words >> kind)) Fail(source, number, "missing kind of '" + spec.name + "'");
  static const std::map<std::string, TToolKind> kKinds = {{"control", TToolKind::kControl},
                                                          {"container", TToolKind::kContainer},
                                                          {"component", TToolKind::kComponent},
                                                          {"frame", TToolKind::kFrame}};
  const auto found = kKinds.find(kind);
  if (found == kKinds.end()) Fail(source, number, "unknown kind '" + kind + "'");
  spec.kind = found->second;
  // Defaults come before the attribute loop, so that a size given in the text wins.
  switch (spec.kind) {
    case TToolKind::kControl:
      spec.width = 75, spec.height = 25;
      break;
    case TToolKind::kContainer:
      spec.width = 185, spec.height = 41;
      break;
    default:
      spec.width = spec.height = kGlyphSize;
      break;
  }
  // Skips the customary T of class names: TEdit gives E, while Frames gives F. A tool named just T
  // keeps its T.
  const bool leading_t = spec.name.size() > 1 && spec.name[0] == 'T';
  spec.letter = static_cast<char>(
      std::toupper(static_cast<unsigned char>(leading_t ? spec.name[1] : spec.name[0])));
  spec.color = DefaultColour(spec.name);
  std::string attribute;
  while (words >> attribute) {
    const size_t sep = attribute.find('=');
    const std::string key = attribute.substr(0, sep);
    // Without an equals sign, key is the whole word and value is empty, so a bare "size" is
    // reported as a bad size.
    const std::string value = sep == std::string::npos ? "" : attribute.substr(sep + 1);
    // A letter value that is not exactly one byte falls through to the last branch and is reported
    // as an unknown attribute.
    if (key == "letter" && value.size() == 1) {
      spec.letter = value[0];
    } else if (key == "color") {
      if (!ParseColour(value, spec.color)) Fail(source, number, "bad colour '" + value + "'");
    } else if (key == "size") {
      if (!ParseSize(value, spec.width, spec.height))
        Fail(source, number, "bad size '" + value + "'");
    } else {
      Fail(source, number, "unknown attribute '" + attribute + "'");
    }
  }
  return spec;
}

}  // namespace

// Goes through the text line by line; each tool joins the latest tab. The first error throws, so a
// caller gets a complete palette or none. The results own their strings and do not depend on text
// afterwards.
std::vector<TTabSpec> ParsePaletteText(std::string_view text, std::string_view source) {
  std::vector<TTabSpec> tabs;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // Takes off the line with its newline; a last line without one is taken whole, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so that messages give the real position
    // in the file.
    ++number;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Also catches a lone "[", so the line has at least two characters when the brackets are cut
      // off below.
      if (line.back() != ']') Fail(source, number, "tab caption without ']'");
      const std::string caption(Trim(line.substr(1, line.size() - 2)));
      if (caption.empty() || caption.find(']') != std::string::npos)
        Fail(source, number, "bad tab caption");
      for (const TTabSpec& tab : tabs)
        if (tab.caption == caption) Fail(source, number, "tab '" + caption + "' appears twice");
      tabs.push_back({caption, {}});
      continue;
    }
    if (tabs.empty()) Fail(source, number, "tool before the first tab");
    TToolSpec spec = ParseTool(line, source, number);
    for (const TToolSpec& other : tabs.back().tools)
      if (other.name == spec.name)
        Fail(source, number,
             "'" + spec.name + "' appears twice on tab '" + tabs.back().caption + "'");
    tabs.back().tools.push_back(std::move(spec));
  }
  // Empty text or text of comments only ends here; for an empty file the reported line is 0.
  if (tabs.empty()) Fail(source, number, "no tab");
  return tabs;
}

std::vector<TTabSpec> ReadPaletteFile(const std::string& path) {
  // Binary mode leaves the line ends as they are; Trim removes the carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EPaletteFileError("Cannot read the palette file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParsePaletteText(text.str(), path);
}

std::vector<TTabSpec> DefaultPalette() { return ParsePaletteText(kDefaultPalette, "default"); }

namespace {

// Mixes one part colour with two parts white in each channel: 0 becomes 170, 32 becomes 180 and
// 255 stays 255. No result exceeds 255, so channels cannot spill into each other.
TColor Lighter(TColor colour) {
  auto mix = [](unsigned c) { return (c + 2 * 255) / 3; };
  return mix(colour & 0xFF) | (mix((colour >> 8) & 0xFF) << 8) | (mix((colour >> 16) & 0xFF) << 16);
}

void Fill(TCanvas& canvas, TColor colour, TRect rect) {
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(colour);
  canvas.FillRect(rect);
}

// FrameRect draws with the brush, not the pen, and this function sets only the colour. The brush
// has to be solid already, which Fill and Letter both leave it.
void Frame(TCanvas& canvas, TColor colour, TRect rect) {
  canvas.Brush().SetColor(colour);
  canvas.FrameRect(rect);
}

void Letter(TCanvas& canvas, char letter, TColor colour, TRect box) {
  canvas.Font().SetName("Tahoma");
  // A negative height asks for the character height without the internal leading.
  canvas.Font().SetHeight(-13);
  canvas.Font().SetStyle(fsBold);
  canvas.Font().SetColor(colour);
  // A clear brush keeps TextOut from painting a background box over the shapes already drawn. It
  // is set back to solid below for the next Fill or Frame.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  const std::string text(1, letter);
  const int x = box.Left + (box.Width() - canvas.TextWidth(text)) / 2;
  const int y = box.Top + (box.Height() - canvas.TextHeight(text)) / 2;
  canvas.TextOut(x, y, text);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

}  // namespace

// Replaces whatever the bitmap held. The shapes use fixed coordinates, so a change of kGlyphSize
// would not scale them. In each case the order matters, because later shapes cover earlier ones
// and the letter comes last.
void DrawToolGlyph(const TToolSpec& spec, TBitmap& glyph) {
  glyph.SetSize(kGlyphSize, kGlyphSize);
  TCanvas& canvas = glyph.Canvas();
  const TColor face = 0x00D8E9EC;  // a light button face, the same in every theme
  Fill(canvas, face, Rect(0, 0, kGlyphSize, kGlyphSize));
  switch (spec.kind) {
    case TToolKind::kControl:
      // A filled button-like block with a shadow.
      Fill(canvas, 0x00808080, Rect(5, 8, 25, 23));
      // Lies two pixels up and left of the grey block, leaving a strip of it visible on the right
      // and below.
      Fill(canvas, spec.color, Rect(3, 6, 23, 21));
      Letter(canvas, spec.letter, clWhite, Rect(3, 6, 23, 21));
      break;
    case TToolKind::kContainer:
      // An outlined box with a title strip: something that holds controls.
      Fill(canvas, clWhite, Rect(3, 4, 25, 24));
      Fill(canvas, spec.color, Rect(3, 4, 25, 9));
      // Drawn after both fills, which would cover the outline. The letter is then centred in the
      // 15 rows under the title strip.
      Frame(canvas, spec.color, Rect(3, 4, 25, 24));
      Letter(canvas, spec.letter, spec.color, Rect(3, 9, 25, 24));
      break;
    case TToolKind::kComponent:
      // A light tile with a dark band and a folded corner: a non-visual component.
      Fill(canvas, Lighter(spec.color), Rect(4, 4, 24, 24));
      Fill(canvas, spec.color, Rect(4, 4, 24, 8));
      Frame(canvas, spec.color, Rect(4, 4, 24, 24));
      canvas.Pen().SetColor(spec.color);
      canvas.MoveTo(19, 23);
      // LineTo leaves out its end point, so the diagonal runs from (19, 23) to (22, 20), inside
      // the outline.
      canvas.LineTo(23, 19);
      Letter(canvas, spec.letter, spec.color, Rect(4, 8, 24, 24));
      break;
    // Uses fixed greys instead of spec.color; the darker strip is the title bar of the outer
    // frame.
    case TToolKind::kFrame:
      // Two nested frames.
      Frame(canvas, 0x00404040, Rect(2, 3, 26, 25));
      Frame(canvas, 0x00808080, Rect(6, 9, 22, 21));
      Fill(canvas, 0x00404040, Rect(2, 3, 26, 7));
      Letter(canvas, spec.letter, 0x00404040, Rect(6, 9, 22, 21));
      break;
  }
}

void DrawArrowGlyph(TBitmap& glyph) {
  glyph.SetSize(kGlyphSize, kGlyphSize);
  TCanvas& canvas = glyph.Canvas();
  Fill(canvas, 0x00D8E9EC, Rect(0, 0, kGlyphSize, kGlyphSize));
  // The mouse pointer: a filled triangle with a tail, outlined in black.
  canvas.Pen().SetColor(clBlack);
  // Each row starts at x = 9 and widens by two pixels every three rows: one pixel in row 0, eight
  // in row 11. The + 1 makes up for the end point that LineTo leaves out; without it row 0 would
  // be empty.
  for (int row = 0; row < 12; ++row) {
    canvas.MoveTo(9, 6 + row);
    canvas.LineTo(9 + row * 2 / 3 + 1, 6 + row);
  }
  // Two parallel lines one pixel apart give the tail double width.
  canvas.MoveTo(12, 16);
  canvas.LineTo(15, 22);
  canvas.MoveTo(13, 16);
  canvas.LineTo(16, 22);
}

namespace {

// The CLX framework's own control root, and the roots of user classes.
const TClassInfo kClxControl{"TControl", &TComponent::kClass};
const TClassInfo kDataModule{"TDataModule", &TComponent::kClass};
const TClassInfo kFrame{"TFrame", &TWinControl::kClass};

// Runs its body once per process, however many TClassRecords are made, so each group is started a
// single time.
void EnsureGroups() {
  static bool started = false;
  if (started) return;
  started = true;
  StartClassGroup(&TControl::kClass);
  StartClassGroup(&kClxControl);
}

}  // namespace

TClass VclGroupRoot() { return &TControl::kClass; }
TClass ClxGroupRoot() { return &kClxControl; }
TClass DataModuleClass() { return &kDataModule; }
TClass FrameClass() { return &kFrame; }

// The class infos are registered by address and take their name from this record, so records are
// held by unique_ptr and do not move when the list grows.
struct TClassRecords::Record {
  std::string name;  // the storage behind the records' names
  TClassInfo vcl;
  TClassInfo clx;
  bool has_clx = false;
  int count = 0;
};

// The CLX root is registered as well, so that a package finds it by name
// while the CLX group is active.
TClassRecords::TClassRecords() {
  // Has to come first, so that the groups exist when the CLX root and later the tools' classes are
  // registered.
  EnsureGroups();
  RegisterClass(&kClxControl);
}

TClassRecords::~TClassRecords() {
  UnregisterClass(&kClxControl);
  // Registered addresses must be withdrawn before the records are freed. Those in user_ are left
  // out, because UserClass does not register its classes.
  for (const auto& record : records_) {
    UnregisterClass(&record->vcl);
    if (record->has_clx) UnregisterClass(&record->clx);
  }
}

// Counts uses by name: a TTimer added from two tabs has one record with count 2, and Remove must
// be called twice to drop it. The kind given first decides which classes are made; later calls
// only raise the count. Frames get no record.
void TClassRecords::Add(const TToolSpec& spec) {
  if (spec.kind == TToolKind::kFrame) return;
  for (const auto& record : records_)
    if (record->name == spec.name) {
      ++record->count;
      return;
    }
  auto record = std::make_unique<Record>();
  record->name = spec.name;
  record->count = 1;
  const bool visual = spec.kind == TToolKind::kControl || spec.kind == TToolKind::kContainer;
  record->vcl = TClassInfo{record->name, visual ? &TWinControl::kClass : &TComponent::kClass};
  RegisterClass(&record->vcl);
  if (visual) {
    // Has the same name as the vcl record but a different root, which puts the two in separate
    // class groups. Non-visual tools have just the one record under TComponent.
    record->clx = TClassInfo{record->name, &kClxControl};
    record->has_clx = true;
    RegisterClass(&record->clx);
  }
  records_.push_back(std::move(record));
}

void TClassRecords::Remove(std::string_view name) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if ((*it)->name != name) continue;
    // While other uses remain, the classes stay registered. On the last one they are unregistered
    // before the erase frees them. An unknown name changes nothing.
    if (--(*it)->count > 0) return;
    UnregisterClass(&(*it)->vcl);
    if ((*it)->has_clx) UnregisterClass(&(*it)->clx);
    records_.erase(it);
    return;
  }
}

TClass TClassRecords::UserClass(std::string_view name, TClass parent) {
  // Asking again with the same name and parent gives the same pointer, so classes can be compared
  // by address. The same name with another parent makes a separate class.
  for (const auto& record : user_)
    if (record->name == name && record->vcl.parent == parent) return &record->vcl;
  auto record = std::make_unique<Record>();
  record->name = std::string(name);
  record->vcl = TClassInfo{record->name, parent};
  user_.push_back(std::move(record));
  return &user_.back()->vcl;
}

}  // namespace quz::idehost
