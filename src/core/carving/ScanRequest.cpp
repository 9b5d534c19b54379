/*
 * Answers questions about a request's entries by a linear search over them: the types in entry
 * order, and the prefix and maximum size of the first entry whose type matches exactly.
 */
#include "carving/ScanRequest.h"

#include <algorithm>

namespace brindlewick {

namespace {

const ScanEntry* FindEntry(const ScanRequest& request, std::string_view type) {
  const auto at = std::find_if(request.entries.begin(), request.entries.end(),
                               [&](const ScanEntry& e) { return e.type == type; });
  // A type with no entry gives nullptr, which the callers turn into "" or 0.
  return at == request.entries.end() ? nullptr : &*at;
}

}  // namespace

std::vector<std::string> SelectedTypes(const ScanRequest& request) {
  std::vector<std::string> types;
  // Duplicate types in the entries appear here as often as they occur.
  for (const ScanEntry& entry : request.entries) types.push_back(entry.type);
  return types;
}

std::string PrefixForType(const ScanRequest& request, std::string_view type) {
  const ScanEntry* entry = FindEntry(request, type);
  return entry ? entry->prefix : std::string();
}

std::int64_t MaxSizeForType(const ScanRequest& request, std::string_view type) {
  const ScanEntry* entry = FindEntry(request, type);
  return entry ? entry->maxSizeKb : 0;
}

}  // namespace brindlewick
