/*
 * Prepares a restart under pkexec. OfThisMachine finds pkexec and this program's file and supplies
 * a launcher built on QProcess. RestartArguments turns the environment and the drive list into the
 * env command line. ManualRestartCommand gives a sudo line to type when pkexec is missing.
 */
#include "wizard/RightsRestart.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>

using namespace brindlewick;

namespace {

// Where a system installs pkexec (setuid, so never in a user's folder) and env.
const QStringList kSystemFolders = {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin",
                                    "/run/wrappers/bin"};

QString OwnExecutable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  // The program was replaced while running (an update): its new file is there.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted))
    path.resize(path.size() - deleted.size());
  return QString::fromStdString(path);
}

// ended gets the exit code from finished, or -1 for a crash. errorOccurred acts only on
// FailedToStart, since a process that never started emits no finished signal. The child is
// parented to context.
void LaunchChild(const QString& program, const QStringList& arguments, QObject* context,
                 std::function<void(int)> ended) {
  auto* child = new QProcess(context);
  child->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(child, &QProcess::finished, context,
                   [child, ended](int code, QProcess::ExitStatus status) {
                     child->deleteLater();
                     ended(status == QProcess::NormalExit ? code : -1);
                   });
  QObject::connect(child, &QProcess::errorOccurred, context,
                   [child, ended](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     child->deleteLater();
                     ended(-1);
                   });
  child->start(program, arguments);
}

// ';' separates the BRINDLEWICK_DRIVES entries, so a path holding one would split the entry. An
// empty path also fails here, so an empty pickedPath adds no variable.
bool FitsTheDriveMap(const std::string& path) {
  return !path.empty() && std::none_of(path.begin(), path.end(), [](char c) {
    return c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

}  // namespace

RightsRestart RightsRestart::OfThisMachine() {
  return {QStandardPaths::findExecutable("pkexec", kSystemFolders), OwnExecutable(), LaunchChild,
          ::geteuid() == 0};
}

QStringList RestartArguments(const QString& executable, const QProcessEnvironment& environment,
                             const std::vector<Drive>& drives, const std::string& pickedPath) {
  QString env = QStandardPaths::findExecutable("env", kSystemFolders);
  // When no env is found in those folders, the usual path is named anyway.
  if (env.isEmpty()) env = "/usr/bin/env";
  QStringList arguments{env};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
    if (environment.contains(name)) arguments << QString(name) + "=" + environment.value(name);
  }
  // Root's home has no key to the user's X display; the user's does.
  if (environment.contains("DISPLAY") && !environment.contains("XAUTHORITY")) {
    const QString key = QDir(environment.value("HOME")).filePath(".Xauthority");
    if (environment.contains("HOME") && QFileInfo::exists(key)) arguments << "XAUTHORITY=" + key;
  }
  QString table;
  for (const Drive& drive : drives) {
    // Device drives are skipped, since the restarted program lists the devices itself. Each entry
    // ends in ';', because DriveTable::Build splits on it: drives F and G give
    // "F=/a.img;G=/b.img;".
    if (drive.origin == DriveOrigin::Device || !FitsTheDriveMap(drive.path)) continue;
    table += QString(QChar(drive.letter)) + "=" + QString::fromStdString(drive.path) + ";";
  }
  if (!table.isEmpty()) arguments << "BRINDLEWICK_DRIVES=" + table;
  if (FitsTheDriveMap(pickedPath)) {
    arguments << "BRINDLEWICK_START_DRIVE=" + QString::fromStdString(pickedPath);
  }
  // The program goes last, so env starts it with every assignment before it in place.
  return arguments << executable;
}

QString ManualRestartCommand(const QString& executable) {
  // A path made only of these characters stays bare. Any other path is put in single quotes, with
  // each ' inside becoming '\'': /opt/my app gives '/opt/my app'.
  static const QRegularExpression plain("^[A-Za-z0-9/._+-]+$");
  QString path = executable;
  if (!plain.match(path).hasMatch()) path = "'" + path.replace("'", "'\\''") + "'";
  return "sudo -E " + path;
}
