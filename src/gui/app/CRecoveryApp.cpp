#include "app/CRecoveryApp.h"

#include <QApplication>

#include "app/CTerminationSignals.h"
#include "platform/DriveTable.h"
#include "ui/Look.h"
#include "wizard/CRecoveryDlg.h"

int CRecoveryApp::InitInstance(int& argc, char** argv) {
  // QApplication takes the standard options (-platform, -style, ...); the
  // program has none of its own.
  QApplication application(argc, argv);
  QApplication::setOrganizationName("Zephrin Castolen");
  QApplication::setApplicationName("Brindlewick");
  ApplyLook();

  // Before the window: a signal while it comes up waits until the loop runs.
  CTerminationSignals termination;
  CRecoveryDlg window(brindlewick::DriveTable::FromSystem(), SettingsStore::ForUser());
  return RunWindow(window, termination);
}

int CRecoveryApp::RunWindow(CRecoveryDlg& window, CTerminationSignals& termination) {
  QObject::connect(&termination, &CTerminationSignals::received, &window,
                   &CRecoveryDlg::EndOnSignal);
  QObject::connect(&window, &QDialog::finished, QCoreApplication::instance(),
                   &QCoreApplication::quit);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  return QApplication::exec();
}
