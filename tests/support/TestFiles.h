#pragma once

#include <cstdint>
#include <filesystem>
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
// text in single quotes for a shell command line.
std::string Quote(const std::string& text);

}  // namespace brindlewick::test
