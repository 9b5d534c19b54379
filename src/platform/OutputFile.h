#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/OutputFolder.h"

namespace brindlewick {

// A file being written. It is kept only once Commit() succeeds: a file that is
// discarded, or destroyed before it was committed, is removed, so a half-written
// file never stays behind looking like a complete one.
class OutputFile {
 public:
  // With ExistingFile::Keep an existing "name.ext" is left alone and the file is
  // created as "name (1).ext", "name (2).ext", ... whichever is free first.
  static OutputFile Create(const std::filesystem::path& path, ExistingFile existing);
  // The same with name in an open folder, where it stays whatever the folder's
  // path comes to name.
  static OutputFile Create(OutputFolder& folder, const std::string& name, ExistingFile existing);

  OutputFile(OutputFile&&) = default;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  bool IsOpen() const { return file_.IsValid(); }
  const std::filesystem::path& Path() const { return path_; }  // the name actually created
  const std::string& Error() const { return error_; }          // why the last step failed
  int ErrorNumber() const { return errorNumber_; }             // its errno

  bool Write(std::span<const std::uint8_t> bytes);
  // Sets its modification time, in seconds since 1970 UTC.
  bool SetModified(std::int64_t seconds);
  bool Commit();   // closes and keeps the file; false (file removed) on a late write error
  void Discard();  // closes and removes the file

 private:
  OutputFile() = default;
  bool Fail(const std::string& what);
  void Remove();

  std::shared_ptr<const FileDescriptor> folder_;
  FileDescriptor file_;
  std::string name_;            // in folder_
  std::filesystem::path path_;  // the folder's path and name_, for messages
  std::string error_;
  int errorNumber_ = 0;
};

}  // namespace brindlewick
