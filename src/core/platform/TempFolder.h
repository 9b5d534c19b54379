#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace brindlewick {

// A folder of this process's own, mode 0700, under $TMPDIR or /tmp, removed
// with everything in it when the object goes. Temporary files get fixed names
// (temp.JPG, temp1.JPG, temp.BMP); in a shared /tmp such names would let another
// user plant a link and redirect our writes, so they live only in here.
class TempFolder {
 public:
  // Empty, with *error set, when the folder cannot be made.
  static std::unique_ptr<TempFolder> Create(std::string* error);

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& Path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace brindlewick
