#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Volume.h"

namespace brindlewick {

// A VMDK image read through libvmdk. Read-only: libvmdk and the files it
// reads are opened for reading. A sparse VMDK that carries its own
// descriptor is read from the file it was opened as, whatever its name:
// the descriptor names the file as it was first written, and a renamed copy
// beside the original would otherwise be read from the original. A part of
// the image its files no longer hold (a cut copy) is a failed read, its
// sectors unreadable.
class VmdkVolume final : public Volume {
 public:
  ~VmdkVolume() override;
  VmdkVolume(const VmdkVolume&) = delete;
  VmdkVolume& operator=(const VmdkVolume&) = delete;

  // Refuses, with the reason, an image whose descriptor or extent files
  // libvmdk cannot open.
  static OpenResult Open(const std::string& path);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  VmdkVolume(std::intptr_t* handle, std::intptr_t* files, std::uint64_t mediaBytes)
      : handle_(handle), files_(files), mediaBytes_(mediaBytes) {}

  std::intptr_t* handle_;  // libvmdk_handle_t is an intptr_t
  std::intptr_t* files_;   // the libbfio pool of its extent files, when we made it
  std::uint64_t mediaBytes_;
};

}  // namespace brindlewick
