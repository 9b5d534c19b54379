#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carving/ReadAhead.h"
#include "filesystem/OriginalFile.h"
#include "volume/SectorReader.h"

namespace brindlewick {

// The bytes of one found file on its volume, by offset from its first byte,
// up to a limit (the volume's end, or a ceiling). Every read is checked: one
// that would reach the limit, or sectors that cannot be read, gives nothing.
// Reads go through a few windows of up to 64 KiB of the volume's sectors, the
// one used longest ago reloaded first: a walk that reads two arrays side by
// side loads each part of them once, not once per element. The windows hold
// volume sectors, so they serve the next file too, and a file pieced together
// from runs reads its first piece once however many continuations are tried
// after it. A raised stop flag, or loads past the ceiling set for them, make
// every further read that needs bytes not yet loaded fail, so a walk over the
// bytes ends within the windows it holds. Shared with the scan loop's
// ReadAhead, the sectors it holds or reads on are served from there, without
// a copy of their own; they count as loaded when it reads them.
class FileBytes {
 public:
  explicit FileBytes(SectorReader& reader, const std::atomic<bool>* stop = nullptr);
  FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit,
            const std::atomic<bool>* stop = nullptr);

  // Moves to another file, in one run from startSector.
  void Restart(std::uint64_t startSector, std::uint64_t limit);
  // Moves to a file whose data lies in runs, in file order (a sparse one
  // reads as zeros); past the last run its bytes go on from that run's end
  // (a last run of no sectors: from its first one on).
  // No runs: nothing to read.
  void Restart(std::span<const SectorRun> runs, std::uint64_t limit);

  std::uint64_t Limit() const { return limit_; }
  std::optional<std::uint8_t> U8(std::uint64_t offset);
  std::optional<std::uint16_t> U16(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint32_t> U32(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint64_t> U64Be(std::uint64_t offset);
  // True when the bytes at offset are exactly text.
  bool Is(std::uint64_t offset, const char* text, std::size_t length);
  // The offset of the first byte equal to value at or after offset; empty when
  // there is none before the limit or a read fails.
  std::optional<std::uint64_t> Find(std::uint64_t offset, std::uint8_t value);
  // The CRC-32 (as in PNG and zip) of length bytes at offset.
  std::optional<std::uint32_t> Crc32(std::uint64_t offset, std::uint64_t length);
  // The bytes held from offset on, to the end of its window or the limit: at
  // least one, or none when the read fails. Valid until the next read; for a
  // decoder that takes bytes one by one at speed.
  std::span<const std::uint8_t> View(std::uint64_t offset);

  // A read asked for bytes at or past the limit.
  bool HitLimit() const { return hitLimit_; }
  // A read failed for another reason: an unreadable sector, a stop, or the
  // load ceiling.
  bool Failed() const { return failed_; }
  // Where the first sector that could not be read starts, since the last restart.
  std::optional<std::uint64_t> UnreadableAt() const { return unreadableAt_; }
  // Bytes read from the volume since this object was made, over every restart.
  std::uint64_t BytesLoaded() const { return loaded_; }
  // Once BytesLoaded() has reached total, no more is loaded: reads that need
  // new bytes fail. UINT64_MAX lifts it.
  void SetLoadCeiling(std::uint64_t total) { ceiling_ = total; }
  // A load reads at most this many sectors from the one it needs (1 to 128,
  // a whole window): a test of many places a short way each reads little.
  void SetLoadSectors(std::uint32_t sectors) { loadSectors_ = sectors; }
  std::uint64_t LoadCeiling() const { return ceiling_; }
  // Serves the sectors ahead holds, or reads on, from there.
  void ShareWith(ReadAhead* ahead) { ahead_ = ahead; }

 private:
  struct Window {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;  // volume sector
    std::uint64_t size = 0;   // sectors held; 0 when empty
    std::uint64_t lastUse = 0;
  };
  // A run in file sectors: [fileSector, fileEnd) lies from volumeSector on.
  struct Run {
    std::uint64_t fileSector = 0;
    std::uint64_t fileEnd = 0;  // UINT64_MAX for the last run
    std::uint64_t volumeSector = 0;
    bool sparse = false;
  };
  static constexpr std::size_t kWindows = 4;

  // Loads the window that holds file sector fileSector of run into the
  // window used longest ago.
  Window* Load(const Run& run, std::uint64_t fileSector);
  // Makes the byte at offset available in the view.
  bool Have(std::uint64_t offset);
  const Run& RunAt(std::uint64_t fileSector) const;
  // Shows the file's bytes that w holds around file sector fileSector of run.
  void Show(const Run& run, const Window& w, std::uint64_t fileSector);
  void ClearView() { viewStart_ = viewEnd_ = 0; }
  // Shows what ahead_ holds from file sector fileSector of run on, or fails
  // there. Empty: not ahead_'s to give.
  std::optional<bool> ShowHeld(const Run& run, std::uint64_t fileSector);

  SectorReader& reader_;
  const std::atomic<bool>* stop_;
  std::vector<Run> runs_;
  std::uint64_t limit_ = 0;
  std::array<Window, kWindows> windows_;
  // The file's bytes [viewStart_, viewEnd_) are at view_.
  const std::uint8_t* view_ = nullptr;
  std::uint64_t viewStart_ = 0;
  std::uint64_t viewEnd_ = 0;
  ReadAhead* ahead_ = nullptr;
  // The view shows ahead_'s bytes as of this generation of them; a view of
  // the windows is always current.
  static constexpr std::uint64_t kCurrent = UINT64_MAX;
  std::uint64_t viewGeneration_ = kCurrent;
  std::uint64_t uses_ = 0;
  bool hitLimit_ = false;
  bool failed_ = false;
  std::optional<std::uint64_t> unreadableAt_;
  std::uint64_t loaded_ = 0;
  std::uint64_t ceiling_ = UINT64_MAX;
  std::uint32_t loadSectors_ = 128;
};

}  // namespace brindlewick
