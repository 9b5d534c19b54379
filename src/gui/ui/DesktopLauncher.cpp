/*
 * Opens an address with the desktop's launcher; on failure, shows a prompt giving the address to
 * open by hand.
 */
#include "ui/DesktopLauncher.h"

#include <QDesktopServices>

#include "ui/CPromptBox.h"

bool OpenOnDesktop(const QUrl& url, const QString& what) {
  if (QDesktopServices::openUrl(url)) return true;
  // A local file is shown as a plain path.
  const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
  PPMessageBox(nullptr,
               "No program could be started to open " + what +
                   " (the desktop's launcher, xdg-open, may be missing). Please open it "
                   "yourself:\n" +
                   where,
               kProductTitle, MB_OK | MB_ICONINFORMATION);
  return false;
}
