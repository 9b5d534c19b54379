#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

  // A hidden file in folder (OutputFolder::MakePartial) for a file meant to be
  // named name: CommitAs gives it its name, or it is removed. Messages name it
  // by name.
  static OutputFile CreatePartial(OutputFolder& folder, const std::string& name);

  OutputFile(OutputFile&&) = default;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  bool IsOpen() const { return file_.IsValid(); }
  const std::filesystem::path& Path() const { return path_; }  // the name actually created
  const std::string& Error() const { return error_; }          // why the last step failed
  int ErrorNumber() const { return errorNumber_; }             // its errno

  bool Write(std::span<const std::uint8_t> bytes);
  // Reads back what was written, from offset: the bytes read, 0 past the end,
  // -1 on an error. Only a partial file can be read.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Sets its modification time, in seconds since 1970 UTC.
  bool SetModified(std::int64_t seconds);
  bool Commit();   // closes and keeps the file; false (file removed) on a late write error
  void Discard();  // closes and removes the file
  // Gives a partial file the first free of name, "name (1).ext", ... in its
  // folder, never replacing a file, and keeps it, counted among the copies of
  // name with the size and head hash given. False with the error set: a name
  // refused leaves it partial and open, to try another.
  bool CommitAs(OutputFolder& folder, const std::string& name, std::uint64_t size,
                std::optional<std::size_t> head);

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
