/*
 * Decodes the first video frame of an AVI or a QuickTime-family file with FFmpeg and writes it as
 * a 24-bit BMP. The bytes come from a path, or from a FindReader through a custom AVIO context
 * whose read and seek callbacks share one FindPosition. SaveFirstFrame opens the demuxer under a
 * deadline and takes the first video stream. It opens that stream's decoder and lets
 * DecodeFirstFrame feed packets until a frame comes out. swscale then turns the frame into BGR
 * rows that WriteBmp stores bottom-up. Caps on packets, time, pixels and side length bound the
 * work a damaged file can cause.
 */
#include "extraction/AviFirstFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "extraction/FindReader.h"
#include "platform/OutputFile.h"

namespace brindlewick {

namespace {

// Counts every packet read, other streams' packets included, so a frame must come out within 300
// reads.
constexpr int kMaxPackets = 300;
// One budget for opening, probing and decoding together, enforced through PastDeadline as the
// interrupt callback.
constexpr auto kMaxTime = std::chrono::seconds(5);
// Passed to the decoder as max_pixels, so larger frames are refused before they are allocated.
constexpr std::int64_t kMaxPixels = 64 * 1000 * 1000;
// Checked after decoding: a frame wider or taller than this is not written.
constexpr int kMaxSide = 16384;

struct InputCloser {
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct CodecFreer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using Deadline = std::chrono::steady_clock::time_point;

// FFmpeg asks this while it blocks; a non-zero answer ends the call.
int PastDeadline(void* deadline) {
  // deadline points at the Deadline stored in SaveFirstFrame's frame, which outlives the input
  // context.
  return std::chrono::steady_clock::now() > *static_cast<Deadline*>(deadline) ? 1 : 0;
}

// Little-endian, as BMP header fields are stored.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A 24-bit bottom-up BMP of the BGR rows.
bool WriteBmp(const std::string& path, const std::uint8_t* bgr, int stride, int width, int height) {
  // Each row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
  constexpr std::uint32_t kInfoHeaderBytes = 40;
  constexpr std::uint32_t kColoursUsed = 0;
  // No palette follows, so the pixels start at byte 54.
  const std::uint32_t bitsOffset = 14 + kInfoHeaderBytes + 4 * kColoursUsed;

  std::vector<std::uint8_t> out;
  out.reserve(bitsOffset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, bitsOffset + imageBytes);
  Put32(out, 0);  // two reserved words
  Put32(out, bitsOffset);
  Put32(out, kInfoHeaderBytes);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  Put16(out, 1);                                   // planes
  Put16(out, 24);                                  // bits per pixel
  Put32(out, 0);                                   // no compression
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, kColoursUsed);
  Put32(out, 0);  // important colours
  // The last source row is written first, which the positive height requires.
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = bgr + static_cast<std::ptrdiff_t>(y) * stride;
    out.insert(out.end(), row, row + width * 3);
    // Zero padding up to rowBytes: for width 5 this adds one byte per row.
    out.resize(out.size() + (rowBytes - width * 3), 0);
  }

  // The result counts only when both the write and the commit succeed.
  OutputFile file = OutputFile::Create(path, ExistingFile::Truncate);
  return file.Write(out) && file.Commit();
}

// The first decoded frame of the stream, or null.
std::unique_ptr<AVFrame, FrameFreer> DecodeFirstFrame(AVFormatContext* input, int stream,
                                                      AVCodecContext* codec) {
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!frame || !packet) return nullptr;
  for (int packets = 0; packets < kMaxPackets; ++packets) {
    const int read = av_read_frame(input, packet.get());
    if (read < 0) {
      // A failed read, whether end of file or error, sends a null packet to put the decoder into
      // draining. The receive below then gets any frame it still holds.
      avcodec_send_packet(codec, nullptr);  // the end: drain what the decoder holds
    } else if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    } else {
      const int sent = avcodec_send_packet(codec, packet.get());
      av_packet_unref(packet.get());
      // A packet the decoder rejects for a reason other than EAGAIN is skipped. Decoding goes on
      // with later packets.
      if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet: try the next
    }
    // Any other result means the decoder wants more input, so the loop reads on.
    if (avcodec_receive_frame(codec, frame.get()) == 0) return frame;
    if (read < 0) return nullptr;
  }
  return nullptr;
}

struct IoFreer {
  void operator()(AVIOContext* io) const {
    // avio_context_free frees the context but not its buffer, so the buffer is released first.
    av_freep(&io->buffer);  // FFmpeg may have put another buffer in place of ours
    avio_context_free(&io);
  }
};

