#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Volume.h"

namespace brindlewick {

// An EnCase (E01) image read through libewf, whole from any of its segment
// files (.E01, .E02, ...). Read-only: libewf opens every segment for reading.
// A chunk that fails its checksum or does not decompress, and a chunk that a
// cut or missing segment file no longer holds, is a failed read, so its
// sectors count as unreadable rather than being scanned as the zeros libewf
// would put there; the rest of the image is read. The chunks read last are
// kept: the deep check reads each find again from its start, which the scan
// has just read, and a chunk is costly to decompress.
class EwfVolume final : public Volume {
 public:
  ~EwfVolume() override;
  EwfVolume(const EwfVolume&) = delete;
  EwfVolume& operator=(const EwfVolume&) = delete;

  // Refuses, with the reason, an image whose first segment file libewf
  // cannot open. Segment files after a damaged one are left out.
  static OpenResult Open(const std::string& path);
  // The segment files of the image that path is one of, the first (.E01)
  // first; path alone when its name is not a segment's.
  static std::vector<std::string> Segments(const std::string& path);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  struct CachedChunk {
    std::uint64_t offset = UINT64_MAX;
    std::vector<std::uint8_t> bytes;
    std::ptrdiff_t size = 0;  // bytes read; -1 for a damaged chunk
    std::uint64_t lastUse = 0;
  };
  static constexpr std::size_t kCachedChunks = 64;

  // A libewf handle with the buffers a chunk is read and unpacked through.
  struct Reader {
    std::intptr_t* handle = nullptr;  // libewf_handle_t is an intptr_t
    std::vector<std::uint8_t> stored, unpacked;
  };

  EwfVolume(std::intptr_t* handle, std::uint64_t mediaBytes, std::uint32_t chunkBytes)
      : reader_{handle, {}, {}}, mediaBytes_(mediaBytes), chunkBytes_(chunkBytes) {}
  // Reads the chunk at offset through reader into out (chunkBytes_ long);
  // -1 when it is damaged or missing.
  std::ptrdiff_t ReadChunk(Reader& reader, std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The chunk at offset (a multiple of the chunk size), from the cache or read.
  const CachedChunk& Chunk(std::uint64_t offset);
  // Puts the chunks of [first, end) that are not cached into the cache, half
  // of them decompressed on a second thread through the second handle, when
  // there are enough to be worth it.
  void Prefetch(std::uint64_t first, std::uint64_t end);

  Reader reader_;
  Reader helper_;  // a second handle on the same segments, or none
  std::uint64_t mediaBytes_;
  std::uint64_t chunkBytes_;
  std::vector<CachedChunk> cache_ = std::vector<CachedChunk>(kCachedChunks);
  std::uint64_t uses_ = 0;
};

}  // namespace brindlewick
