// The first frame of a found video made of any bytes. The first byte picks the
// demuxer (AVI, or the ISO media family: QuickTime, MP4, 3GP) and the way in:
// a copied file, or the find read straight from its volume as the thumbnail
// build reads it.
#include "BytesVolume.h"
#include "FuzzFile.h"
#include "extraction/AviFirstFrame.h"
#include "extraction/FindReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  using brindlewick::VideoContainer;
  const VideoContainer container = data[0] % 2 ? VideoContainer::IsoMedia : VideoContainer::Avi;
  const std::string video = WriteFuzzFile(data + 1, size - 1, ".video");
  if (data[0] & 2) {
    BytesSource source(data + 1, size - 1);
    brindlewick::VolumeHandle volume(source, "F");
    const brindlewick::FoundFile file{
        .name = "V1.MOV", .type = "MOV", .copyLength = brindlewick::CopyLength({}, 4096, {})};
    brindlewick::FindReader find(volume, file);
    if (find.Open()) brindlewick::SaveFirstVideoFrame(find, video + ".bmp", container);
  } else {
    brindlewick::SaveFirstVideoFrame(video, video + ".bmp", container);
  }
  return 0;
}
