/*
 * Makes a fresh private folder from a name template under TMPDIR, or under /tmp when TMPDIR is
 * unset or empty, and removes the folder with its contents when the object is destroyed.
 */
#include "platform/TempFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/SystemError.h"

namespace brindlewick {

std::unique_ptr<TempFolder> TempFolder::Create(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base ? std::string(base) : std::string("/tmp"));
  pattern += "/brindlewick-XXXXXX";
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = DescribeSystemError("cannot create a temporary folder", pattern, errno);
    return nullptr;
  }
  // mkdtemp wrote the chosen name over the X's, so pattern is now the folder's path.
  return std::unique_ptr<TempFolder>(new TempFolder(pattern));
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brindlewick
