#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/FileDescriptor.h"

namespace brindlewick {

// The highest N of a free name "name (N).ext": past it a file is not created.
inline constexpr int kMaxFreeNameNumber = 999999;

// The free name number N beside path: "FoundFileJPG1.JPG" gives "FoundFileJPG1 (N).JPG".
std::filesystem::path NumberedName(const std::filesystem::path& path, int number);

enum class ExistingFile {
  Truncate,  // reuse the name (our own temporary files)
  Keep,      // never touch it: write under a free name beside it
};

// A folder opened once, which files are made in, removed from and dated
// through its descriptor: whatever its path comes to name later (a link
// swapped, a folder mounted over it), what is written stays in the folder
// opened, the folder that was judged.
class OutputFolder {
 public:
  // Empty, with "cannot open PATH: reason" in error, when path is not a folder
  // that can be opened.
  static std::optional<OutputFolder> Open(const std::filesystem::path& path,
                                          std::string* error = nullptr);
  // A folder opened already, named path.
  static OutputFolder Adopt(FileDescriptor folder, const std::filesystem::path& path);

  int Descriptor() const { return folder_->Get(); }
  const std::filesystem::path& Path() const { return path_; }  // as it was named, for messages
  // The longest name its file system takes.
  std::size_t NameMax() const;

  // Makes the file name (no link followed) open for writing, its name in made.
  // With ExistingFile::Keep an existing file is left alone and the first free
  // "name (1).ext", "name (2).ext", ... is made. Each name made remembers the
  // number after it, so many files of one name cost one try each. Invalid on
  // failure, with errno set.
  FileDescriptor MakeFile(const std::string& name, ExistingFile existing, std::string& made);
  // Every name MakeFile tried, taken or not.
  std::uint64_t NamesTried() const { return namesTried_; }

  std::shared_ptr<const FileDescriptor> Shared() const { return folder_; }

 private:
  OutputFolder() = default;

  std::shared_ptr<const FileDescriptor> folder_;
  std::filesystem::path path_;
  std::unordered_map<std::string, int> nextNumbers_;  // 0: the name itself is next
  std::uint64_t namesTried_ = 0;
};

}  // namespace brindlewick
