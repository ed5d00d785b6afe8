#pragma once

// When a run lets the window paint and handle input, and how long the run has left, both read off
// one clock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace norvale {

// The least time from the end of one pump to the start of the next, where a pump takes `pumpCost`:
// `interval`, or where pumps are slow enough (a remote display, wine) that they would take over a
// twentieth of the run at that pace, enough more that they take a twentieth; never over a second,
// so the window still answers.
std::chrono::nanoseconds PumpGap(std::chrono::nanoseconds interval,
                                 std::chrono::nanoseconds pumpCost);

class RunPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The time the estimate and the pacing are taken from; replaceable for tests.
  std::function<TimePoint()> Clock = std::chrono::steady_clock::now;
  // A run lets the window paint and handle input at most this often: often enough to answer
  // within a tenth of a second, seldom enough that the window's run costs little more than the
  // console's. Where the pumps themselves are slow they come further apart (see PumpGap). Zero
  // pumps at every chance.
  std::chrono::milliseconds Interval{50};

  // A run starts now; its first pump comes at the first chance, whatever the clock reads then.
  void Start();
  // The run's files start now: what came before them (a card's scan) is no file's time, and the
  // time left is reckoned from here.
  void StartFiles();
  // Runs `pump` once the gap since the last one has passed, and counts its time into the pumps'
  // cost; false when it is not time yet.
  bool Pump(const std::function<void()>& pump);
  // The time the run has taken, shared out over the `done` files, for each file still to come of
  // `total`; none before a file is done.
  std::optional<std::chrono::seconds> TimeLeft(std::size_t done, std::size_t total) const;

  // A modal loop (a box, a menu, a dialog) runs from ModalStarted to ModalEnded, nested or not:
  // the time the user takes in one opened inside a pump is not counted as the pump's cost.
  void ModalStarted();
  void ModalEnded();

 private:
  TimePoint runStart_{};
  // When the last pump of the run ended; none yet at its start.
  std::optional<TimePoint> lastPump_;
  std::chrono::nanoseconds pumpGap_{};  // from there to the next one
  // What a pump takes, averaged over the last few: one slow repaint must not hold off the next.
  std::chrono::nanoseconds pumpCost_{};
  // The modal loops so far: how many are open, since when, and their time all told.
  int modalDepth_ = 0;
  TimePoint modalStart_{};
  std::chrono::nanoseconds modalTime_{};
};

}  // namespace norvale