// The reader and the offset of the next read, shared by ReadFind and SeekFind through the opaque
// pointer.
struct FindPosition {
  FindReader& find;
  std::uint64_t offset = 0;
};

int ReadFind(void* opaque, std::uint8_t* buffer, int size) {
  auto& at = *static_cast<FindPosition*>(opaque);
  // A negative size is read as zero bytes.
  const auto read = at.find.Read(at.offset, {buffer, static_cast<std::size_t>(std::max(size, 0))});
  // A failed read aborts with AVERROR_EXIT. Zero bytes read reports end of file.
  if (!read) return AVERROR_EXIT;
  if (*read == 0) return AVERROR_EOF;
  at.offset += *read;
  return static_cast<int>(*read);
}

std::int64_t SeekFind(void* opaque, std::int64_t offset, int whence) {
  auto& at = *static_cast<FindPosition*>(opaque);
  const auto length = static_cast<std::int64_t>(at.find.Length());
  std::int64_t to = 0;
  // AVSEEK_FORCE is masked off. AVSEEK_SIZE reports the length without moving. On a 100-byte
  // input, SEEK_END with offset -8 moves to 92. A target past the end is accepted, and a negative
  // one is refused.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return length;
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = static_cast<std::int64_t>(at.offset) + offset;
      break;
    case SEEK_END:
      to = length + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  at.offset = static_cast<std::uint64_t>(to);
  return to;
}

// Opens the input (the file at url, or what io reads when given) with the
// container's demuxer, decodes its first video frame and writes it as a BMP.
bool SaveFirstFrame(const char* url, AVIOContext* io, VideoContainer container,
                    const std::string& bmpPath) {
  // Silences FFmpeg logging for the whole process, not just this call.
  av_log_set_level(AV_LOG_QUIET);
  Deadline deadline = std::chrono::steady_clock::now() + kMaxTime;

  AVFormatContext* opened = avformat_alloc_context();
  if (!opened) return false;
  if (io) {
    opened->pb = io;
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  opened->interrupt_callback = {PastDeadline, &deadline};
  // 4 MiB of probing and no duration analysis keep stream detection short.
  opened->probesize = 4 << 20;
  opened->max_analyze_duration = 0;
  // "mov" is the demuxer of QuickTime, MP4, 3GP and the rest of the family.
  const AVInputFormat* demuxer =
      av_find_input_format(container == VideoContainer::Avi ? "avi" : "mov");
  // The guard wraps the context only after a successful open, because on failure
  // avformat_open_input frees the context itself.
  if (avformat_open_input(&opened, url, demuxer, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);

  // Only the first video stream is decoded; any later ones are ignored.
  int stream = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      stream = static_cast<int>(i);
      break;
    }
  }
  if (stream < 0) return false;
  const AVCodecParameters* parameters = input->streams[stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return false;
  std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) return false;
  // A single thread keeps the decode inside this call and its deadline.
  codec->thread_count = 1;
  codec->max_pixels = kMaxPixels;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;

  const auto frame = DecodeFirstFrame(input.get(), stream, codec.get());
  if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSide ||
      frame->height > kMaxSide) {
    return false;
  }

  const int width = frame->width, height = frame->height;
  std::unique_ptr<SwsContext, ScalerFreer> scaler(
      sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) return false;
  // The rows are packed with no padding, and sws_scale must convert all height rows.
  const int stride = width * 3;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(stride) * height);
  std::uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides) != height) {
    return false;
  }
  return WriteBmp(bmpPath, bgr.data(), stride, width, height);
}

}  // namespace

bool SaveFirstVideoFrame(const std::string& videoPath, const std::string& bmpPath,
                         VideoContainer container) {
  return SaveFirstFrame(videoPath.c_str(), nullptr, container, bmpPath);
}

bool SaveFirstVideoFrame(FindReader& find, const std::string& bmpPath, VideoContainer container) {
  // The buffer comes from av_malloc because the AVIO context takes it over and IoFreer releases it
  // with av_freep.
  constexpr int kIoBufferBytes = 64 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return false;
  // position lives on this stack and must outlive io, which points at it through the opaque
  // pointer.
  FindPosition position{find};
  std::unique_ptr<AVIOContext, IoFreer> io(
      avio_alloc_context(buffer, kIoBufferBytes, 0, &position, ReadFind, nullptr, SeekFind));
  // No context owns the buffer yet, so it is freed here.
  if (!io) {
    av_free(buffer);
    return false;
  }
  // The bytes come from io, so the url is empty. io is freed after SaveFirstFrame has closed the
  // input; with the custom-IO flag set, closing the input leaves io alone.
  return SaveFirstFrame("", io.get(), container, bmpPath);
}

}  // namespace brindlewick
