// The Designer host end to end: Qt Designer itself, started twice on one
// private home (offscreen, the build's plugins on QT_PLUGIN_PATH, a form
// opened from the command line), with the host plugin and this suite's
// probe plugin (probe/Probe.cpp), which works the "Components" window with
// real input from inside Designer and reports what it saw. The first
// session works a fresh home; the second shows what the first left behind.
// Both sessions run once for the suite; each test checks one behaviour.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quz::designertest {
namespace {

constexpr const char* kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>400</width><height>300</height></rect>
  </property>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

// A session may take a few seconds on a loaded machine; a hung one is
// killed after this.
constexpr int kSessionMs = 90000;

using TReport = std::map<std::string, std::string>;

struct TSession {
  bool finished = false;
  int exit_code = -1;
  std::string output;
  TReport report;
};

std::string ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

class DesignerHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    QFile form(home_->filePath("form.ui"));
    ASSERT_TRUE(form.open(QIODevice::WriteOnly));
    form.write(kForm);
    form.close();
    first_ = Run("first");
    second_ = Run("second");
  }
  static void TearDownTestSuite() { home_.reset(); }

  static TSession Run(const std::string& phase) {
    TSession session;
    const QString report = home_->filePath(QString::fromStdString("report-" + phase + ".txt"));
    QDir(home_->path()).mkpath("runtime");
    QFile::setPermissions(home_->filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_->path());
    env.insert("XDG_CONFIG_HOME", home_->filePath(".config"));
    env.insert("XDG_DATA_HOME", home_->filePath(".local/share"));
    env.insert("XDG_RUNTIME_DIR", home_->filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", QUZ_HOST_PLUGIN_PATH ":" QUZ_PROBE_PLUGIN_PATH);
    env.insert("QUZ_PROBE_PHASE", QString::fromStdString(phase));
    env.insert("QUZ_PROBE_REPORT", report);
    if (const QString preload = QStringLiteral(QUZ_DESIGNER_PRELOAD); !preload.isEmpty()) {
      env.insert("LD_PRELOAD", preload);
      env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }
    QProcess designer;
    designer.setProcessEnvironment(env);
    designer.setWorkingDirectory(home_->path());
    designer.setProcessChannelMode(QProcess::MergedChannels);
    designer.start(QUZ_DESIGNER_EXE, {home_->filePath("form.ui")});
    session.finished = designer.waitForStarted() && designer.waitForFinished(kSessionMs);
    if (!session.finished) {
      designer.kill();
      designer.waitForFinished();
    }
    session.exit_code = designer.exitStatus() == QProcess::NormalExit ? designer.exitCode() : -1;
    session.output = designer.readAll().toStdString();
    std::istringstream lines(ReadText(report));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find('=');
      if (at != std::string::npos) session.report[line.substr(0, at)] = line.substr(at + 1);
    }
    return session;
  }

  static std::string Get(const TSession& session, const std::string& key) {
    auto found = session.report.find(key);
    return found != session.report.end() ? found->second : "<not reported>";
  }
  static void ExpectRan(const TSession& session) {
    ASSERT_TRUE(session.finished) << "Designer did not end in time:\n" << session.output;
    ASSERT_EQ(session.exit_code, 0) << session.output;
    ASSERT_EQ(Get(session, "started"), "1") << "the Components window never came up:\n"
                                            << session.output;
  }
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    return parts;
  }

  static std::unique_ptr<QTemporaryDir> home_;
  static TSession first_;
  static TSession second_;
};

std::unique_ptr<QTemporaryDir> DesignerHostTest::home_;
TSession DesignerHostTest::first_;
TSession DesignerHostTest::second_;

TEST_F(DesignerHostTest, TheViewMenuCommandDocksTheWindowInDesigner) {
  ExpectRan(first_);
  EXPECT_EQ(Get(first_, "command"), "1");
  EXPECT_EQ(Get(first_, "command_text"), "Mirelo");
  EXPECT_EQ(Get(first_, "command_shortcut"), "Alt+F9");
  EXPECT_EQ(Get(first_, "command_after_inspector"), "1");
  // A fresh home: hidden until the command shows it, then docked below the
  // widget box, a good part of its height, with the focus in the list.
  EXPECT_EQ(Get(first_, "dock_shown_at_start"), "0");
  EXPECT_EQ(Get(first_, "dock_shown_by_command"), "1");
  EXPECT_EQ(Get(first_, "dock_beside_widget_box"), "1");
  EXPECT_GT(std::stoi(Get(first_, "dock_height")), 200);
  EXPECT_EQ(Get(first_, "list_has_focus"), "1");
}

