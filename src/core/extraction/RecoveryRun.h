#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "platform/SameVolume.h"
#include "platform/Volume.h"

namespace brindlewick {

// Told of each file as its copy starts; called from the run's thread.
class RecoveryObserver {
 public:
  virtual ~RecoveryObserver() = default;
  virtual void FileStarted(std::size_t index, std::size_t total, const FoundFile& file) = 0;
  // A file could not be written (disk full, read-only folder): true to skip it
  // and save the others, false to end the run. Ends it unless told otherwise.
  virtual bool SkipAfterFailure(const FoundFile&, const std::string& /*error*/) { return false; }
  // The folder refused a find's own name (a character or a length its file
  // system does not take): it is saved under its found name instead. Told
  // once its copy is done, as the name shows refused only when it is given.
  virtual void NameRefused(const FoundFile&, const std::string& /*error*/) {}
  // The find at index is in the folder as savedName, the name it ended under:
  // its own, a free "name (N).ext" beside it, or its found name where the
  // folder refused its own. alreadyThere: that file held its bytes before the
  // run, and nothing was written.
  virtual void FileSaved(std::size_t /*index*/, const std::string& /*savedName*/,
                         bool /*alreadyThere*/) {}
  // The find at index was not saved: its volume could not be read, or its
  // file not written (told before SkipAfterFailure is asked). A find the
  // run stopped on, or did not reach, is told neither.
  virtual void FileNotSaved(std::size_t /*index*/, const std::string& /*error*/) {}
};

// The names recovered files are saved under.
enum class SavedNames {
  Found,     // the find's own name, "FoundFileJPG1.JPG"
  Original,  // the file system's name and time where a find carries them
};

// What becomes of finds that may be damaged (FoundFile::MayBeDamaged).
enum class DamagedFinds {
  Saved,
  LeftOut,  // not saved; told to the observer as not saved, with kLeftOutDamaged
};

// Why a find left out as may be damaged was not saved.
inline constexpr const char* kLeftOutDamaged = "left out: may be damaged";

struct RecoveryReport {
  std::size_t saved = 0;
  std::size_t alreadyThere = 0;  // the folder held their bytes under their names: not saved again
  std::size_t notOpened = 0;     // finds whose volume could not be read
  std::uint64_t bytes = 0;
  std::uint64_t unreadableSectors = 0;  // written as zeros
  std::size_t skipped = 0;              // files that could not be written, skipped as asked
  std::size_t timesNotSet = 0;          // saved under an original name whose time could not be set
  std::size_t namesRefused = 0;  // saved under their found names: the folder refused their own
  std::size_t leftOut = 0;       // not saved as asked: they may be damaged
  bool stopped = false;
  // The folder lies on the volume read (onVolume), or what lies under it could
  // not be told (unknown, with the reason): nothing was written, and refusal
  // says so in the words both front ends show (FolderRefusal).
  VolumeCheck folderCheck;
  std::string refusal;
  // A write that failed (disk full, read-only), or the folder could not be
  // opened: the run ended.
  std::string error;
};

// Saves the files of the drive at driveLetter into folder under their names,
// each as long as its copyLength, through one open volume for the whole run
// (an image container is opened once, not once a file). The folder is opened
// once and judged as opened (OpenRecoveryFolder): when it lies on the volume
// read, or that cannot be told, nothing is written. Every file
// is then made in the folder opened, whatever its path comes to name. With
// SavedNames::Original a find that carries its file system's file is saved
// under that file's name (made safe) with its time, or under its found name
// where the folder refuses that name. A name that exists already is never
// overwritten: the file takes a free name beside it, unless the file of that
// name, or of one of its numbered siblings "name (N).ext", holds the same
// bytes: then it is not saved again, so a second run into one folder adds
// only what differs. Each file is written under a hidden partial name that
// it trades for its own once complete. A failed write removes the partial
// file and ends the run, or skips that file when the observer says so; the
// files saved before stay. A stop ends the run likewise. With
// DamagedFinds::LeftOut the finds that may be damaged are passed over.
RecoveryReport RunRecovery(VolumeSource& volumes, const std::string& driveLetter,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer = nullptr,
                           SavedNames names = SavedNames::Found,
                           DamagedFinds damaged = DamagedFinds::Saved);

}  // namespace brindlewick
