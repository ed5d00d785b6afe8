#pragma once

namespace norvale::test {

// Modal dialogs fail a window test, unless one of these is alive: for a test that shows a real
// dialog and answers it itself, with a timer that ends it should the answer not arrive.
class AllowModalDialogs {
 public:
  AllowModalDialogs() { allowed() = true; }
  ~AllowModalDialogs() { allowed() = false; }
  AllowModalDialogs(const AllowModalDialogs&) = delete;
  AllowModalDialogs& operator=(const AllowModalDialogs&) = delete;

  static bool& allowed() {
    static bool value = false;
    return value;
  }
};

}  // namespace norvale::test
