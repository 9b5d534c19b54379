#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlewick {

// A name from a disk, made safe to create in a folder: path separators,
// control and bidirectional characters (IsControlOrBidi) become "_", each byte
// of invalid UTF-8 too; "." and ".." and an empty name give "" (the caller then
// keeps its own name). Cut to nameMax bytes less room for the " (N)" of a free
// name, keeping the extension and whole UTF-8 characters.
std::string SafeFileName(std::string_view name, std::size_t nameMax);

}  // namespace brindlewick
