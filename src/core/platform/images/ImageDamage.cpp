/*
 * Turns an image library's error account into one short reason, and builds the EIO refusal that
 * image openers return when they cannot open an image.
 */
#include "platform/images/ImageDamage.h"

#include <cerrno>

namespace brindlewick {

std::string LastLineOf(std::string account) {
  while (!account.empty() && (account.back() == '\n' || account.back() == '.')) account.pop_back();
  // Trailing newlines and full stops are stripped first, so "a\nb.\n" becomes "a\nb" and then "b".
  if (const std::size_t lastLine = account.find_last_of('\n'); lastLine != std::string::npos) {
    account.erase(0, lastLine + 1);
  }
  return account.empty() ? "unknown error" : account;
}

OpenResult RefuseDamagedImage(const std::string& path, ImageFormat format, const std::string& why) {
  return {nullptr,
          "cannot open " + path + ": the " + ImageFormatName(format) + " is damaged or not one (" +
              why + ")",
          EIO};
}

}  // namespace brindlewick
