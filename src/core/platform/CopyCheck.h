#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/OutputFolder.h"

namespace brindlewick {

// Tells, as the bytes of a file to be saved under a name go by, whether the
// folder holds them already: in a regular file of that name or of one of its
// numbered siblings (OutputFolder::CopiesOf). Only copies of the same size
// whose first sector hashes alike are read, each alongside the bytes and only
// as long as it agrees; their first sectors' hashes are kept with the folder,
// so a run reads each file there once to tell it apart.
class CopyCheck {
 public:
  // At most this many copies that agree in size and first sector are read
  // alongside: past them a file is saved again rather than read without end.
  static constexpr std::size_t kMaxCompared = 8;

  CopyCheck(OutputFolder& folder, const std::string& name, std::uint64_t size);

  // The next bytes of the file, in order from its first.
  void Compare(std::span<const std::uint8_t> bytes);
  // The name of a copy holding the same bytes, once all size bytes agreed.
  const std::optional<std::string>& Same() const { return same_; }
  // The hash of the first sector's bytes, once they went by.
  std::optional<std::size_t> Head() const { return head_; }

 private:
  struct Candidate {
    std::string name;
    FileDescriptor file;
  };

  void Choose();
  void CompareAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void Finish();

  OutputFolder& folder_;
  std::vector<FolderCopy>& copies_;
  std::uint64_t size_;
  std::uint64_t compared_ = 0;
  std::vector<std::uint8_t> first_;  // the first sector's bytes, gathered
  std::optional<std::size_t> head_;
  std::vector<Candidate> candidates_;
  std::vector<std::uint8_t> buffer_;
  std::optional<std::string> same_;
};

}  // namespace brindlewick
