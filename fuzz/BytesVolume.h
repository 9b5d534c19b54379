/*
 * Lets fuzzer input be read through the Volume and VolumeSource interfaces without copying it:
 * BytesSource hands out a new BytesVolume for any drive letter, and every volume reads from the
 * same pointer, which must stay valid while they are used.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/Volume.h"

// The fuzzer's bytes as a volume.
class BytesVolume final : public brindlewick::Volume {
 public:
  BytesVolume(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= size_) return 0;
    // A read that crosses the end is cut short, and one at or past the end returns 0.
    const std::size_t n = std::min<std::uint64_t>(out.size(), size_ - offset);
    std::memcpy(out.data(), data_ + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The fuzzer's bytes as every drive of a volume source.
class BytesSource final : public brindlewick::VolumeSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  brindlewick::OpenResult Open(char) override {
    return {std::make_unique<BytesVolume>(data_, size_), {}, 0};
  }
  std::optional<std::uint64_t> TotalBytes(char) override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
