#include "platform/images/AffVolume.h"

#include <fcntl.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

// afflib.h uses the fixed-width types without including their header.
#include <afflib/afflib.h>

#include "platform/images/ImageDamage.h"

namespace brindlewick {

namespace {

// Pages larger than this are refused: two of them are held in memory.
constexpr std::uint64_t kLargestPage = 64 << 20;
// A page's stored form may exceed the page a little when it does not compress.
constexpr std::uint64_t kStoredSlack = 64 << 10;

AFFILE* Affile(void* file) { return static_cast<AFFILE*>(file); }

// An LZMA page is in the ".lzma" form: properties, size, then the stream.
bool UnpackLzma(const std::vector<std::uint8_t>& in, std::size_t inBytes,
                std::vector<std::uint8_t>& out, std::size_t& outBytes) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, 256 << 20) != LZMA_OK) return false;
  stream.next_in = in.data();
  stream.avail_in = inBytes;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  outBytes = out.size() - stream.avail_out;
  lzma_end(&stream);
  return result == LZMA_STREAM_END;
}

}  // namespace

OpenResult AffVolume::Open(const std::string& path) {
  AFFILE* file = af_open(path.c_str(), O_RDONLY, 0);
  if (!file) {
    return RefuseDamagedImage(path, ImageFormat::Aff,
                              errno ? std::strerror(errno) : "afflib cannot open it");
  }
  const int64_t imageBytes = af_get_imagesize(file);
  const int pageBytes = af_get_pagesize(file);
  if (imageBytes <= 0 || pageBytes < 512 || pageBytes % 512 != 0 ||
      static_cast<std::uint64_t>(pageBytes) > kLargestPage) {
    af_close(file);
    return RefuseDamagedImage(
        path, ImageFormat::Aff,
        "image size " + std::to_string(imageBytes) + ", page size " + std::to_string(pageBytes));
  }
  auto volume = std::unique_ptr<AffVolume>(new AffVolume(
      file, static_cast<std::uint64_t>(imageBytes), static_cast<std::uint64_t>(pageBytes)));
  if (const unsigned char* mark = af_badflag(file)) {
    std::uint32_t arg = 0;
    std::size_t length = 0;
    // Only an image that carries the mark fills sectors with it.
    if (af_get_seg(file, AF_BADFLAG, &arg, nullptr, &length) == 0 && length == 512) {
      volume->badSectorMark_.assign(mark, mark + 512);
    }
  }
  return {std::move(volume), {}, 0};
}

AffVolume::~AffVolume() { af_close(Affile(file_)); }

bool AffVolume::LoadPage(std::uint64_t page) {
  if (page == page_) return true;
  if (damagedPages_.count(page)) return false;
  page_ = UINT64_MAX;
  AFFILE* file = Affile(file_);
  std::uint32_t flags = 0;
  std::size_t stored = 0;
  // Pages are "page<n>"; the first AFF files called them "seg<n>".
  std::string name = "page" + std::to_string(page);
  if (af_get_seg(file, name.c_str(), &flags, nullptr, &stored) != 0) {
    name = "seg" + std::to_string(page);
    if (af_get_seg(file, name.c_str(), &flags, nullptr, &stored) != 0) stored = SIZE_MAX;
  }
  bool unpacked = stored > 0 && stored <= pageBytes_ + kStoredSlack;
  if (unpacked) {
    if (stored_.size() < stored) stored_.resize(stored);
    unpacked = af_get_seg(file, name.c_str(), &flags, stored_.data(), &stored) == 0;
  }
  pageData_.resize(pageBytes_);
  std::size_t bytes = 0;
  if (unpacked && (flags & AF_PAGE_COMPRESSED) == 0) {
    bytes = std::min<std::size_t>(stored, pageBytes_);
    std::memcpy(pageData_.data(), stored_.data(), bytes);
  } else if (unpacked) {
    switch (flags & AF_PAGE_COMP_ALG_MASK) {
      case AF_PAGE_COMP_ALG_ZLIB: {
        uLongf length = static_cast<uLongf>(pageBytes_);
        unpacked = uncompress(pageData_.data(), &length, stored_.data(),
                              static_cast<uLong>(stored)) == Z_OK;
        bytes = length;
        break;
      }
      case AF_PAGE_COMP_ALG_LZMA:
        unpacked = UnpackLzma(stored_, stored, pageData_, bytes);
        break;
      case AF_PAGE_COMP_ALG_ZERO: {
        // A page of zeros: its length, 4 bytes big-endian.
        bytes = stored == 4 ? std::size_t{stored_[0]} << 24 | std::size_t{stored_[1]} << 16 |
                                  std::size_t{stored_[2]} << 8 | stored_[3]
                            : SIZE_MAX;
        unpacked = bytes <= pageBytes_;
        if (unpacked) std::fill_n(pageData_.begin(), bytes, std::uint8_t{0});
        break;
      }
      default:
        unpacked = false;
    }
  }
  if (!unpacked || bytes == 0) {
    damagedPages_.insert(page);
    return false;
  }
  page_ = page;
  pageHeld_ = bytes;
  return true;
}

bool AffVolume::IsBadSectorMark(const std::uint8_t* sector) const {
  return !badSectorMark_.empty() && std::memcmp(sector, badSectorMark_.data(), 512) == 0;
}

std::ptrdiff_t AffVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= mediaBytes_) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(mediaBytes_, offset + out.size());
  std::uint64_t at = offset;
  while (at < end) {
    const std::uint64_t page = at / pageBytes_, inPage = at % pageBytes_;
    // Past the bytes a page holds (a page cut short) nothing was stored.
    if (!LoadPage(page) || inPage >= pageHeld_) break;
    const std::uint64_t piece = std::min(end - at, pageHeld_ - inPage);
    // The sectors the piece touches, whole, for the bad-sector mark.
    std::uint64_t good = piece;
    for (std::uint64_t sector = inPage / 512 * 512; sector < inPage + piece; sector += 512) {
      if (sector + 512 <= pageHeld_ && IsBadSectorMark(pageData_.data() + sector)) {
        good = sector > inPage ? sector - inPage : 0;
        break;
      }
    }
    std::memcpy(out.data() + (at - offset), pageData_.data() + inPage, good);
    at += good;
    if (good < piece) break;
  }
  return at > offset ? static_cast<std::ptrdiff_t>(at - offset) : -1;
}

}  // namespace brindlewick
