#include "extraction/Extraction.h"

#include <algorithm>

#include "platform/CopyCheck.h"

namespace brindlewick {

namespace {

constexpr std::uint32_t kExtractRunSectors = 2048;  // 1 MiB per read and write

bool Raised(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

ExtractOutcome Failed(ExtractOutcome& outcome, const OutputFile& out, ExtractResult result) {
  outcome.result = result;
  outcome.error = out.Error();
  outcome.errorNumber = out.ErrorNumber();
  return outcome;
}

// Walks a find's sectors in file order: its runs, then on from the end of the
// last one (a file system may know fewer sectors than the size it gives); a
// find without runs in one run from its start sector.
class SectorCursor {
 public:
  explicit SectorCursor(const FoundFile& file) : runs_(file.runs), next_(file.startSector) {
    if (!runs_.empty()) Enter(0);
  }

  // The next piece of at most count sectors.
  SectorRun Next(std::uint64_t count) {
    while (run_ < runs_.size() && left_ == 0) Enter(run_ + 1);
    const bool sparse = run_ < runs_.size() && runs_[run_].sparse;
    SectorRun piece{next_, count, sparse};
    if (run_ < runs_.size()) {
      piece.count = std::min(count, left_);
      left_ -= piece.count;
    }
    if (!sparse) next_ += piece.count;
    return piece;
  }

 private:
  void Enter(std::size_t run) {
    run_ = run;
    if (run_ >= runs_.size()) return;
    left_ = runs_[run_].count;
    if (!runs_[run_].sparse) next_ = runs_[run_].first;
  }

  const std::vector<SectorRun>& runs_;
  std::size_t run_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t next_;  // the volume sector after the last one taken from a run
};

}  // namespace

Extractor::Extractor(VolumeSource& volumes, std::string driveLetter)
    : volume_(volumes, std::move(driveLetter)),
      buffer_(std::size_t{kExtractRunSectors} * kSectorSize) {}

ExtractOutcome Extractor::NotOpened() const {
  ExtractOutcome outcome;
  outcome.result = ExtractResult::NotOpened;
  outcome.error = volume_.OpenError();
  return outcome;
}

std::uint64_t Extractor::LengthOf(const FoundFile& file) const {
  return WithinVolume(file, file.copyLength, volume_.Bytes());
}

template <typename Take>
ExtractOutcome Extractor::ReadRuns(const FoundFile& file, std::uint64_t from, std::uint64_t upTo,
                                   const std::atomic<bool>* stop, Take&& take) {
  SectorReader& reader = volume_.Reader();
  ExtractOutcome outcome;
  const auto ended = [&](ExtractResult result) {
    outcome.result = result;
    return outcome;
  };
  SectorCursor cursor(file);
  const std::uint64_t length = std::min(upTo, LengthOf(file));
  std::uint64_t bytesLeft = length > from ? length - from : 0;
  for (std::uint64_t skip = from / kSectorSize; skip > 0;) skip -= cursor.Next(skip).count;
  const std::uint64_t sectors = bytesLeft / kSectorSize + (bytesLeft % kSectorSize != 0);
  for (std::uint64_t remaining = sectors; remaining > 0;) {
    if (Raised(stop)) return ended(ExtractResult::Stopped);
    const SectorRun piece = cursor.Next(std::min<std::uint64_t>(remaining, kExtractRunSectors));
    const auto count = static_cast<std::uint32_t>(piece.count);
    const std::uint64_t sector = piece.first;
    if (piece.sparse) {
      std::fill_n(buffer_.begin(), std::size_t{count} * kSectorSize, 0);
    } else {
      // Where the run falls short, that sector alone, once more past the page
      // cache, then on in one read: only the sectors that truly cannot be
      // read become zeros.
      for (std::uint32_t k = reader.ReadSectors(sector, count, buffer_); k < count;) {
        if (Raised(stop)) return ended(ExtractResult::Stopped);
        if (!reader.ReadSector(sector + k,
                               std::span(buffer_).subspan(std::size_t{k} * kSectorSize)))
          ++outcome.unreadableSectors;
        ++k;
        k += reader.ReadSectors(sector + k, count - k,
                                std::span(buffer_).subspan(std::size_t{k} * kSectorSize));
      }
    }
    const std::size_t taken = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{count} * kSectorSize, bytesLeft));
    bytesLeft -= taken;
    outcome.bytesWritten += taken;
    if (!take(std::span<const std::uint8_t>(buffer_).first(taken)))
      return ended(ExtractResult::WriteFailed);
    remaining -= count;
  }
  if (Raised(stop)) return ended(ExtractResult::Stopped);
  return ended(ExtractResult::Done);
}

ExtractOutcome Extractor::Extract(const FoundFile& file, const std::filesystem::path& destination,
                                  ExistingFile existing, const std::atomic<bool>* stop) {
  std::optional<OutputFile> out;
  ExtractOutcome outcome =
      Copy(file, [&](std::uint64_t) { return OutputFile::Create(destination, existing); }, out,
           stop, {});
  if (outcome.result != ExtractResult::Done) return outcome;
  if (!out->Commit()) return Failed(outcome, *out, ExtractResult::WriteFailed);
  outcome.written = out->Path();
  return outcome;
}

