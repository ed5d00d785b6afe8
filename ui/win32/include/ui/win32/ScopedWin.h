#pragma once

// Owned GDI and COM objects and device contexts: each is given back when its owner goes, whatever
// path leaves the scope.
#include <windows.h>
// After windows.h, which it builds on; the lean windows.h leaves COM out.
#include <objbase.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace norvale::wingui {

struct DeleteGdiObject {
  void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
struct DestroyIconHandle {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};

// A font, bitmap or brush, deleted with DeleteObject.
template <typename T>
using ScopedGdiObj = std::unique_ptr<std::remove_pointer_t<T>, DeleteGdiObject>;
using ScopedFont = ScopedGdiObj<HFONT>;
using ScopedBitmap = ScopedGdiObj<HBITMAP>;
using ScopedBrush = ScopedGdiObj<HBRUSH>;
// An icon that LoadImage made (not a shared one), destroyed with DestroyIcon.
using ScopedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle>;

// A COM interface pointer, released when it goes; `&` hands out its address to a call that fills
// it, letting go of what it held first.
template <typename T>
class ScopedComPtr {
 public:
  ScopedComPtr() = default;
  // Takes over a reference the caller holds.
  explicit ScopedComPtr(T* owned) : p_(owned) {}
  ~ScopedComPtr() { reset(); }
  ScopedComPtr(const ScopedComPtr&) = delete;
  ScopedComPtr& operator=(const ScopedComPtr&) = delete;

  T** operator&() {
    reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Lets go of what it held and takes over `owned`, a reference the caller holds.
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(p_, owned)) old->Release();
  }

 private:
  T* p_ = nullptr;
};

// COM for this thread while it lives, if it could be started (in whatever apartment the thread
// already has, the calls made here work).
class ScopedCom {
 public:
  ScopedCom() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ScopedCom() {
    if (ok_) CoUninitialize();
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// A window's device context (the screen's for a null window), released when it goes.
class ScopedGetDC {
 public:
  explicit ScopedGetDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~ScopedGetDC() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  ScopedGetDC(const ScopedGetDC&) = delete;
  ScopedGetDC& operator=(const ScopedGetDC&) = delete;
  operator HDC() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// A window's painting, from BeginPaint to EndPaint.
class ScopedPaint {
 public:
  explicit ScopedPaint(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &paint_)) {}
  ~ScopedPaint() { EndPaint(hwnd_, &paint_); }
  ScopedPaint(const ScopedPaint&) = delete;
  ScopedPaint& operator=(const ScopedPaint&) = delete;
  operator HDC() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// An object selected into a device context, the one it replaced selected again when it goes.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
  ~ScopedSelectObject() {
    if (old_) SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace norvale::wingui
