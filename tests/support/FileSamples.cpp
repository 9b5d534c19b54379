#include "support/FileSamples.h"

namespace brindlewick::test {

using namespace std::string_literals;

namespace {

std::string Be16(std::size_t v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16 & 0xFFFF) + Be16(v & 0xFFFF); }
std::string Le32(std::size_t v) {
  return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char((v >> 24) & 255)};
}

}  // namespace

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string SampleJpeg(std::size_t size, bool exif) {
  std::string head = "\xFF\xD8"s;
  head += exif ? "\xFF\xE1"s + Be16(16) + "Exif\0\0"s + std::string(8, 'x')
               : "\xFF\xE0"s + Be16(16) + "JFIF\0"s + std::string(9, 'x');
  head +=
      "\xFF\xDB"s + Be16(67) + std::string(65, 'q') + "\xFF\xDA"s + Be16(8) + std::string(6, 's');
  const std::size_t body = size > head.size() + 2 ? size - head.size() - 2 : 0;
  return head + std::string(body, 'e') + "\xFF\xD9"s;
}

std::string SamplePng(std::size_t length) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(data.size()) + type + data + Be32(Crc32(type + data));
  };
  const std::string ihdr = chunk("IHDR", std::string(13, 'h'));
  const std::size_t size = length > 8 + ihdr.size() + 24 ? length - 8 - ihdr.size() - 24 : 1;
  // Compressed data looks random.
  std::string data(size, '\0');
  std::uint32_t seed = static_cast<std::uint32_t>(length);
  for (char& c : data) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return "\x89PNG\r\n\x1A\n"s + ihdr + chunk("IDAT", data) + chunk("IEND", "");
}

std::string SampleBmp(std::size_t size) {
  std::string out =
      "BM"s + Le32(size) + Le32(0) + Le32(54) + Le32(40) + Le32(10) + Le32(10) + "\x01\0\x18\0"s;
  return out + std::string(size - out.size(), 'p');
}

std::string SampleMp3(int frames, bool tagged) {
  std::string out = tagged ? "ID3\x03\0\0\0\0\0\x64"s + std::string(100, 't') : "";
  for (int i = 0; i < frames; ++i) out += "\xFF\xFB\x90\x00"s + std::string(413, 'm');
  return out;
}

}  // namespace brindlewick::test
