#pragma once

class CRecoveryDlg;
class CTerminationSignals;

// The program's start-up: prepares the application and runs the main window as
// a modal dialog until it closes.
class CRecoveryApp {
 public:
  // Returns the process's exit code.
  int InitInstance(int& argc, char** argv);

  // Runs the application's event loop with window shown modal. SIGINT, SIGTERM
  // or SIGHUP make the window stop its work and end the loop: the result is
  // then 128 + the signal's number, and the window's destructor removes the
  // temporary folder.
  static int RunWindow(CRecoveryDlg& window, CTerminationSignals& termination);
};
