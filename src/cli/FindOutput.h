#pragma once

#include <string>

#include "carving/FoundFileRegister.h"

namespace brindlewick {

// "FoundFileJPG1.JPG<TAB>JPG<TAB>123"
std::string PlainFindLine(const FoundFile& file);

// {"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123}
std::string JsonFindLine(const FoundFile& file);

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace brindlewick
