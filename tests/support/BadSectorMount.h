#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlewick::test {

// Serves image at mount/disk.img through tests/tools/bad_sector_fs (the
// program at server) with the sectors failing, for the object's life;
// options are those of bad_sector_fs. What it says (its --log) goes to the
// file log when one is named.
class BadSectorMount {
 public:
  BadSectorMount(const std::filesystem::path& server, const std::filesystem::path& image,
                 const std::filesystem::path& mount, const std::vector<std::uint64_t>& sectors,
                 const std::vector<std::string>& options = {},
                 const std::filesystem::path& log = {});
  ~BadSectorMount();
  BadSectorMount(const BadSectorMount&) = delete;
  BadSectorMount& operator=(const BadSectorMount&) = delete;

  std::filesystem::path Disk() const { return mount_ / "disk.img"; }
  bool Mounted() const;

 private:
  std::filesystem::path mount_;
  pid_t pid_ = -1;
};

// Whether this process may serve a FUSE file system: root, and /dev/fuse.
bool CanServeFuse();

}  // namespace brindlewick::test