ExtractOutcome Extractor::SaveInto(const FoundFile& file, OutputFolder& folder,
                                   const std::string& name, const std::string& fallback,
                                   const std::atomic<bool>* stop,
                                   std::optional<std::int64_t> modified) {
  std::optional<CopyCheck> check;
  std::optional<OutputFile> out;
  const Seen compare = [&](std::span<const std::uint8_t> bytes) { check->Compare(bytes); };
  ExtractOutcome outcome = Copy(
      file,
      [&](std::uint64_t length) {
        // Listed before the partial file is made, which is never among them.
        check.emplace(folder, name, length);
        return OutputFile::CreatePartial(folder, name);
      },
      out, stop, compare);
  if (outcome.result != ExtractResult::Done) return outcome;
  const std::uint64_t length = outcome.bytesWritten;
  bool dated = false;
  for (std::string as = name;;) {
    if (const auto& same = check->Same()) {
      out->Discard();
      outcome.alreadyThere = true;
      outcome.timeNotSet = false;
      outcome.written = folder.Path() / *same;
      return outcome;
    }
    // Set before it takes its name: a file never shows under it with another time.
    if (modified && !dated) {
      dated = true;
      outcome.timeNotSet = !out->SetModified(*modified);
    }
    if (out->CommitAs(folder, as, length, check->Head())) {
      outcome.written = out->Path();
      return outcome;
    }
    // File systems refuse names in their own ways (EINVAL, EILSEQ, even ENOENT
    // through exfat-fuse for a ':'): whatever the error, the fallback is
    // tried. A folder that takes no file at all refuses that too, and then
    // its error ends the copy.
    if (as == fallback) {
      // Still open when no name was given; closed and gone on a late write error.
      Failed(outcome, *out, out->IsOpen() ? ExtractResult::NotCreated : ExtractResult::WriteFailed);
      outcome.nameRefused.clear();  // the folder took neither name: no name of ours was at fault
      out->Discard();
      return outcome;
    }
    outcome.nameRefused = out->Error();
    as = fallback;
    // Its bytes are read back from the folder, not again from the volume.
    check.emplace(folder, as, length);
    CompareWritten(*out, length, compare);
  }
}

// Shows what was written of out to seen, in order; stops at a read that fails,
// which leaves seen short of the length.
void Extractor::CompareWritten(const OutputFile& out, std::uint64_t length, const Seen& seen) {
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length - offset));
    const std::ptrdiff_t n = out.ReadAt(offset, std::span(buffer_).first(want));
    if (n <= 0) return;
    seen(std::span(buffer_).first(static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
}

ExtractOutcome Extractor::Copy(const FoundFile& file, const Create& create,
                               std::optional<OutputFile>& out, const std::atomic<bool>* stop,
                               const Seen& seen) {
  // The volume is opened first: a drive that cannot be read leaves no file.
  if (!volume_.Open()) return NotOpened();
  out.emplace(create(LengthOf(file)));
  ExtractOutcome outcome;
  if (!out->IsOpen()) return Failed(outcome, *out, ExtractResult::NotCreated);
  outcome = ReadRuns(file, 0, UINT64_MAX, stop, [&](std::span<const std::uint8_t> run) {
    if (seen) seen(run);
    return out->Write(run);
  });
  if (outcome.result == ExtractResult::WriteFailed)
    Failed(outcome, *out, ExtractResult::WriteFailed);
  // Any end but Done: the partial file goes.
  if (outcome.result != ExtractResult::Done) out->Discard();
  return outcome;
}

ExtractOutcome Extractor::ReadInto(
    const FoundFile& file, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
    const std::atomic<bool>* stop, std::uint64_t headBytes,
    const std::function<bool(std::span<const std::uint8_t>)>& enough) {
  bytes.clear();
  if (!volume_.Open()) return NotOpened();
  const auto append = [&](std::span<const std::uint8_t> run) {
    bytes.insert(bytes.end(), run.begin(), run.end());
    return true;
  };
  // The head ends on a sector's edge, so that the rest goes on from a whole sector.
  const std::uint64_t head = std::min(limit, headBytes / kSectorSize * kSectorSize);
  ExtractOutcome outcome;
  if (head > 0) {
    outcome = ReadRuns(file, 0, head, stop, append);
    if (outcome.result != ExtractResult::Done || (enough && enough(bytes))) return outcome;
  }
  const ExtractOutcome rest = ReadRuns(file, bytes.size(), limit, stop, append);
  outcome.result = rest.result;
  outcome.unreadableSectors += rest.unreadableSectors;
  outcome.bytesWritten += rest.bytesWritten;
  return outcome;
}

std::filesystem::path TemporaryPath(const TempFolder& folder, std::string_view stem,
                                    std::string_view type) {
  std::string name(stem);
  name += type;
  return folder.Path() / name;
}

std::vector<SectorRun> SectorsOfCopy(const FoundFile& file,
                                     std::optional<std::uint64_t> volumeBytes) {
  const std::uint64_t length = WithinVolume(file, file.copyLength, volumeBytes);
  std::vector<SectorRun> sectors;
  SectorCursor cursor(file);
  for (std::uint64_t left = length / kSectorSize + (length % kSectorSize != 0); left > 0;) {
    const SectorRun piece = cursor.Next(left);
    left -= piece.count;
    if (!piece.sparse) sectors.push_back(piece);
  }
  return sectors;
}

}  // namespace brindlewick
