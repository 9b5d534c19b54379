#include "platform/CopyCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace brindlewick {

namespace {

// The bytes whose hash tells copies apart before any is read alongside.
constexpr std::size_t kFirstBytes = 512;

std::size_t HashOf(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Fills out from offset of file; false when it holds fewer bytes or cannot be read.
bool ReadFully(int file, std::uint64_t offset, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::pread(file, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

CopyCheck::CopyCheck(OutputFolder& folder, const std::string& name, std::uint64_t size)
    : folder_(folder), copies_(folder.CopiesOf(name)), size_(size) {
  if (size_ == 0) {
    Choose();
    Finish();
  }
}

void CopyCheck::Compare(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > size_ - compared_) {  // more than was announced: nothing can agree
    candidates_.clear();
    compared_ = size_;
    return;
  }
  if (!head_) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_, kFirstBytes));
    const std::size_t taken = std::min(bytes.size(), wanted - first_.size());
    first_.insert(first_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    compared_ += taken;
    if (first_.size() < wanted) return;
    Choose();
  }
  if (!bytes.empty()) CompareAt(compared_, bytes);
  compared_ += bytes.size();
  if (compared_ == size_) Finish();
}

// Picks the copies as long as the file whose first sector is the same, and
// reads them alongside from there.
void CopyCheck::Choose() {
  head_ = HashOf(first_);
  for (FolderCopy& copy : copies_) {
    if (candidates_.size() >= kMaxCompared) break;
    if (copy.size != size_ || (copy.head && *copy.head != *head_)) continue;
    // Not a link followed, nor a pipe or device waited on: a regular file as long.
    FileDescriptor file(::openat(folder_.Descriptor(), copy.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file.IsValid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != size_)
      continue;
    if (!copy.head) {
      buffer_.resize(first_.size());
      if (!ReadFully(file.Get(), 0, buffer_)) continue;
      copy.head = HashOf(buffer_);
      if (*copy.head != *head_) continue;
    }
    candidates_.push_back({copy.name, std::move(file)});
  }
  CompareAt(0, first_);
}

void CopyCheck::CompareAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (candidates_.empty()) return;
  buffer_.resize(bytes.size());
  std::erase_if(candidates_, [&](const Candidate& candidate) {
    return !ReadFully(candidate.file.Get(), offset, buffer_) ||
           std::memcmp(buffer_.data(), bytes.data(), bytes.size()) != 0;
  });
}

// A copy that grew while it was read is no longer the same.
void CopyCheck::Finish() {
  std::uint8_t past = 0;
  for (const Candidate& candidate : candidates_) {
    if (::pread(candidate.file.Get(), &past, 1, static_cast<off_t>(size_)) == 0) {
      same_ = candidate.name;
      break;
    }
  }
  candidates_.clear();
}

}  // namespace brindlewick
