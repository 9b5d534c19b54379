#pragma once

#include <QObject>
#include <memory>

// The windows' tests share one executable; its first argument names the test
// class to run, so that each class still runs in a process of its own.
namespace guitest {

using MakeTest = std::unique_ptr<QObject> (*)();
bool RegisterTest(const char* name, MakeTest make);

}  // namespace guitest

#define GUI_TEST_MAIN(TestObject)            \
  static const bool TestObject##Registered = \
      guitest::RegisterTest(#TestObject, [] { return std::unique_ptr<QObject>(new TestObject); });
