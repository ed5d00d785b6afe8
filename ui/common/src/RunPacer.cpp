#include "ui/RunPacer.h"

#include <algorithm>

namespace norvale {

std::chrono::nanoseconds PumpGap(std::chrono::nanoseconds interval,
                                 std::chrono::nanoseconds pumpCost) {
  if (interval <= std::chrono::nanoseconds::zero()) return interval;
  // A local display's pumps (a millisecond or two) keep to the interval. No step up from there:
  // under wine the pumps take 10 to 15 ms, and kept to the interval they could take a fifth of
  // the run.
  return std::clamp<std::chrono::nanoseconds>(
      pumpCost * 19, interval,
      std::max<std::chrono::nanoseconds>(interval, std::chrono::seconds(1)));
}

void RunPacer::Start() {
  StartFiles();
  pumpGap_ = Interval;
  pumpCost_ = {};
  lastPump_.reset();
}

void RunPacer::StartFiles() {
  runStart_ = Clock();
}

bool RunPacer::Pump(const std::function<void()>& pump) {
  const auto start = Clock();
  if (lastPump_ && start - *lastPump_ < pumpGap_) return false;
  const auto modalBefore = modalTime_;
  pump();
  lastPump_ = Clock();
  // A box or menu opened inside the pump held it for as long as the user took: no cost of the
  // pump's, or the next pumps would come a second apart for a while.
  const auto cost = std::max<std::chrono::nanoseconds>(
      std::chrono::nanoseconds::zero(), (*lastPump_ - start) - (modalTime_ - modalBefore));
  pumpCost_ = (pumpCost_ * 3 + cost) / 4;
  pumpGap_ = PumpGap(Interval, pumpCost_);
  return true;
}

std::optional<std::chrono::seconds> RunPacer::TimeLeft(std::size_t done, std::size_t total) const {
  if (done == 0) return std::nullopt;
  const auto elapsed = Clock() - runStart_;
  return std::chrono::duration_cast<std::chrono::seconds>(
      elapsed * static_cast<double>(total - done) / static_cast<double>(done));
}

void RunPacer::ModalStarted() {
  if (modalDepth_++ == 0) modalStart_ = Clock();
}

void RunPacer::ModalEnded() {
  if (modalDepth_ > 0 && --modalDepth_ == 0) modalTime_ += Clock() - modalStart_;
}

}  // namespace norvale
