#include "app/CRecoveryApp.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "platform/DriveTable.h"
#include "wizard/CRecoveryDlg.h"

int CRecoveryApp::InitInstance(int& argc, char** argv) {
  // QApplication takes the standard options (-platform, -style, ...); the
  // program has none of its own.
  QApplication application(argc, argv);
  QApplication::setApplicationName("Brindlewick");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 8));

  CRecoveryDlg window(brindlewick::DriveTable::FromSystem());
  window.exec();
  return 0;
}
