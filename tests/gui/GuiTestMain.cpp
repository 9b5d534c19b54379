/*
 * Runs one registered QtTest class per process. Each test file's GUI_TEST_MAIN adds a factory,
 * keyed by class name, during static initialisation. main looks up argv[1], removes it from the
 * arguments and hands the rest to QTest::qExec.
 */
#include "gui/GuiTestMain.h"

#include <QApplication>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace guitest {
namespace {

// A function-local static, so registrations made from other files' static initialisers find the
// map built whatever their order.
std::map<std::string, MakeTest>& Tests() {
  static std::map<std::string, MakeTest> tests;
  return tests;
}

}  // namespace

bool RegisterTest(const char* name, MakeTest make) {
  Tests().emplace(name, make);
  return true;
}

}  // namespace guitest

// As QTEST_MAIN, with the test class picked by name.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  const auto& tests = guitest::Tests();
  const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
  if (test == tests.end()) {
    std::fprintf(stderr, "usage: %s TEST_CLASS [QtTest options]\ntest classes:\n", argv[0]);
    for (const auto& [name, make] : tests) std::fprintf(stderr, "  %s\n", name.c_str());
    // An unknown or missing name lists the registered classes and exits with 2.
    return 2;
  }
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  const std::unique_ptr<QObject> object = test->second();
  return QTest::qExec(object.get(), static_cast<int>(arguments.size()), arguments.data());
}
