#pragma once

#include <signal.h>

#include <QObject>
#include <iterator>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the thread that made
// this object, so that the program can stop its work and end in order rather
// than die with its temporary files behind. The handler only writes the
// signal's number into a pipe, which is safe in a signal handler; a socket
// notifier reads it in the event loop. A signal that comes before the loop
// runs waits in the pipe. One object at a time; the handlers that were there
// before come back when it goes.
class CTerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit CTerminationSignals(QObject* parent = nullptr);
  ~CTerminationSignals() override;

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  // False when the pipe could not be made: the signals keep their default action.
  bool IsInstalled() const { return notifier_ != nullptr; }

 signals:
  void received(int signalNumber);

 private:
  void ReadPipe();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_[std::size(kSignals)] = {};
};
