// The main of the Qt suites: the application is initialized once for the
// process (fonts, palette, idle handling), then GoogleTest runs. The suites
// run on Qt's offscreen platform (QT_QPA_PLATFORM=offscreen, set by ctest).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Forms.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  quz::Application().Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
