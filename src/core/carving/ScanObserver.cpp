/*
 * Joins the counts of deep-only starts into one English list, each count with a singular or plural
 * noun; for example one camera JPEG and two MP4 videos give "1 camera JPEG and 2 MP4 videos".
 */
#include "carving/ScanObserver.h"

#include <vector>

namespace brindlewick {

namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string DescribeDeepOnly(const DeepOnlyStarts& starts) {
  std::vector<std::string> parts;
  if (starts.cameraJpegs)
    parts.push_back(Counted(starts.cameraJpegs, "camera JPEG", "camera JPEGs"));
  if (starts.isoVideos) parts.push_back(Counted(starts.isoVideos, "MP4 video", "MP4 videos"));
  if (starts.taggedMp3s) parts.push_back(Counted(starts.taggedMp3s, "tagged MP3", "tagged MP3s"));
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the last pair is joined by " and ", the others by ", ": three parts give "a, b and c",
    // and a single part stands alone.
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace brindlewick
