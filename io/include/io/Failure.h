#pragma once

// Why a file got no output, as data: what kind of trouble it was, the file it concerns, the
// system's code where there is one, and the cause in words. Front ends choose on the kind and word
// the path their own way; Describe gives the one sentence every message and report uses.
#include <cstdint>
#include <string>
#include <system_error>

namespace norvale {

enum class FailureKind : std::uint8_t {
  Input,          // the input could not be opened or read
  Output,         // the output (or its temporary beside it) could not be created or written
  Folder,         // the output's folder could not be made
  Clash,          // the output would replace an input, or another file's output, of the run
  Reference,      // the run's reference cannot serve
  Refused,        // the rebuild turned the file down: its kept data cannot make a sound copy
  Memory,         // memory ran out
  Other,
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string path{};     // UTF-8; empty when no one file is at fault
  std::error_code code{};  // the system's code, where the cause is one
  std::string detail{};   // the cause in words, without the path

  bool operator==(const Failure&) const = default;
};

// "path: detail", or the detail alone for a failure with no path. A NUL in the path is shown as
// "\0", so that the sentence does not end there.
std::string Describe(const Failure& failure);

}  // namespace norvale
