/*
 * Finds a viewable window by title among the root window's direct children, asks it to close and
 * waits until it leaves the screen. The constructor's connection and window id serve both later
 * calls, which need a found window, and the destructor closes that connection. Reading screen
 * pixels shares none of this: each call opens and closes a connection of its own.
 */
#include "XWindowWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <string>

namespace norvale::test {
namespace {

Display* D(void* display) {
  return static_cast<Display*>(display);
}

}  // namespace

XWindowWatch::XWindowWatch(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  display_ = display;
  if (!display) return;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count && !window_; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    // The title must match exactly. The name is Xlib's allocation, so it is freed below whether it
    // matched or not.
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name &&
        std::string(name) == title)
      window_ = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  // Selected before anything can happen to the window, so that no unmapping is missed.
  if (window_) XSelectInput(display, window_, StructureNotifyMask);
  // Requests wait in Xlib's buffer; without the flush the event selection could reach the server
  // after the window had gone.
  XFlush(display);
}

XWindowWatch::~XWindowWatch() {
  if (display_) XCloseDisplay(D(display_));
}

void XWindowWatch::requestClose() {
  Display* display = D(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  XSendEvent(display, window_, False, NoEventMask, &event);
  XFlush(display);
}

bool XWindowWatch::waitUntilGone(std::chrono::milliseconds limit) {
  Display* display = D(display_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Emptied before polling, because events Xlib has already queued no longer make the socket
    // readable.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if ((event.type == UnmapNotify || event.type == DestroyNotify) &&
          event.xany.window == window_)
        return true;
    }
    // Rounds down: 379.6 ms left polls for 379, and under 1 ms counts as expired. A negative
    // timeout, which would make poll wait forever, never gets through.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Woken by the server's next event, not by a clock.
    pollfd server{ConnectionNumber(display), POLLIN, 0};
    ::poll(&server, 1, static_cast<int>(left.count()));
  }
}

std::vector<std::uint8_t> ScreenPixels(int x, int y, int width, int height) {
  std::vector<std::uint8_t> rgb;
  Display* display = XOpenDisplay(nullptr);
  // Checked before the casts to unsigned, which would turn -1 into a huge size.
  if (!display || width <= 0 || height <= 0) {
    if (display) XCloseDisplay(display);
    return rgb;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (image) {
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        // Masks 0xff0000, 0xff00 and 0xff split pixel 0x336699 into 0x33, 0x66 and 0x99.
        rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
        rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return rgb;
}

}  // namespace norvale::test
