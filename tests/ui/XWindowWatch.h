#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace norvale::test {

// A top-level window seen from an X connection of the test's own, as a window manager sees it:
// it can ask the window to close (what Alt+F4 and the close box do) and wait for it to leave the
// screen, without the program's toolkit in between. Xlib's names stay out of the tests.
class XWindowWatch {
 public:
  // The viewable top-level window named `title`; tests show one main window at a time.
  explicit XWindowWatch(const char* title);
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  bool found() const { return window_ != 0; }
  // Sends WM_DELETE_WINDOW through the server.
  void requestClose();
  // Waits up to `limit` for the window to be unmapped or destroyed; true when it was. May run on
  // another thread than the constructor's, one at a time.
  bool waitUntilGone(std::chrono::milliseconds limit);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

// The screen's pixels in the rectangle at (`x`, `y`), `width` by `height`, as RGB bytes row by
// row, read from the X server itself: a toolkit's screen reads can hand back an earlier picture.
// Empty where the rectangle cannot be read.
std::vector<std::uint8_t> ScreenPixels(int x, int y, int width, int height);

}  // namespace norvale::test
