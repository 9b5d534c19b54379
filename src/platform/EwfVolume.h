#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Volume.h"

namespace brindlewick {

// An EnCase (E01) image read through libewf, whole from any of its segment
// files (.E01, .E02, ...). Read-only: libewf opens every segment for reading.
// A chunk whose checksum fails is a failed read, so its sectors count as
// unreadable rather than being scanned as the zeros libewf puts there.
class EwfVolume final : public Volume {
 public:
  ~EwfVolume() override;
  EwfVolume(const EwfVolume&) = delete;
  EwfVolume& operator=(const EwfVolume&) = delete;

  // Refuses, with the reason, an image whose segments are missing, cut short
  // or damaged where libewf can tell at open.
  static OpenResult Open(const std::string& path);
  // The segment files of the image that path is one of, the first (.E01)
  // first; path alone when its name is not a segment's.
  static std::vector<std::string> Segments(const std::string& path);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  EwfVolume(std::intptr_t* handle, std::uint64_t mediaBytes)
      : handle_(handle), mediaBytes_(mediaBytes) {}

  std::intptr_t* handle_;  // libewf_handle_t is an intptr_t
  std::uint64_t mediaBytes_;
};

}  // namespace brindlewick
