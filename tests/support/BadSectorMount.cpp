/*
 * Runs a FUSE server program as a child process for the life of a BadSectorMount, then unmounts
 * and reaps it when the object dies. The constructor spawns the server and waits for
 * mount/disk.img to appear. Mounted checks both that a child was started and that the file is
 * still there.
 */
#include "support/BadSectorMount.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace brindlewick::test {

namespace fs = std::filesystem;

BadSectorMount::BadSectorMount(const fs::path& server, const fs::path& image, const fs::path& mount,
                               const std::vector<std::uint64_t>& sectors,
                               const std::vector<std::string>& options, const fs::path& log)
    : mount_(mount) {
  fs::create_directories(mount);
  // Command line order: server, its options, image, mount point, then each failing sector number.
  std::vector<std::string> arguments = {server.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(image.string());
  arguments.push_back(mount.string());
  for (const std::uint64_t sector : sectors) arguments.push_back(std::to_string(sector));
  std::vector<char*> argv;
  // argv points into the buffers of arguments, which stay unchanged until the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!log.empty()) {
    // Only the child's standard error goes to log, truncated on each run.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // posix_spawn takes argv[0] as a path without searching PATH. A failed spawn leaves pid_ at -1,
  // which Mounted and the destructor treat as not running.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Waits at most 500 × 10 ms, about 5 s, for the disk file; a server that never mounts just
  // leaves Mounted false.
  for (int i = 0; i < 500 && pid_ > 0 && !fs::exists(Disk()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

BadSectorMount::~BadSectorMount() {
  if (pid_ <= 0) return;
  // Lazily: the file system may have died, as some tests make it.
  std::system(("fusermount3 -u -z '" + mount_.string() + "' 2>/dev/null").c_str());
  int status = 0;
  // Blocks until the child exits, so it is reaped.
  waitpid(pid_, &status, 0);
}

bool BadSectorMount::Mounted() const { return pid_ > 0 && fs::exists(Disk()); }

bool CanServeFuse() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

}  // namespace brindlewick::test
