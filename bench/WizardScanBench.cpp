// Times a scan run through the wizard (drive step, type step, Next) on an
// image, from the Next that starts it to the end of the results state. Prints
// the best of three runs in seconds. Runs offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTreeWidget>
#include <cstdio>

#include "ui/CStartupSplash.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wizard-scan-bench IMAGE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  g_splashWanted = false;

  const std::string map = std::string("F=") + argv[1];
  CRecoveryDlg window(brindlewick::DriveTable::Build(map.c_str(), {}));
  window.show();
  auto* drives = window.findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
  drives->setCurrentItem(drives->topLevelItem(0));
  drives->ShowDriveProperties(drives->visualItemRect(drives->topLevelItem(0)).center());
  window.OnNext();

  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    QEventLoop loop;
    QObject::connect(&window, &CRecoveryDlg::scanEnded, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    window.OnNext();
    loop.exec();
    best = std::min(best, timer.nsecsElapsed() / 1e9);
    std::fprintf(stderr, "run %d: %.3f s, %llu finds\n", run + 1, timer.nsecsElapsed() / 1e9,
                 static_cast<unsigned long long>(window.FoundFiles().FoundCount()));
    window.OnBack();
  }
  std::printf("%.3f\n", best);
  return 0;
}
