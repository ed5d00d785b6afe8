#pragma once

#include <cstddef>
#include <string>

namespace norvale {

// What the batch run needs from the window it reports to. The main window implements it; the
// console front end and the tests have their own.
class BatchWindow {
 public:
  virtual ~BatchWindow() = default;

  // The queue of input paths (UTF-8), as it stands when the run reads it.
  virtual std::size_t itemCount() const = 0;
  virtual std::string itemText(std::size_t index) const = 0;
  // Replaces the text of the status panel.
  virtual void setStatusText(const std::string& text) = 0;
  // Lets the window repaint and handle input queued so far.
  virtual void pumpEvents() = 0;
  // A modal message box with an OK button, titled with the application title.
  virtual void showMessage(const std::string& text) = 0;

  // A file whose processing raised an error; the window has nowhere to show it and ignores it.
  virtual void reportFileError(const std::string& name, const std::string& message) {
    (void)name;
    (void)message;
  }
  // Asked after each pump: true ends the run before its next file (the window is closing).
  virtual bool stopRequested() const { return false; }
};

// How a run went, for front ends that report an exit status.
struct BatchSummary {
  std::size_t files = 0;      // non-blank items processed
  std::size_t succeeded = 0;  // of those, written successfully
  bool ran = false;           // false for an empty queue or a run refused while one was going on
};

// Post-processes every queued path into a "PostProcessed" folder beside it, reporting progress
// and results to the window.
BatchSummary RunBatch(BatchWindow& window);

}  // namespace norvale
