#include "platform/images/EwfVolume.h"

#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/images/ImageDamage.h"

namespace brindlewick {

namespace {

// libewf's own words for what went wrong.
std::string Reason(libewf_error_t* error) {
  char account[512] = {};
  if (error) {
    libewf_error_sprint(error, account, sizeof account);
    libewf_error_free(&error);
  }
  return LastLineOf(account);
}

OpenResult Damaged(const std::string& path, const std::string& why) {
  return {nullptr, "cannot open " + path + ": the EnCase image is damaged (" + why + ")", EIO};
}

}  // namespace

std::vector<std::string> EwfVolume::Segments(const std::string& path) {
  char** names = nullptr;
  int count = 0;
  libewf_error_t* error = nullptr;
  std::vector<std::string> segments;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1) {
    // The name does not follow the segment naming (a renamed image): read
    // the file as the only segment.
    libewf_error_free(&error);
    segments.push_back(path);
    return segments;
  }
  for (int i = 0; i < count; ++i) segments.emplace_back(names[i]);
  libewf_glob_free(names, count, nullptr);
  if (segments.empty()) segments.push_back(path);
  return segments;
}

namespace {

// Opens the segments for reading only: the image is evidence and is never
// written. Null, with libewf's reason in why, when they cannot be opened.
libewf_handle_t* OpenSegments(const std::vector<std::string>& segments, std::string& why) {
  std::vector<char*> names;
  for (const std::string& segment : segments) names.push_back(const_cast<char*>(segment.c_str()));
  libewf_handle_t* handle = nullptr;
  libewf_error_t* error = nullptr;
  if (libewf_handle_initialize(&handle, &error) != 1) {
    why = Reason(error);
    return nullptr;
  }
  if (libewf_handle_open(handle, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ,
                         &error) != 1) {
    why = Reason(error);
    libewf_handle_free(&handle, nullptr);
    return nullptr;
  }
  return handle;
}

void CloseSegments(libewf_handle_t* handle) {
  if (!handle) return;
  libewf_handle_close(handle, nullptr);
  libewf_handle_free(&handle, nullptr);
}

// Whether a segment file's sections still chain from its 13-byte header to
// its closing "next" or "done" section. Each section starts with 76 bytes:
// its type (16), the offset of the next section (8, little-endian), its size
// (8), padding (40), and the Adler-32 of the 72 bytes before (4). Cut short or
// with a damaged section header, the chunks libewf finds in the segment files
// after this one would be placed where this one's belong.
bool SectionsChain(const std::string& segment) {
  FileDescriptor file(::open(segment.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!file.IsValid() || ::fstat(file.Get(), &info) != 0) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t header[76];
  for (std::uint64_t at = 13; at <= size - std::min<std::uint64_t>(size, sizeof header);) {
    if (::pread(file.Get(), header, sizeof header, static_cast<off_t>(at)) != sizeof header) break;
    std::uint32_t stored = 0;
    std::uint64_t following = 0;
    for (int i = 3; i >= 0; --i) stored = stored << 8 | header[72 + i];
    for (int i = 7; i >= 0; --i) following = following << 8 | header[16 + i];
    if (adler32(1, header, 72) != stored) return false;
    const bool last = std::memcmp(header, "next", 5) == 0 || std::memcmp(header, "done", 5) == 0;
    if (last) return true;
    if (following <= at) return false;
    at = following;
  }
  return false;
}

}  // namespace

OpenResult EwfVolume::Open(const std::string& path) {
  std::vector<std::string> segments = Segments(path);
  // The segment files up to the first damaged one are read; the chunks of
  // the rest count as unreadable. One that libewf cannot open at all is
  // left out too.
  const auto damaged = std::find_if_not(segments.begin(), segments.end(), SectionsChain);
  const bool cut = damaged != segments.end();
  if (cut) segments.erase(damaged + 1, segments.end());
  std::string why;
  libewf_handle_t* handle = OpenSegments(segments, why);
  if (!handle && cut && segments.size() > 1) {
    segments.pop_back();
    std::string unused;
    handle = OpenSegments(segments, unused);
  }
  if (!handle) return Damaged(path, why);
  libewf_error_t* error = nullptr;
  size64_t size = 0;
  if (libewf_handle_get_media_size(handle, &size, &error) != 1) {
    CloseSegments(handle);
    return Damaged(path, Reason(error));
  }
  // The unit libewf decompresses and checks; 32 KiB unless the image says otherwise.
  std::uint32_t chunkBytes = 0;
  if (libewf_handle_get_chunk_size(handle, &chunkBytes, nullptr) != 1 || chunkBytes < 512 ||
      chunkBytes > (16u << 20) || chunkBytes % 512 != 0) {
    chunkBytes = 32 * 1024;
  }
  auto volume = std::unique_ptr<EwfVolume>(new EwfVolume(handle, size, chunkBytes));
  // A second handle lets a second core decompress half of each large read;
  // without it reads are decompressed one chunk after another.
  volume->helper_.handle = OpenSegments(segments, why);
  return {std::move(volume), {}, 0};
}

EwfVolume::~EwfVolume() {
  CloseSegments(reader_.handle);
  CloseSegments(helper_.handle);
}

std::ptrdiff_t EwfVolume::ReadChunk(Reader& reader, std::uint64_t offset,
                                    std::span<std::uint8_t> out) const {
  auto* handle = reader.handle;
  // A chunk is stored compressed, or as it is followed by its 4-byte checksum.
  if (reader.stored.empty()) {
    reader.stored.resize(chunkBytes_ + 16);
    reader.unpacked.resize(chunkBytes_ + 16);
  }
  if (libewf_handle_seek_offset(handle, static_cast<off64_t>(offset), SEEK_SET, nullptr) < 0) {
    return -1;
  }
  int8_t compressed = 0, checksumRead = 0;
  std::uint32_t checksum = 0;
  std::uint8_t checksumBytes[4] = {};
  const ssize_t stored =
      libewf_handle_read_chunk(handle, reader.stored.data(), reader.stored.size(), &compressed,
                               checksumBytes, &checksum, &checksumRead, nullptr);
  if (stored <= 0) return -1;  // not in the segment files: cut, missing or its table damaged
  // The chunk is checked here, one at a time, rather than through libewf's
  // list of checksum errors, which grows with each damaged chunk read.
  std::size_t unpackedSize = reader.unpacked.size();
  const ssize_t size = libewf_handle_prepare_read_chunk(
      handle, reader.stored.data(), static_cast<std::size_t>(stored), reader.unpacked.data(),
      &unpackedSize, compressed, checksum, checksumRead, nullptr);
  if (size <= 0) return -1;
  const std::uint64_t length =
      std::min({static_cast<std::uint64_t>(size), out.size(), mediaBytes_ - offset});
  // libewf checks a chunk stored as it is where it lies.
  const std::vector<std::uint8_t>& data = compressed ? reader.unpacked : reader.stored;
  std::memcpy(out.data(), data.data(), length);
  return static_cast<std::ptrdiff_t>(length);
}

const EwfVolume::CachedChunk& EwfVolume::Chunk(std::uint64_t offset) {
  CachedChunk* oldest = &cache_.front();
  for (CachedChunk& chunk : cache_) {
    if (chunk.offset == offset) {
      chunk.lastUse = ++uses_;
      return chunk;
    }
    if (chunk.lastUse < oldest->lastUse) oldest = &chunk;
  }
  oldest->bytes.resize(chunkBytes_);
  oldest->offset = offset;
  oldest->size = ReadChunk(reader_, offset, oldest->bytes);
  oldest->lastUse = ++uses_;
  return *oldest;
}

void EwfVolume::Prefetch(std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> missing;
  for (std::uint64_t offset = first; offset < end; offset += chunkBytes_) {
    const bool cached = std::any_of(cache_.begin(), cache_.end(),
                                    [&](const CachedChunk& c) { return c.offset == offset; });
    if (!cached) missing.push_back(offset);
  }
  if (!helper_.handle || missing.size() < 8 || missing.size() > kCachedChunks / 2) return;

  // The slots used longest ago, none of them holding a chunk of this read.
  std::vector<CachedChunk*> slots;
  for (CachedChunk& chunk : cache_) {
    if (chunk.offset < first || chunk.offset >= end) slots.push_back(&chunk);
  }
  std::sort(slots.begin(), slots.end(),
            [](const CachedChunk* a, const CachedChunk* b) { return a->lastUse < b->lastUse; });
  for (std::size_t i = 0; i < missing.size(); ++i) {
    slots[i]->offset = missing[i];
    slots[i]->bytes.resize(chunkBytes_);
    slots[i]->size = -1;
    slots[i]->lastUse = ++uses_;
  }
  const auto fill = [&](Reader& reader, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      slots[i]->size = ReadChunk(reader, slots[i]->offset, slots[i]->bytes);
    }
  };
  const std::size_t half = missing.size() / 2;
  std::thread helper;
  try {
    helper = std::thread(fill, std::ref(helper_), half, missing.size());
  } catch (const std::system_error&) {
    fill(reader_, half, missing.size());  // no thread to be had: all on this one
  }
  fill(reader_, 0, half);
  if (helper.joinable()) helper.join();
}

std::ptrdiff_t EwfVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= mediaBytes_) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max())) return -1;
  const std::uint64_t last = std::min<std::uint64_t>(mediaBytes_, offset + out.size());
  Prefetch(offset / chunkBytes_ * chunkBytes_, last);
  std::size_t done = 0;
  while (done < out.size() && offset + done < mediaBytes_) {
    const std::uint64_t at = offset + done;
    const CachedChunk& chunk = Chunk(at / chunkBytes_ * chunkBytes_);
    // A damaged chunk ends the read: what came before it is delivered.
    if (chunk.size < 0) return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    const std::uint64_t inChunk = at - chunk.offset;
    if (inChunk >= static_cast<std::uint64_t>(chunk.size)) break;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        out.size() - done, static_cast<std::uint64_t>(chunk.size) - inChunk));
    std::memcpy(out.data() + done, chunk.bytes.data() + inChunk, n);
    done += n;
  }
  return static_cast<std::ptrdiff_t>(done);
}

}  // namespace brindlewick
