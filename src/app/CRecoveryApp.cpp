#include "app/CRecoveryApp.h"

#include <QApplication>

#include "platform/DriveTable.h"
#include "ui/Look.h"
#include "wizard/CRecoveryDlg.h"

int CRecoveryApp::InitInstance(int& argc, char** argv) {
  // QApplication takes the standard options (-platform, -style, ...); the
  // program has none of its own.
  QApplication application(argc, argv);
  QApplication::setApplicationName("Brindlewick");
  ApplyLook();

  CRecoveryDlg window(brindlewick::DriveTable::FromSystem());
  window.exec();
  return 0;
}
