#pragma once

#include <cstdio>
#include <string>

namespace brindlewick {

// The listing of finds on standard output. A reader that stops reading
// (`| head -1`) ends the listing, never the run: the first write that fails is
// told once on the message stream, and the lines after it are dropped.
class ListingOutput {
 public:
  // recovering: a recovery follows the listing, and the message says it goes on.
  ListingOutput(std::FILE* out, std::FILE* messages, bool recovering)
      : out_(out), messages_(messages), recovering_(recovering) {}

  void WriteLine(const std::string& line);
  // Writes out what is buffered.
  void Finish();
  // A line was not written.
  bool Lost() const { return lost_; }

 private:
  void OnWriteFailed(int errorNumber);

  std::FILE* out_;
  std::FILE* messages_;
  bool recovering_;
  bool lost_ = false;
};

}  // namespace brindlewick
