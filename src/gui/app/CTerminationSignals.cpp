#include "app/CTerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace {

// The pipe's write end, for the handler; -1 while no object is installed.
std::atomic<int> signalPipe{-1};

void WriteSignalNumber(int signalNumber) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: with the pipe full the signal is dropped, and enough are queued already.
  [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  signalPipe = writeEnd_;
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CTerminationSignals::ReadPipe);

  struct sigaction action {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the threads' reads and writes go on undisturbed
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &previous_[i]);
  }
}

CTerminationSignals::~CTerminationSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  signalPipe = -1;
  delete notifier_;
  ::close(readEnd_);
  ::close(writeEnd_);
}

void CTerminationSignals::ReadPipe() {
  unsigned char byte = 0;
  while (::read(readEnd_, &byte, 1) == 1) emit received(byte);
}
