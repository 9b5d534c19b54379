#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/DriveTable.h"

class QObject;

// Starting the program again with the rights to read raw devices: through
// pkexec, which asks for an administrator's password in the desktop's own
// window, so that this program never sees it. pkexec clears the environment,
// so what the program needs of it goes along explicitly through env; nothing
// passes through a shell.
struct RightsRestart {
  // Starts program with arguments as they are and calls ended with its exit
  // code once it has ended: -1 when it could not be started or crashed.
  // context owns what runs it.
  using Launcher = std::function<void(const QString& program, const QStringList& arguments,
                                      QObject* context, std::function<void(int exitCode)> ended)>;

  QString pkexec;      // its path; empty where it is not installed
  QString executable;  // this program, by absolute path
  Launcher launch;
  // The program runs as root already: a drive it may not read is refused by
  // something no password changes (a device cgroup, a security module).
  bool administrator = false;

  // pkexec from the system's own folders (not PATH), this program from
  // /proc/self/exe, started as a child whose output goes where ours goes.
  static RightsRestart OfThisMachine();
};

// The arguments of pkexec: env, the display's variables that are set (with
// the X authority file of the user's home when none is named), the drives the
// user named or attached and the one picked, by path, then the program:
//   /usr/bin/env DISPLAY=:0 XAUTHORITY=/home/me/.Xauthority
//     BRINDLEWICK_DRIVES=F=/home/me/card.img; BRINDLEWICK_START_DRIVE=/dev/sdb /usr/bin/brindlewick
// A path that BRINDLEWICK_DRIVES cannot hold (one with ';' or a control
// character) is left out; the machine's devices are found again anyway.
QStringList RestartArguments(const QString& executable, const QProcessEnvironment& environment,
                             const std::vector<brindlewick::Drive>& drives,
                             const std::string& pickedPath);

// What to type where pkexec is missing: sudo -E and this program's path,
// quoted for a shell.
QString ManualRestartCommand(const QString& executable);
