#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileDescriptor.h"

namespace brindlewick {

// The highest N of a free name "name (N).ext": past it a file is not created.
inline constexpr int kMaxFreeNameNumber = 100000;

// The free name number N beside path: "FoundFileJPG1.JPG" gives "FoundFileJPG1 (N).JPG".
std::filesystem::path NumberedName(const std::filesystem::path& path, int number);

enum class ExistingFile {
  Truncate,  // reuse the name (our own temporary files)
  Keep,      // never touch it: write under a free name beside it
};

// A file being written. It is kept only once Commit() succeeds: a file that is
// discarded, or destroyed before it was committed, is removed, so a half-written
// file never stays behind looking like a complete one.
class OutputFile {
 public:
  // With ExistingFile::Keep an existing "name.ext" is left alone and the file is
  // created as "name (1).ext", "name (2).ext", ... whichever is free first.
  static OutputFile Create(const std::filesystem::path& path, ExistingFile existing);

  OutputFile(OutputFile&&) = default;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  bool IsOpen() const { return file_.IsValid(); }
  const std::filesystem::path& Path() const { return path_; }  // the name actually created
  const std::string& Error() const { return error_; }          // why the last step failed

  bool Write(std::span<const std::uint8_t> bytes);
  bool Commit();   // closes and keeps the file; false (file removed) on a late write error
  void Discard();  // closes and removes the file

 private:
  OutputFile() = default;
  bool Fail(const std::string& what);

  FileDescriptor file_;
  std::filesystem::path path_;
  std::string error_;
};

}  // namespace brindlewick
