// A one-file FUSE file system for tests: serves IMAGE as /disk.img, read-only,
// and fails with EIO every read that touches one of the listed sectors, as a
// card with bad sectors does.
//
//   bad_sector_fs IMAGE MOUNTPOINT SECTOR...
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT).

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

int image = -1;
off_t imageSize = 0;
std::set<unsigned long long> badSectors;
constexpr const char* kName = "/disk.img";

int GetAttributes(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = imageSize;
  return 0;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, kName + 1, nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (size == 0) return 0;
  const unsigned long long first = offset / 512, last = (offset + size - 1) / 512;
  for (const unsigned long long bad : badSectors) {
    if (bad >= first && bad <= last) return -EIO;
  }
  const ssize_t n = pread(image, buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  image = open(argv[1], O_RDONLY);
  if (image < 0) return 1;
  struct stat st {};
  fstat(image, &st);
  imageSize = st.st_size;
  for (int i = 3; i < argc; ++i) badSectors.insert(std::strtoull(argv[i], nullptr, 10));

  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadDirectory;
  operations.open = Open;
  operations.read = Read;
  std::vector<char*> args = {argv[0], const_cast<char*>("-f"), argv[2]};
  return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
