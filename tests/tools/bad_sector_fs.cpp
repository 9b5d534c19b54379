// A one-file FUSE file system for tests: serves IMAGE as /disk.img, read-only,
// and fails with EIO every read that touches one of the listed sectors, as a
// card with bad sectors does.
//
//   bad_sector_fs [OPTION]... IMAGE MOUNTPOINT SECTOR...
//
//   --delay-ms N     a failing read takes N ms, as a dying card retries inside
//   --counts FILE    after every read that touches a listed sector, FILE holds
//                    one line "SECTOR READS" per listed sector
//   --die-at SECTOR  the first read of SECTOR ends the process
//                    without unmounting: from then on every read of the mount
//                    fails, as when a reader is pulled out
//   --fail-all-from SECTOR
//                    from the first read of SECTOR on every read fails with
//                    EIO, as of a card that died in its reader
//   --direct-io      no page cache: each read the reader makes comes here as
//                    it is, in pieces of one 4 KiB page, so that it fails as
//                    through the cache (up to the page that fails) and counts
//                    are the reader's own reads, not the kernel's read-ahead
//                    and retries of them
//   --log            every read request to stderr: offset, size, result
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT).

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

int image = -1;
off_t imageSize = 0;
std::map<unsigned long long, unsigned long long> badSectors;  // sector -> reads that touched it
std::mutex countsLock;
std::string countsPath;
int delayMs = 0;
std::optional<unsigned long long> dieAt;
std::optional<unsigned long long> failAllFrom;
std::atomic<bool> dead{false};
bool logRequests = false;
bool directIo = false;
constexpr const char* kName = "/disk.img";
constexpr unsigned kPage = 4096;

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
  info->direct_io = directIo;
  return 0;
}

void* Init(fuse_conn_info* connection, fuse_config*) {
  if (directIo) connection->max_read = kPage;
  return nullptr;
}

// Rewritten whole, so that a reader never sees half a file.
void WriteCounts() {
  if (countsPath.empty()) return;
  const std::string temporary = countsPath + ".new";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) return;
  for (const auto& [sector, reads] : badSectors) std::fprintf(out, "%llu %llu\n", sector, reads);
  std::fclose(out);
  std::rename(temporary.c_str(), countsPath.c_str());
}

// Counts the read against every listed sector it touches; true when it touches one.
bool TouchesBadSector(unsigned long long first, unsigned long long last) {
  const std::lock_guard hold(countsLock);
  bool touched = false;
  for (auto at = badSectors.lower_bound(first); at != badSectors.end() && at->first <= last; ++at) {
    ++at->second;
    touched = true;
  }
  if (touched) WriteCounts();
  return touched;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (size == 0) return 0;
  const unsigned long long first = offset / 512, last = (offset + size - 1) / 512;
  if (dieAt && first <= *dieAt && *dieAt <= last) _exit(3);
  int result = 0;
  if (failAllFrom && first <= *failAllFrom && *failAllFrom <= last) dead = true;
  if (TouchesBadSector(first, last) || dead) {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    result = -EIO;
  } else {
    const ssize_t n = pread(image, buffer, size, offset);
    result = n < 0 ? -errno : static_cast<int>(n);
  }
  if (logRequests) {
    std::fprintf(stderr, "read %lld +%zu -> %d\n", static_cast<long long>(offset), size, result);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string option = argv[at];
    if (option == "--log") {
      logRequests = true;
    } else if (option == "--direct-io") {
      directIo = true;
    } else if (at + 1 < argc && option == "--delay-ms") {
      delayMs = std::atoi(argv[++at]);
    } else if (at + 1 < argc && option == "--counts") {
      countsPath = argv[++at];
    } else if (at + 1 < argc && option == "--die-at") {
      dieAt = std::strtoull(argv[++at], nullptr, 10);
    } else if (at + 1 < argc && option == "--fail-all-from") {
      failAllFrom = std::strtoull(argv[++at], nullptr, 10);
    } else {
      return 2;
    }
  }
  if (argc - at < 2) return 2;
  image = open(argv[at], O_RDONLY);
  if (image < 0) return 1;
  struct stat st {};
  fstat(image, &st);
  imageSize = st.st_size;
  for (int i = at + 2; i < argc; ++i) badSectors[std::strtoull(argv[i], nullptr, 10)] = 0;
  WriteCounts();

  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttributes;
  operations.readdir = ReadDirectory;
  operations.open = Open;
  operations.read = Read;
  std::vector<char*> args = {argv[0], const_cast<char*>("-f"), argv[at + 1]};
  if (directIo) {
    args.push_back(const_cast<char*>("-o"));
    args.push_back(const_cast<char*>("max_read=4096"));
  }
  return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
