#pragma once

// How the main window tells the end of a run: which box, with which icon and text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/RunReport.h"

namespace norvale {

// A message box's icon: none for the run's own messages, a warning for a drop that queued less
// than asked or a run that did not write everything, a stop sign for an error that ended a run.
enum class MessageKind : std::uint8_t { Plain, Warning, Error };

struct RunEndNotice {
  // The report box, for a run that did not write every file or wrote into several folders: its
  // failures can be scrolled and copied, its folders opened. Otherwise a message box.
  bool reportBox = false;
  MessageKind kind = MessageKind::Plain;  // the message box's icon
  std::string headline;
  std::string details;  // the report box's "path: reason" lines
  bool failed = false;  // files were not written: the taskbar button's error state
};

// The notice of a run that ended with `report`, `held` files dropped during it waiting in the list.
// Plain only when every file was written and none waits: the closing message as it always was.
RunEndNotice RunEndNoticeOf(const RunReport& report, std::size_t held);

}  // namespace norvale
