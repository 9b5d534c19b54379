#include "platform/EwfVolume.h"

#include <libewf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace brindlewick {

namespace {

// libewf's own words for what went wrong: the last line of its account.
std::string Reason(libewf_error_t* error) {
  std::string text;
  if (error) {
    char buffer[512] = {};
    if (libewf_error_sprint(error, buffer, sizeof buffer) > 0) text = buffer;
    libewf_error_free(&error);
  }
  const std::size_t lastLine = text.find_last_of('\n', text.size() > 1 ? text.size() - 2 : 0);
  if (lastLine != std::string::npos) text = text.substr(lastLine + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text.empty() ? "unknown error" : text;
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

}  // namespace

OpenResult EwfVolume::Open(const std::string& path) {
  const std::vector<std::string> segments = Segments(path);
  std::string why;
  libewf_handle_t* handle = OpenSegments(segments, why);
  if (!handle) return Damaged(path, why);
  libewf_error_t* error = nullptr;
  const auto fail = [&](OpenResult result) {
    CloseSegments(handle);
    return result;
  };
  if (libewf_handle_segment_files_corrupted(handle, nullptr) == 1) {
    return fail(Damaged(path, "a segment file is missing or cut short; " +
                                  std::to_string(segments.size()) + " segment file(s) found"));
  }
  size64_t size = 0;
  if (libewf_handle_get_media_size(handle, &size, &error) != 1) {
    return fail(Damaged(path, Reason(error)));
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
  volume->helper_ = OpenSegments(segments, why);
  return {std::move(volume), {}, 0};
}

EwfVolume::~EwfVolume() {
  CloseSegments(handle_);
  CloseSegments(helper_);
}

std::ptrdiff_t EwfVolume::ReadChunk(std::intptr_t* handle, std::uint64_t offset,
                                    std::span<std::uint8_t> out) {
  const ssize_t n = libewf_handle_read_random(handle, out.data(), out.size(),
                                              static_cast<off64_t>(offset), nullptr);
  if (n <= 0) return n < 0 ? -1 : 0;
  // libewf hands out a chunk whose checksum fails as zeros and notes its
  // sectors: those bytes were not read.
  std::uint32_t errors = 0;
  libewf_handle_get_number_of_checksum_errors(handle, &errors, nullptr);
  const std::uint64_t first = offset / 512, end = (offset + static_cast<std::uint64_t>(n) + 511) / 512;
  for (std::uint32_t i = 0; i < errors; ++i) {
    std::uint64_t start = 0, count = 0;
    if (libewf_handle_get_checksum_error(handle, i, &start, &count, nullptr) == 1 &&
        start < end && first < start + count) {
      return -1;
    }
  }
  return n;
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
  oldest->size = ReadChunk(handle_, offset, oldest->bytes);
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
  if (!helper_ || missing.size() < 8 || missing.size() > kCachedChunks / 2) return;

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
  const auto fill = [&](std::intptr_t* handle, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      slots[i]->size = ReadChunk(handle, slots[i]->offset, slots[i]->bytes);
    }
  };
  const std::size_t half = missing.size() / 2;
  std::thread helper;
  try {
    helper = std::thread(fill, helper_, half, missing.size());
  } catch (const std::system_error&) {
    fill(handle_, half, missing.size());  // no thread to be had: all on this one
  }
  fill(handle_, 0, half);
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
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(out.size() - done, static_cast<std::uint64_t>(chunk.size) - inChunk));
    std::memcpy(out.data() + done, chunk.bytes.data() + inChunk, n);
    done += n;
  }
  return static_cast<std::ptrdiff_t>(done);
}

}  // namespace brindlewick
