#pragma once

// The program's start-up: prepares the application and runs the main window as
// a modal dialog until it closes.
class CRecoveryApp {
 public:
  // Returns the process's exit code.
  int InitInstance(int& argc, char** argv);
};
