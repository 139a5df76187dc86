// The stand-in's scenario scripts (idehost/Script.h) on the expert: a script
// reaches the window by names, its keys and clicks act as a user's (an
// action's shortcut fires, a click on the list is no drop elsewhere), its
// pictures of the window, a pop-up menu and a modal dialog are written, and
// a failing line is reported with its number and stops the script.
#include <QImage>

#include "Exception.h"
#include "ExpertFixture.h"
#include "Script.h"

namespace quz::experttest {
namespace {

class StandInScriptTest : public TExpertTest {
 protected:
  void SetUp() override {
    TExpertTest::SetUp();
    StartIde(7, kKnownPalette);
    Ide().OpenModule(idehost::TRootKind::kForm, "Form1");
    Ide().Show();
  }
  std::string Out(const std::string& name) const { return InstallDir() + "/" + name; }
  // The failure text of a script, empty when it ran.
  std::string Failure(const std::string& text) {
    try {
      idehost::RunScriptText(Ide(), text, "test.script");
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }
};

TEST_F(StandInScriptTest, AScriptDrivesTheWindowByNamesAndWritesItsPictures) {
  const std::string script =
      "# the View command shows the window\n"
      "form AppBuilder\n"
      "action ViewMirelo\n"
      "form frmMirelo\n"
      "type lbComponents ed\n"
      "shot " +
      Out("mask.png") +
      "\n"
      "key lbComponents Escape\n"
      "click-item lbComponents TButton\n"
      "key lbComponents Return\n"
      "on-popup " +
      Out("menu.png") +
      "\n"
      "right-click-item lbComponents TButton\n"
      "on-modal " +
      Out("about.png") +
      "\n"
      "action actAbout\n";
  ASSERT_EQ(Failure(script), "");
  EXPECT_EQ(MaskLabel(), "All Components");
  EXPECT_EQ(Selected(), "TButton");

  // Enter ran the add command on the clicked item; the click itself put
  // nothing on the form.
  ASSERT_EQ(Ide().Created().size(), 1u);
  EXPECT_EQ(Ide().Created()[0].type_name, "TButton");
  EXPECT_FALSE(Ide().Created()[0].dropped);
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=1"}));

  const QImage mask(QString::fromStdString(Out("mask.png")));
  ASSERT_FALSE(mask.isNull());
  EXPECT_EQ(mask.size(), QSize(Window()->Width(), Window()->Height()));
  // The menu pops up at the click inside the list and reaches beyond it.
  const QImage menu(QString::fromStdString(Out("menu.png")));
  ASSERT_FALSE(menu.isNull());
  EXPECT_GT(menu.width(), mask.width());
  const QImage about(QString::fromStdString(Out("about.png")));
  ASSERT_FALSE(about.isNull());
  EXPECT_EQ(about.size(), QSize(381, 123));
}

TEST_F(StandInScriptTest, AFailingLineIsNamedAndStopsTheScript) {
  const std::string show = "form AppBuilder\naction ViewMirelo\nform frmMirelo\n";
  struct TCase {
    std::string script;
    std::string failure;
  };
  const std::vector<TCase> cases = {
      {"form frmNone\n", "test.script:1: the application owns no form frmNone"},
      {"\n# hidden still\nform frmMirelo\nclick lbComponents\n",
       "test.script:4: lbComponents is not shown"},
      {show + "action actNone\n", "test.script:4: frmMirelo has no actNone"},
      {show + "key lbComponents Fnord\n", "test.script:4: not a key: Fnord"},
      {show + "click-item lbComponents TNone\n", "test.script:4: lbComponents lists no TNone"},
      {show + "jump lbComponents\n", "test.script:4: unknown command jump"},
      {show + "on-popup " + Out("never.png") + "\nshot " + Out("window.png") + "\n",
       "test.script:5: on-popup " + Out("never.png") + ": no pop-up menu was shown"},
      {show + "on-modal " + Out("never.png") + " maybe\n",
       "test.script:4: on-modal answers ok or cancel, not maybe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Failure(c.script), c.failure);
  }
  // A failing line stops the script: what follows does not run.
  EXPECT_NE(Failure(show + "type lbComponents ed\nbogus\nkey lbComponents Escape\n"), "");
  EXPECT_EQ(MaskLabel(), "Mask: ed...");
}

}  // namespace
}  // namespace quz::experttest
