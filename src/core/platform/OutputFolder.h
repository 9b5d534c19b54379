#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileDescriptor.h"

namespace brindlewick {

// The highest N of a free name "name (N).ext": past it a file is not created.
inline constexpr int kMaxFreeNameNumber = 999999;

// The free name number N beside path: "FoundFileJPG1.JPG" gives "FoundFileJPG1 (N).JPG".
std::filesystem::path NumberedName(const std::filesystem::path& path, int number);

// The start of the name a file has while it is written, before it takes its
// own: the dot hides it, and the random letters after it keep it off any name
// a find takes, so one left by a run that died is never taken for a find.
inline constexpr std::string_view kPartialPrefix = ".brindlewick-partial-";

// A regular file of a folder that a file being saved may be a copy of.
struct FolderCopy {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::size_t> head;  // the hash of its first sector's bytes, once read
};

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
  // Makes a new hidden file, kPartialPrefix and six letters, open for reading
  // and writing, its name in made. Invalid on failure, with errno set.
  FileDescriptor MakePartial(std::string& made);
  // The regular files named name and "name (1).ext", "name (2).ext", ... up to
  // the first free number, as found the first time asked (links, folders and
  // the like are passed over), and those Place has given these names since.
  std::vector<FolderCopy>& CopiesOf(const std::string& name);
  // Gives the file partial the first free of name, "name (1).ext", ... never
  // replacing a file, its name in made, and counts it among the copies of name
  // as size bytes whose first sector hashes to head. False with errno set: it
  // keeps its partial name.
  bool Place(const std::string& partial, const std::string& name, std::uint64_t size,
             std::optional<std::size_t> head, std::string& made);
  // Every name MakeFile and Place tried, taken or not.
  std::uint64_t NamesTried() const { return namesTried_; }

  std::shared_ptr<const FileDescriptor> Shared() const { return folder_; }

 private:
  // The names made of one name.
  struct NameFamily {
    int next = 0;  // the number tried next; 0: the name itself
    bool listed = false;
    std::vector<FolderCopy> copies;  // once listed
  };

  OutputFolder() = default;
  bool RenameToFree(const std::string& from, const std::string& to);

  std::shared_ptr<const FileDescriptor> folder_;
  std::filesystem::path path_;
  std::unordered_map<std::string, NameFamily> families_;
  std::uint64_t namesTried_ = 0;
  bool renameNoReplace_ = true;  // until the file system says it takes no such rename
};

}  // namespace brindlewick
