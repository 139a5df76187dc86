// The component list: one entry per palette tool, item height, glyphs made
// lazily and once, the frame tool's fallback glyph, and putting a component
// on the designed form by the add command and by dragging onto the designer.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

using idehost::TRootKind;

class ExpertListTest : public TExpertTest {
 protected:
  void StartKnown() { StartIde(7, kKnownPalette); }
  int TabIndexOf(const std::string& caption) {
    const auto tabs = Ide().PaletteTabs();
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i] == caption) return static_cast<int>(i);
    return -1;
  }
  static TImageList* ComponentImages() { return Part<TImageList>("ComponentImages"); }
  // Rows of the list that lie in its client area, from the top item on.
  static int RowsInView() {
    TListBox* list = List();
    const TRect client = list->ClientRect();
    int rows = 0;
    for (int i = list->TopIndex(); i < list->Count(); ++i) {
      if (list->ItemRect(i).Top >= client.Bottom) break;
      ++rows;
    }
    return rows;
  }
  static QImage Glyph(TImageList* images, int index) {
    TBitmap bitmap;
    images->GetBitmap(index, bitmap);
    return bitmap.Image().convertToFormat(QImage::Format_ARGB32);
  }
};

TEST_F(ExpertListTest, EveryToolIsListedOnceAndTheAllViewShowsTheTNamesByName) {
  TPaletteLayout palette = kKnownPalette;
  palette[1].tools.push_back("TButton");  // the same name on a second tab
  StartIde(7, palette);
  std::vector<std::string> expected = kKnownAllView;
  expected.insert(std::find(expected.begin(), expected.end(), "TButton"), "TButton");
  EXPECT_EQ(ListItems(), expected);
  EXPECT_EQ(MaskLabel(), "All Components");
  EXPECT_EQ(StatusText(), "17 component(s)");

  // Each tab's view holds its own TButton.
  for (const char* tab : {"Standard", "Additional"}) {
    SCOPED_TRACE(tab);
    ClickCategory(tab);
    EXPECT_EQ(MaskLabel(), tab);
    const auto items = ListItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), "TButton"), 1);
  }
}

TEST_F(ExpertListTest, ItemsAre32PixelsHigh) {
  StartKnown();
  ShowExpert();
  TListBox* list = List();
  ASSERT_GE(list->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->ItemRect(i).Height(), 32);
    EXPECT_EQ(list->ItemRect(i).Top, list->ItemRect(0).Top + 32 * i);
  }
}

TEST_F(ExpertListTest, GlyphsAreMadeOnFirstDrawingOncePerRecordAndDroppedAtEveryReload) {
  StartKnown();
  TImageList* images = ComponentImages();
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->Count(), 0) << "glyphs made before anything was drawn";

  ShowExpert();
  List()->Handle()->grab();
  const int rows = RowsInView();
  ASSERT_GT(rows, 0);
  EXPECT_EQ(images->Count(), rows);
  // Drawing the same items again makes nothing new.
  List()->Handle()->grab();
  List()->Handle()->repaint();
  EXPECT_EQ(images->Count(), rows);

  Run("actRefresh");
  EXPECT_EQ(images->Count(), 0);
  List()->Handle()->grab();
  EXPECT_EQ(images->Count(), RowsInView());
}

