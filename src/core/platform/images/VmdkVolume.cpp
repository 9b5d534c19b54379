/*
 * Opens VMDK images through libvmdk and serves reads from them as a Volume. Open opens the
 * descriptor, then the extent data, then reads the media size. A lone sparse extent is read
 * through a libbfio pool built from the opened path. The VmdkVolume owns the handle and any pool,
 * and its destructor closes the handle before freeing the pool.
 */
#include "platform/images/VmdkVolume.h"

#include <fcntl.h>
#include <libbfio.h>
#include <libvmdk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/FileDescriptor.h"
#include "platform/images/ImageDamage.h"

namespace brindlewick {

namespace {

// libvmdk's own words for what went wrong.
std::string Reason(libvmdk_error_t* error) {
  char account[512] = {};
  if (error) {
    libvmdk_error_sprint(error, account, sizeof account);
    libvmdk_error_free(&error);
  }
  return LastLineOf(account);
}

// A sparse extent ("KDMV") with a descriptor of its own: the image is this
// one file.
bool IsSparseExtent(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  char magic[4] = {};
  // Only the first four bytes are read. A failed open or a short read counts as not sparse.
  return file.IsValid() && ::pread(file.Get(), magic, sizeof magic, 0) == sizeof magic &&
         std::memcmp(magic, "KDMV", 4) == 0;
}

// A pool holding path alone, opened for reading when libvmdk reads it.
libbfio_pool_t* PoolOf(const std::string& path) {
  libbfio_pool_t* pool = nullptr;
  libbfio_handle_t* file = nullptr;
  int entry = 0;
  if (libbfio_pool_initialize(&pool, 0, 1, nullptr) != 1) return nullptr;
  if (libbfio_file_initialize(&file, nullptr) != 1 ||
      libbfio_file_set_name(file, path.c_str(), path.size(), nullptr) != 1 ||
      libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
    // On any failure the handle, if one was made, and the pool are both freed, and the null result
    // tells the caller.
    if (file) libbfio_handle_free(&file, nullptr);
    libbfio_pool_free(&pool, nullptr);
    return nullptr;
  }
  return pool;
}

}  // namespace

OpenResult VmdkVolume::Open(const std::string& path) {
  libvmdk_handle_t* handle = nullptr;
  libvmdk_error_t* error = nullptr;
  if (libvmdk_handle_initialize(&handle, &error) != 1)
    return RefuseDamagedImage(path, ImageFormat::Vmdk, Reason(error));
  libbfio_pool_t* pool = nullptr;
  // Used once the handle is open. It closes and frees the handle, then frees any pool, last
  // because the handle reads through it.
  const auto fail = [&](const std::string& why) {
    libvmdk_handle_close(handle, nullptr);
    libvmdk_handle_free(&handle, nullptr);
    if (pool) libbfio_pool_free(&pool, nullptr);
    return RefuseDamagedImage(path, ImageFormat::Vmdk, why);
  };
  if (libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
    const std::string why = Reason(error);
    // The handle is not open, so it is only freed. The reason was taken before that.
    libvmdk_handle_free(&handle, nullptr);
    return RefuseDamagedImage(path, ImageFormat::Vmdk, why);
  }
  int extents = 0;
  if (libvmdk_handle_get_number_of_extents(handle, &extents, &error) != 1) {
    return fail(Reason(error));
  }
  // Only a lone sparse extent is read from path itself. Other layouts let libvmdk find the extents
  // by the names in the descriptor.
  if (extents == 1 && IsSparseExtent(path)) {
    pool = PoolOf(path);
    if (!pool) return fail("cannot read " + path);
    if (libvmdk_handle_open_extent_data_files_file_io_pool(handle, pool, &error) != 1) {
      return fail(Reason(error));
    }
  } else if (libvmdk_handle_open_extent_data_files(handle, &error) != 1) {
    return fail(Reason(error));
  }
  size64_t size = 0;
  if (libvmdk_handle_get_media_size(handle, &size, &error) != 1) return fail(Reason(error));
  // An empty image is refused the same way as a damaged one.
  if (size == 0) return fail("it holds no data");
  return {std::unique_ptr<Volume>(new VmdkVolume(handle, pool, size)), {}, 0};
}

VmdkVolume::~VmdkVolume() {
  libvmdk_handle_close(handle_, nullptr);
  libvmdk_handle_free(&handle_, nullptr);
  // files_ is null when libvmdk opened the extents itself, so there is no pool to free.
  if (files_) libbfio_pool_free(&files_, nullptr);
}

std::ptrdiff_t VmdkVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Reads work as in the VHD reader: 0 at or past the end, -1 for an offset off64_t cannot hold,
  // and a failure's error freed at once.
  if (offset >= mediaBytes_) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max())) return -1;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), mediaBytes_ - offset));
  libvmdk_error_t* error = nullptr;
  const ssize_t n = libvmdk_handle_read_buffer_at_offset(handle_, out.data(), wanted,
                                                         static_cast<off64_t>(offset), &error);
  if (n < 0) {
    libvmdk_error_free(&error);
    return -1;
  }
  return n;
}

}  // namespace brindlewick
