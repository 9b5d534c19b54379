#include "cli/TerminalProgress.h"

namespace brindlewick {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

void TerminalProgress::ReportProgress(int percent) {
  if (percent == percent_) return;
  percent_ = percent;
  Draw();
}

void TerminalProgress::ReportStatus(const std::string& text) {
  status_ = text;
  if (std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) Draw();
}

void TerminalProgress::Draw() {
  if (!enabled_) return;
  const int filled = percent_ * kBarWidth / 100;
  const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  std::fprintf(out_, "\r%3d%% [%s] %s\x1b[K", percent_, bar.c_str(), status_.c_str());
  std::fflush(out_);
  lastDraw_ = std::chrono::steady_clock::now();
}

void TerminalProgress::Show(const std::string& line) {
  if (!enabled_) return;
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
}

void TerminalProgress::Clear() {
  if (!enabled_) return;
  std::fprintf(out_, "\r\x1b[K");
  std::fflush(out_);
}

}  // namespace brindlewick
