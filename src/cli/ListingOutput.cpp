/*
 * Writes listing lines to out_ and, on the first write or flush that fails, reports once on
 * messages_ and sets lost_; every later call then returns at once.
 */
#include "ListingOutput.h"

#include <cerrno>

#include "platform/SystemError.h"

namespace brindlewick {

void ListingOutput::WriteLine(const std::string& line) {
  if (lost_) return;
  // Cleared so that a failure leaving errno unset is reported as EIO, not a stale code.
  errno = 0;
  if (std::fputs(line.c_str(), out_) == EOF || std::fputc('\n', out_) == EOF) OnWriteFailed(errno);
}

void ListingOutput::Finish() {
  if (lost_) return;
  errno = 0;
  if (std::fflush(out_) == EOF) OnWriteFailed(errno);
}

void ListingOutput::OnWriteFailed(int errorNumber) {
  lost_ = true;
  std::fprintf(messages_, "brindlewick-carve: the listing of finds stopped: %s%s\n",
               DescribeSystemError("cannot write to", "standard output",
                                   errorNumber != 0 ? errorNumber : EIO)
                   .c_str(),
               recovering_ ? "; the recovery goes on" : "");
}

}  // namespace brindlewick
