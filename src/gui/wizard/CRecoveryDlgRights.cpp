#include "ui/CPromptBox.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"

// A drive the user may not read: why, and the offer to start the program
// again with the rights, through pkexec, or how to where it is missing.

using namespace brindlewick;

void CRecoveryDlg::SetRightsRestart(RightsRestart restart) {
  rightsRestart_ = std::move(restart);
  driveList_->SetRightsCanHelp(!rightsRestart_.administrator);
}

void CRecoveryDlg::OnRestartWithRights() {
  const QString letter = driveList_->SelectedDriveLetter();
  if (letter.isEmpty()) return;
  const Drive* drive = drives_.Find(letter[0].toLatin1());
  OfferRights(letter[0].toLatin1(),
              QString("No permission to read drive %1: (%2).")
                  .arg(letter, drive ? QString::fromStdString(drive->path) : QString()),
              true);
}

void CRecoveryDlg::OfferRights(char letter, const QString& why, bool rights) {
  if (!rights) {
    PPMessageBox(nullptr, why, kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (rightsRestart_.pkexec.isEmpty()) {
    PPMessageBox(nullptr,
                 why +
                     "\n\nReading a disk needs the rights to read raw devices, and pkexec, which "
                     "would ask for them, is not installed here. Start the program as an "
                     "administrator:\n\n" +
                     ManualRestartCommand(rightsRestart_.executable) +
                     "\n\nor join the \"disk\" group and log in again.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const QString question =
      why +
      "\n\nReading a disk needs the rights to read raw devices. Start the program again "
      "with those rights? The system will ask for an administrator's password; this "
      "program never sees it.";
  if (PPMessageBox(nullptr, question, kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    RestartWithRights(letter);
  }
}

void CRecoveryDlg::RestartWithRights(char letter) {
  const Drive* drive = drives_.Find(letter);
  const QStringList arguments =
      RestartArguments(rightsRestart_.executable, QProcessEnvironment::systemEnvironment(),
                       drives_.Drives(), drive ? drive->path : std::string());
  // Hidden, not ended, until the program with the rights has come and gone:
  // a password not given brings this one back as it was.
  hide();
  rightsRestart_.launch(rightsRestart_.pkexec, arguments, this,
                        [this](int exitCode) { OnRestartEnded(exitCode); });
}

void CRecoveryDlg::OnRestartEnded(int exitCode) {
  // pkexec ends with 126 when the password was not given and 127 when the
  // system refused (or has no agent to ask for it); the program itself with
  // 1 when it found no display, and -1 stands for not started or crashed.
  if (exitCode != 126 && exitCode != 127 && exitCode != 1 && exitCode != -1) {
    TerminateProcess(0);
    return;
  }
  show();
  activateWindow();
  PPMessageBox(nullptr,
               exitCode == 126
                   ? QString("The administrator's password was not given: the program goes on "
                             "without the rights to read the drive.")
                   : QString("The program could not be started with the rights to read drives "
                             "(pkexec ended with %1). It goes on without them.")
                         .arg(exitCode),
               kProductTitle, MB_OK | MB_ICONINFORMATION);
}
