/*
 * Gives screen readers the program's own names for a list box and its rows. Attach puts a hook
 * into the list; when a client asks for the list's accessible object, Answer wraps the system's
 * object in a NamedList, which supplies the names and leaves roles, states, positions and
 * navigation to the system. The hook, the NamedLists and the QueueListAccessible share one Names
 * block. Detach clears the row function in that block, so objects that clients still hold fail
 * their name calls instead of reaching rows that may be gone.
 */
#include "ui/win32/QueueListAccessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <utility>

#include "ui/win32/ScopedWin.h"
#include "ui/win32/WinGui.h"

// The interface ids through __uuidof: MinGW's oleacc and uuid libraries both define
// IID_IAccessible, and a program that names it links only by luck of their order.

namespace norvale {
namespace {

// oleacc.dll is no KnownDLL: imported, the loader would take one planted beside the exe (in
// Downloads, say) before the system's; it is loaded from System32 when a screen reader first asks.
struct Oleacc {
  using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  // Both pointers stay null if the library or the function is not found; Answer tests them before
  // use.
  CreateStdAccessibleObjectFn createStdAccessibleObject = nullptr;
  LresultFromObjectFn lresultFromObject = nullptr;

  static const Oleacc& Get() {
    // Loaded on the first call and kept, so a failed load is not tried again either. The module is
    // not freed here, which keeps the pointers valid.
    static const Oleacc oleacc = [] {
      Oleacc o;
      if (const HMODULE module = wingui::SystemLibrary(L"oleacc.dll")) {
        // The step through void* avoids compiler warnings about casts between unlike function
        // types.
        o.createStdAccessibleObject = reinterpret_cast<CreateStdAccessibleObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateStdAccessibleObject")));
        o.lresultFromObject = reinterpret_cast<LresultFromObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "LresultFromObject")));
      }
      return o;
    }();
    return oleacc;
  }
};

// The system's object for the list with the names put in: every call but get_accName goes to it.
class NamedList final : public IAccessible {
 public:
  NamedList(HWND list, IAccessible* system, std::shared_ptr<const QueueListAccessible::Names> names)
      : list_(list), names_(std::move(names)) {
    // Takes a reference of its own, because Answer lets go of its one as soon as it returns.
    system->AddRef();
    system_.reset(system);
  }
  NamedList(const NamedList&) = delete;
  NamedList& operator=(const NamedList&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown and IDispatch have to lead here too: a client going from them to IAccessible would
    // otherwise land on the system's object and lose the names.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      // Each pointer handed out carries a reference that the caller must release.
      AddRef();
      return S_OK;
    }
    // The rest (the window behind the object, the enumeration of the rows) is the system's.
    return system_->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local, since the member may not be read once the object is deleted.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return system_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return system_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return system_->GetIDsOfNames(riid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument) override {
    return system_->Invoke(id, riid, locale, flags, params, result, exception, argument);
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // Anything but a number is no row index, so the system deals with it.
    if (child.vt != VT_I4) return system_->get_accName(child, name);
    // Reached after Detach, or when the window was destroyed while a client still held this
    // object.
    if (!names_->item || !IsWindow(list_)) return E_FAIL;
    std::wstring text;
    if (child.lVal == CHILDID_SELF) {
      text = names_->list;
    } else {
      // Asked anew on each call, as rows may have come or gone since the client learned its child
      // number. With three rows, child 3 reads item 2 and child 4 is refused.
      const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
      // Rows are children 1 to count.
      if (child.lVal < 1 || count == LB_ERR || child.lVal > count) return E_INVALIDARG;
      text = wingui::Widen(names_->item(static_cast<int>(child.lVal - 1)));
    }
    *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty name still gives a non-null string and S_OK; null means the allocation failed. The
    // caller frees the string.
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return system_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return system_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return system_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return system_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return system_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return system_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return system_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return system_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return system_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return system_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return system_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return system_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return system_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return system_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return system_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return system_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return system_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return system_->accDoDefaultAction(child);
  }
  // Names come from the program's rows, so clients cannot set them.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so that only Release can destroy the object; it cannot be put on the stack or deleted
  // from outside.
  ~NamedList() = default;

  // Starts at one, the creator's reference, which Answer's scoped pointer gives back. Atomic, so
  // that calls from different threads keep the count right.
  std::atomic<ULONG> references_{1};
  // Not owned; the window may go before this object does, hence the IsWindow test.
  HWND list_;
  wingui::ScopedComPtr<IAccessible> system_;
  // Const only as seen from here: Detach can still clear `item` in the same block.
  std::shared_ptr<const QueueListAccessible::Names> names_;
};

}  // namespace

// Without this, objects still held by clients could call a row function whose data went with the
// owner.
QueueListAccessible::~QueueListAccessible() {
  Detach();
}

// The list's window must already exist, otherwise nothing is attached. `itemName` must stay
// callable until Detach.
void QueueListAccessible::Attach(wingui::ListBox& list, const std::string& listName,
                                 NameFunction itemName) {
  Detach();
  if (!list.hwnd) return;
  // A new block for each attachment, so objects from an earlier one stay without names and never
  // read the new rows.
  names_ = std::make_shared<Names>(Names{wingui::Widen(listName), std::move(itemName)});
  list_ = list.hwnd;
  // In the list's own procedure: one more layer in front of it costs wine trips to its server in
  // every message the list gets.
  list.onGetObject = [hwnd = list_, names = names_](WPARAM wp, LPARAM lp) {
    // The hook holds the window and the names by value and not `this`, so it may outlive this
    // object. After Detach it still answers, but name calls then return E_FAIL.
    return Answer(hwnd, names, wp, lp);
  };
}

// Clearing `item` reaches the hook and every living NamedList at once, as they share the block;
// the reset drops only this object's share. A second call changes nothing.
void QueueListAccessible::Detach() {
  // Objects a screen reader still holds answer no names once the rows' source is gone.
  if (names_) names_->item = nullptr;
  names_.reset();
  list_ = nullptr;
}

void QueueListAccessible::NameChanged(int index) const {
  // Child numbers start at 1, so row 0 is announced as child 1. An index of -1 gives 0,
  // CHILDID_SELF, and so announces the list itself.
  if (list_) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, list_, OBJID_CLIENT, index + 1);
}

// An empty result means no object was made and leaves the message to the caller. OBJID_CLIENT is
// -4; the casts make 0xFFFFFFFC match it whether or not the upper half of a 64-bit LPARAM is
// filled with the sign.
std::optional<LRESULT> QueueListAccessible::Answer(HWND list, const std::shared_ptr<Names>& names,
                                                   WPARAM wp, LPARAM lp) {
  // The object id arrives in the low 32 bits, whatever the width of LPARAM.
  if (static_cast<DWORD>(lp) != static_cast<DWORD>(OBJID_CLIENT)) return std::nullopt;
  // Comes after the id test, so requests for other objects do not load the library.
  const Oleacc& oleacc = Oleacc::Get();
  wingui::ScopedComPtr<IAccessible> system;
  // Any failure here costs only the custom names.
  if (!oleacc.createStdAccessibleObject || !oleacc.lresultFromObject ||
      FAILED(oleacc.createStdAccessibleObject(list, OBJID_CLIENT, __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&system))))
    return std::nullopt;
  // Holds the creator's reference until the return; LresultFromObject takes its own, which keeps
  // the object alive for the client.
  const wingui::ScopedComPtr<IAccessible> named(new NamedList(list, system.get(), names));
  return oleacc.lresultFromObject(__uuidof(IAccessible), wp, named.get());
}

}  // namespace norvale
