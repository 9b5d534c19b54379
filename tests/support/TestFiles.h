#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brindlewick::test {

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Writes bytes at offset into path, making it (sparse) as needed.
void WriteAt(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes);
// Runs work in a child process that, when this one runs as root, has become
// the user nobody first (no groups, no capabilities), so that permission
// checks answer as for an ordinary user. Returns what work returned (0 to 255),
// or -1 when the child could not run it. work may only make system calls:
// the child of a process with threads must not allocate.
int AsUnprivilegedUser(const std::function<int()>& work);

// text in single quotes for a shell command line.
std::string Quote(const std::string& text);

}  // namespace brindlewick::test
