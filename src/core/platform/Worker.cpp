#include "platform/Worker.h"

#include <system_error>

namespace brindlewick {

Worker::~Worker() { StopAndWait(); }

std::optional<std::string> Worker::Start(Job job, std::function<void()> ended) {
  Wait();
  stop_ = false;
  auto run = std::make_unique<Run>();
  Run* const started = run.get();
  try {
    run->thread = std::jthread([this, started, job = std::move(job),
                                ended = std::move(ended)](std::stop_token token) {
      // A stop asked for between Start and here raised the flag already; the
      // callback keeps the two together for a stop the jthread asks itself.
      const std::stop_callback raise(token, [this] { stop_ = true; });
      job(token);
      started->ended.store(true, std::memory_order_release);
      if (ended) ended();
    });
  } catch (const std::system_error& error) {
    return error.what();
  }
  run_ = std::move(run);
  return std::nullopt;
}

void Worker::RequestStop() {
  stop_ = true;
  if (run_) run_->thread.request_stop();
}

void Worker::Wait() {
  if (run_ && run_->thread.joinable()) run_->thread.join();
}

void Worker::StopAndWait() {
  RequestStop();
  Wait();
}

bool Worker::IsRunning() const { return run_ && !run_->ended.load(std::memory_order_acquire); }

}  // namespace brindlewick
