/*
 * Builds and draws the one-line progress display of a scan. ProgressLine makes a percentage bar,
 * appends the pace facts and the status, then drops whole parts until the line fits one column
 * less than the width. TerminalProgress keeps the latest percentage, pace and status, and redraws
 * with a carriage return and an erase-to-end escape, so each line overwrites the last.
 */
#include "TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "carving/ScanPaceText.h"

namespace brindlewick {

namespace {

constexpr int kBarWidth = 12;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::size_t kUsualWidth = 80;

}  // namespace

std::string ProgressLine(int percent, const std::optional<ScanPaceReport>& pace,
                         const std::string& status, std::size_t width) {
  return ProgressLine(percent, pace ? DescribePaceFacts(*pace) : PaceFacts{}, status, width);
}

std::string ProgressLine(int percent, PaceFacts facts, std::string status, std::size_t width) {
  percent = std::clamp(percent, 0, 100);  // no percentage before the sector loop
  // 42 % of 12 columns gives 504 / 100, so 5 hashes.
  const int filled = percent * kBarWidth / 100;
  char head[8];
  std::snprintf(head, sizeof head, "%3d%% [", percent);
  std::string line = head + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]";
  // Leaves the last column free: a line that fills it wraps on some terminals.
  const std::size_t room = width > 0 ? width - 1 : 0;
  // When even the bar does not fit, it is cut mid-bar and no facts are shown.
  if (line.size() > room) return line.substr(0, room);

  std::string& statusPart = status;
  const auto compose = [&] {
    std::string text = line;
    const char* separator = " ";
    for (const std::string* fact : {&facts.speed, &facts.elapsed, &facts.left, &facts.found}) {
      if (fact->empty()) continue;
      text += separator + *fact;
      separator = ", ";
    }
    // " - " follows the facts; after the bar alone a space is enough.
    if (!statusPart.empty()) text += (text.back() == ']' ? " " : " - ") + statusPart;
    return text;
  };
  // Short of room, the time left and the finds stay longest.
  std::string* const dropped[] = {&statusPart, &facts.elapsed, &facts.speed, &facts.found,
                                  &facts.left};
  std::string text = compose();
  for (std::string* part : dropped) {
    if (text.size() <= room) break;
    part->clear();
    text = compose();
  }
  return text;
}

void TerminalProgress::ReportProgress(int percent) {
  // An unchanged percentage draws nothing; status changes are timed in ReportStatus.
  if (percent == percent_) return;
  percent_ = percent;
  Draw();
}

void TerminalProgress::ReportStatus(const std::string& text) {
  status_ = text;
  // A status coming sooner than 200 ms after a draw is kept and shown at the next draw.
  if (std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) Draw();
}

std::size_t TerminalProgress::Width() const {
  winsize size{};
  // Output that is not a terminal, or one reporting 0 columns, gets 80.
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kUsualWidth;
}

void TerminalProgress::Draw() {
  if (!enabled_) return;
  const std::string line = ProgressLine(percent_, pace_, status_, Width());
  // \r returns to the line's start, and \x1b[K erases whatever a longer previous line left.
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  lastDraw_ = std::chrono::steady_clock::now();
}

void TerminalProgress::Show(const std::string& line) {
  if (!enabled_) return;
  // Show does not set lastDraw_, so it does not hold back the next status redraw.
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
}

void TerminalProgress::Clear() {
  if (!enabled_) return;
  std::fprintf(out_, "\r\x1b[K");
  std::fflush(out_);
}

}  // namespace brindlewick
