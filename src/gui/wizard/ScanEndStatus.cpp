/*
 * Turns a finished scan's summary and the found-file register into one status line. How the scan
 * ended picks the opening words, and a stop or a lost drive adds where the scan had come to.
 * FoundText adds the counts per type and the count of files that may be damaged.
 */
#include "wizard/ScanEndStatus.h"

#include <QStringList>
#include <utility>
#include <vector>

using namespace brindlewick;

namespace {

QString FoundText(const FoundFileRegister& found) {
  if (found.FoundCount() == 0) return "no files found";
  std::vector<std::pair<std::string, std::uint64_t>> perType;  // in the order first found
  for (const FoundFile& file : found.Files()) {
    // A linear search over the types seen so far keeps them in first-found order.
    auto it = perType.begin();
    while (it != perType.end() && it->first != file.type) ++it;
    if (it == perType.end()) {
      perType.emplace_back(file.type, 1);
    } else {
      ++it->second;
    }
  }
  QStringList counts;
  for (const auto& [type, count] : perType)
    counts << QString("%1 %2").arg(count).arg(QString::fromStdString(type));
  QString text = QString("%1 %2 found (%3)")
                     .arg(found.FoundCount())
                     .arg(found.FoundCount() == 1 ? "file" : "files")
                     .arg(counts.join(", "));
  std::size_t damaged = 0;
  for (const FoundFile& file : found.Files()) damaged += file.MayBeDamaged();
  if (damaged > 0)
    text += QString("; %1 %2 may be damaged").arg(damaged).arg(damaged == 1 ? "file" : "files");
  return text;
}

// The sector the scan had come to: every sector before it was tested or
// found unreadable.
QString StopPlace(const ScanSummary& summary) {
  const std::uint64_t reached = summary.sectorsTested + summary.unreadableSectors;
  // 900 sectors tested and 100 unreadable out of 4000 give "sector 1000 of 4000 (25%)". The
  // percent is truncated, and a total of zero gives 0% rather than a division by zero.
  const std::uint64_t percent = summary.totalSectors ? reached * 100 / summary.totalSectors : 0;
  return QString("sector %1 of %2 (%3%)").arg(reached).arg(summary.totalSectors).arg(percent);
}

}  // namespace

QString ScanEndStatus(const ScanSummary& summary, const FoundFileRegister& found) {
  if (summary.end == ScanEnd::Completed) return "Search complete: " + FoundText(found);
  if (summary.end == ScanEnd::Stopped)
    return "Search stopped at " + StopPlace(summary) + ": " + FoundText(found);
  // Nothing was read, so there are no counts to give.
  if (summary.end == ScanEnd::NotOpened || summary.end == ScanEnd::NoSize)
    return "The drive could not be searched: no files found";
  // The drive went away: a prompt says so; here where.
  return "Search ended at " + StopPlace(summary) + ": " + FoundText(found);
}