TEST_F(ExpertListTest, TheFrameToolGetsFallbackGlyphOneAndPaletteToolsTheirOwn) {
  StartIde(7, {{"Standard", {"Frames", "TButton"}}});
  ShowExpert();
  // Palette glyphs come through the designer: without one every tool would
  // get a fallback glyph.
  Ide().OpenModule(TRootKind::kForm, "Form1");
  Ticks(1);
  // The tab's view: Frames, then TButton.
  QTest::keyClick(ListWidget(), Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(MaskLabel(), "Standard");
  ASSERT_EQ(ListItems(), (std::vector<std::string>{"Frames", "TButton"}));
  TImageList* images = ComponentImages();
  TImageList* fallback = Part<TImageList>("ImageList1");
  ASSERT_NE(fallback, nullptr);
  ASSERT_EQ(fallback->Count(), 2);
  List()->Handle()->grab();
  // One glyph per record, whichever view drew it first.
  ASSERT_EQ(images->Count(), 2);
  const QImage first = Glyph(images, 0), second = Glyph(images, 1);
  const QImage any_tool = Glyph(fallback, 0), frame = Glyph(fallback, 1);
  EXPECT_EQ((first == frame) + (second == frame), 1) << "the frame tool's glyph is not fallback 1";
  const QImage& own = first == frame ? second : first;
  EXPECT_NE(own, any_tool) << "TButton got a fallback glyph";
  EXPECT_NE(own, frame);
}

// The three ways to run the add command, each with another tool.
TEST_F(ExpertListTest, AddCommandCreatesTheComponentThroughTheFormEditorAndRecordsTheUse) {
  StartKnown();
  ShowExpert();
  Ide().OpenModule(TRootKind::kForm, "Form1");
  Ticks(1);  // the watch reloads once for the first designer

  struct TCase {
    const char* how;
    const char* tool;
    std::function<void()> run;
    std::string mu, ru;
  };
  const std::vector<TCase> cases = {
      {"Enter", "TButton", [] { Key(Qt::Key_Return); }, Lines({"TButton=1"}), Lines({"TButton"})},
      {"double click", "TEdit",
       [] {
         QTest::mouseDClick(MouseWidget(List()), Qt::LeftButton, {},
                            ItemCenter(List()->ItemIndex()));
       },
       Lines({"TButton=1", "TEdit=1"}), Lines({"TEdit", "TButton"})},
      {"actAddToForm", "TLabel", [] { Run("actAddToForm"); },
       Lines({"TButton=1", "TEdit=1", "TLabel=1"}), Lines({"TLabel", "TEdit", "TButton"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The palette shows another tab before the command.
    Ide().TabControl()->SetTabIndex(TabIndexOf("Win32"));
    Select(c.tool);
    const size_t created_before = Ide().Created().size();
    const int shown_before = Ide().DesignerShownCount();
    c.run();
    ASSERT_EQ(Ide().Created().size(), created_before + 1);
    const auto& created = Ide().Created().back();
    EXPECT_EQ(created.type_name, c.tool);
    EXPECT_EQ(created.container, "Form1");
    EXPECT_EQ(created.asked_x, 0);
    EXPECT_EQ(created.asked_y, 0);
    EXPECT_EQ(created.asked_width, 0);
    EXPECT_EQ(created.asked_height, 0);
    EXPECT_FALSE(created.dropped);
    EXPECT_EQ(Ide().PaletteTabIndex(), TabIndexOf("Standard"));
    EXPECT_GT(Ide().DesignerShownCount(), shown_before);
    EXPECT_EQ(ReadFile(kMuFile), c.mu);
    EXPECT_EQ(ReadFile(kRuFile), c.ru);
    EXPECT_EQ(ReadFile(kRuTabsFile), Lines({"Standard"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return List()->Focused(); }, 2000));
  }
}

TEST_F(ExpertListTest, TheFirstSelectedComponentIsTheContainer) {
  StartKnown();
  Ide().OpenModule(TRootKind::kForm, "Form1");
  Select("TPanel");
  Run("actAddToForm");
  ASSERT_EQ(Ide().Created().size(), 1u);
  const std::string panel = Ide().Created().back().name;
  Ide().SelectComponent(panel);
  Select("TButton");
  Run("actAddToForm");
  ASSERT_EQ(Ide().Created().size(), 2u);
  EXPECT_EQ(Ide().Created().back().type_name, "TButton");
  EXPECT_EQ(Ide().Created().back().container, panel);
}

TEST_F(ExpertListTest, WithoutAnOpenModuleNothingIsCreatedOrRecorded) {
  StartKnown();
  ShowExpert();
  const int tab_before = Ide().PaletteTabIndex();
  Select("TButton");
  Key(Qt::Key_Return);
  Run("actAddToForm");
  EXPECT_TRUE(Ide().Created().empty());
  EXPECT_FALSE(FileExists(kMuFile));
  EXPECT_FALSE(FileExists(kRuFile));
  EXPECT_FALSE(FileExists(kRuTabsFile));
  EXPECT_EQ(Ide().PaletteTabIndex(), tab_before);
}

class ExpertDragTest : public ExpertListTest {
 protected:
  void SetUp() override {
    ExpertListTest::SetUp();
    StartKnown();
    ShowExpert();
    // The offscreen screen is 800 x 600 and finds no window under the mouse
    // beyond it; the IDE's window is made to fit, docks and all.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Ide().MainForm()->SetBounds(screen.x(), screen.y(), screen.width() - 20, screen.height() - 20);
    Ide().OpenModule(TRootKind::kForm, "Form1");
    Ticks(1);
    ASSERT_NE(Ide().DesignerWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Ide().DesignerWindow()->Handle()->window()));
  }
  static QPoint GlobalCenter(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
  }
  // Presses on the item, moves the mouse to `release_at` and releases there.
  void Drag(const std::string& tool, QWidget* release_widget) {
    const QPoint release_at = GlobalCenter(release_widget);
    const int index = IndexOf(tool);
    ASSERT_GE(index, 0);
    QWidget* viewport = MouseWidget(List());
    const QPoint press = ItemCenter(index);
    TMouse::SetCursorPos({viewport->mapToGlobal(press).x(), viewport->mapToGlobal(press).y()});
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    EXPECT_EQ(Screen().Cursor(), crDrag);
    EXPECT_EQ(Selected(), tool);
    QWidget* under = WindowFromPoint({release_at.x(), release_at.y()});
    ASSERT_NE(under, nullptr);
    ASSERT_EQ(TControl::FromHandle(under), TControl::FromHandle(release_widget))
        << "another window covers the release point";
    TMouse::SetCursorPos({release_at.x(), release_at.y()});
    const QPoint local = viewport->mapFromGlobal(release_at);
    QTest::mouseMove(viewport, local);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, local);
  }
};

TEST_F(ExpertDragTest, ReleasedOverTheDesignerTheToolIsDroppedAndTheArrowRestored) {
  Drag("TButton", Ide().DesignerWindow()->Handle());
  ASSERT_EQ(Ide().Created().size(), 1u);
  EXPECT_EQ(Ide().Created().back().type_name, "TButton");
  EXPECT_TRUE(Ide().Created().back().dropped);
  EXPECT_EQ(Ide().PaletteSelectedIndex(), -1);
  EXPECT_EQ(Ide().PaletteSelectedToolName(), "");
  EXPECT_EQ(Ide().PaletteTabIndex(), TabIndexOf("Standard"));
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=1"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TButton"}));
}

TEST_F(ExpertDragTest, ReleasedOverTheListNothingIsCreated) {
  Drag("TEdit", MouseWidget(List()));
  EXPECT_TRUE(Ide().Created().empty());
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_FALSE(FileExists(kMuFile));
  // A later drag still works: the first one ended.
  Drag("TEdit", Ide().DesignerWindow()->Handle());
  ASSERT_EQ(Ide().Created().size(), 1u);
  EXPECT_EQ(Ide().Created().back().type_name, "TEdit");
}

}  // namespace
}  // namespace quz::experttest