TEST_F(DesignerHostTest, TheAllViewListsTheWidgetBoxByQtClassNames) {
  ExpectRan(first_);
  const std::vector<std::string> all = Split(Get(first_, "all"));
  ASSERT_GT(all.size(), 30u) << Get(first_, "all");
  for (const std::string& name : all) EXPECT_EQ(name.substr(0, 1), "Q") << name;
  for (const char* expected : {"QPushButton", "QLabel", "QLineEdit", "QTabWidget"})
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
  // Items without a Q class (spacers, lines) are reached by their category.
  EXPECT_EQ(std::find(all.begin(), all.end(), "Spacer"), all.end());
}

TEST_F(DesignerHostTest, ATypedMaskNarrowsTheList) {
  ExpectRan(first_);
  EXPECT_EQ(Get(first_, "masked"), "QPushButton");
  EXPECT_EQ(Get(first_, "mask_label"), "Mask: push...");
  // Escape shows all again (Designer's own Escape does not take the key).
  EXPECT_EQ(Get(first_, "after_escape"), Get(first_, "all"));
  EXPECT_EQ(Get(first_, "lab"), "QLabel");
}

TEST_F(DesignerHostTest, TheAddCommandPutsTheComponentSelectedOnTheFormAndUndoTakesItAway) {
  ExpectRan(first_);
  EXPECT_EQ(Get(first_, "added"), "QPushButton:pushButton");
  EXPECT_EQ(Get(first_, "added_selected"), "pushButton");
  // The widget box's default, which Designer's factory does not set.
  EXPECT_EQ(Get(first_, "added_text"), "PushButton");
  EXPECT_EQ(Get(first_, "added_commands"), "1");
  EXPECT_EQ(Get(first_, "after_undo"), "");
  EXPECT_EQ(Get(first_, "after_redo"), "QPushButton:pushButton");
}

TEST_F(DesignerHostTest, ADragFromTheListDropsTheComponentAtThePoint) {
  ExpectRan(first_);
  ASSERT_EQ(Get(first_, "drop_item"), "1");
  ASSERT_EQ(Get(first_, "drop_under_form"), "1") << "the release point is not over the form";
  // The button was undone before: the label is the form's only widget.
  EXPECT_EQ(Get(first_, "dropped"), "QLabel:label");
  EXPECT_EQ(Get(first_, "dropped_at"), Get(first_, "drop_point"));
  // The drop tool is put away: the form's own editing tool is back.
  EXPECT_EQ(Get(first_, "tool_after_drop"), "0");
}

TEST_F(DesignerHostTest, ASelectedContainerTakesTheAddedComponent) {
  ExpectRan(first_);
  EXPECT_EQ(Get(first_, "container_selected"), "groupBox");
  EXPECT_EQ(Get(first_, "nested_in"), "groupBox");
}

TEST_F(DesignerHostTest, TheListFollowsAChangeOfTheWidgetBox) {
  ExpectRan(second_);
  EXPECT_EQ(Get(second_, "follows_widget_box"), "1");
}

TEST_F(DesignerHostTest, SettingsUsageAndThePlaceOfTheWindowSurviveARestart) {
  ExpectRan(first_);
  ExpectRan(second_);
  EXPECT_EQ(Get(first_, "letter_box_shown_at_start"), "1");
  EXPECT_EQ(Get(first_, "letter_box_shown"), "0");
  EXPECT_EQ(Get(second_, "letter_box_shown_at_start"), "0");
  EXPECT_EQ(Get(second_, "dock_shown_at_start"), "1");
  EXPECT_EQ(Get(second_, "mostly_used"), "QCheckBox,QGroupBox,QLabel,QPushButton");
  // The settings on the platform's registry, in the host's file and key.
  const std::string registry = ReadText(home_->filePath(".config/quz-designer/user.reg"));
  EXPECT_NE(registry.find("[Software\\\\Quz\\\\Designer\\\\Mirelo]"), std::string::npos)
      << registry;
  EXPECT_NE(registry.find("\"LetterBox\"=dword:00000000"), std::string::npos) << registry;
  // The usage lists beside where the host says the IDE is installed.
  EXPECT_EQ(ReadText(home_->filePath(".local/share/quz-designer/mirelo-mu.cfg")),
            "QCheckBox=1\r\nQGroupBox=1\r\nQLabel=1\r\nQPushButton=1\r\n");
}

}  // namespace
}  // namespace quz::designertest
