// GTK builds a widget's accessible object from its class's accessible type. wx gives every window
// it draws itself the same inner widget class, so that class gets a type of ours: for widgets a
// TAccessible registered it answers with their role, name and rows, for all others it does what
// GTK's container accessible does.
#include "ui/wx/Accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/log.h>
#include <wx/window.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvale {

// Answers ATK's questions about widgets that wx draws itself by looking the widget up in a
// registry and calling the functions its owner supplied. The constructor sets the accessible type
// on the widget's class, registers the widget and adopts its accessible; from then on queries
// travel from the accessible through StateOf to the State and its content. Row objects appear at
// the first question about children, and later changes are signalled only for rows that exist. The
// registry, the rows and a weak pointer all hold the State's raw address, so it must stay at one
// place and pass through Unregister before it is freed.
struct TAccessible::State {
  wxWindow* window = nullptr;
  GtkWidget* widget = nullptr;  // null once GTK destroyed it
  AccessibleRole role = AccessibleRole::List;
  AccessibleContent content;
  AtkObject* accessible = nullptr;  // the widget's, once GTK made it; cleared when it goes
  bool rowsMade = false;            // readers have seen the rows, so changes are told
  std::vector<AtkObject*> rows;     // one reference each
  int selected = wxNOT_FOUND;       // as last told
  std::string name;                 // what the last name query handed out
  // Kept so that Unregister can disconnect the handler, whose data is this State's raw address.
  gulong destroyHandler = 0;
};

using State = TAccessible::State;

namespace {

// Holds plain pointers and owns neither side: the constructor adds an entry and Unregister erases
// it.
std::unordered_map<GtkWidget*, State*>& Registry() {
  static std::unordered_map<GtkWidget*, State*> registry;
  return registry;
}

// A row of a list: an accessible of its own that asks its list's content for every answer.
struct NorvaleRow {
  // Must stay the first member, since GObject treats a pointer to the row as a pointer to its
  // parent type.
  AtkObject parent;
  State* owner;  // null once the row is gone from its list
  // Position in the owner's `rows`, rewritten by Renumber whenever rows before it come or go.
  std::size_t index;
  // Both strings belong to the row: Keep replaces them and RowFinalize frees the last ones.
  gchar* name;
  gchar* description;
};
struct NorvaleRowClass {
  AtkObjectClass parent_class;
};

// The accessible of wx's inner widget class.
struct NorvaleWxAccessible {
  GtkContainerAccessible parent;
};
struct NorvaleWxAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};

// Declared ahead because the type macro below names it.
void RowComponentInit(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(NorvaleRow, norvale_row, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, RowComponentInit))
G_DEFINE_TYPE(NorvaleWxAccessible, norvale_wx_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

NorvaleRow* AsRow(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, norvale_row_get_type(), NorvaleRow);
}

// Replaces a string handed to ATK, which keeps the object's storage until the next query.
const gchar* Keep(gchar*& slot, const wxString& text) {
  // Freeing null is harmless, so the first query needs no special case. The copy is needed because
  // the UTF-8 buffer may be a temporary that ends with the statement.
  g_free(slot);
  slot = g_strdup(text.utf8_str().data());
  return slot;
}

const gchar* RowName(AtkObject* object) {
  NorvaleRow* row = AsRow(object);
  if (!row->owner || !row->owner->content.rowName) return nullptr;
  return Keep(row->name, row->owner->content.rowName(row->index));
}

const gchar* RowDescription(AtkObject* object) {
  NorvaleRow* row = AsRow(object);
  if (!row->owner || !row->owner->content.rowDescription) return nullptr;
  return Keep(row->description, row->owner->content.rowDescription(row->index));
}

// Hands out the list's accessible without adding a reference, as ATK expects of get_parent.
AtkObject* RowParent(AtkObject* object) {
  const NorvaleRow* row = AsRow(object);
  return row->owner ? row->owner->accessible : nullptr;
}

// A retired row has no place in a parent, which ATK expresses as -1.
gint RowIndex(AtkObject* object) {
  const NorvaleRow* row = AsRow(object);
  return row->owner ? static_cast<gint>(row->index) : -1;
}

// Asks for the selection afresh instead of using `selected`, which holds only what readers were
// last told. wxNOT_FOUND is negative and so matches no row.
bool RowSelected(const State& state, std::size_t index) {
  return state.content.selection && state.content.selection() == static_cast<int>(index);
}

// The row's place, clipped by nothing: rows scrolled away lie outside the list.
wxRect RowRect(const State& state, std::size_t index) {
  return state.content.rowRect ? state.content.rowRect(index) : wxRect();
}

// The parent class returns a set with a reference that passes on to the caller. A retired row adds
// only DEFUNCT and stops, because there is no list left to ask.
AtkStateSet* RowStates(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(norvale_row_parent_class)->ref_state_set(object);
  const NorvaleRow* row = AsRow(object);
  const State* state = row->owner;
  if (!state) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  for (AtkStateType always : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SELECTABLE,
                              ATK_STATE_FOCUSABLE, ATK_STATE_VISIBLE})
    atk_state_set_add_state(states, always);
  // Unlike VISIBLE, SHOWING depends on scrolling. With a client area 100 high, a row 20 high at y
  // = 90 still counts, while one at y = -20 ends just above the area and does not.
  if (state->window->IsShownOnScreen() &&
      RowRect(*state, row->index).Intersects(wxRect(state->window->GetClientSize())))
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
  if (RowSelected(*state, row->index)) {
    atk_state_set_add_state(states, ATK_STATE_SELECTED);
    // Keyboard focus stays with the list's window, so the selected row counts as focused only
    // while that window has it.
    if (state->window->HasFocus()) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  }
  return states;
}

void RowExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                AtkCoordType coordType) {
  *x = *y = *width = *height = 0;
  // The outputs are already zero here, so a retired row reports an empty rectangle at the origin.
  const NorvaleRow* row = AsRow(component);
  const State* state = row->owner;
  if (!state || !state->widget) return;
  const wxRect rect = RowRect(*state, row->index);
  wxPoint at = rect.GetTopLeft();
  if (coordType != ATK_XY_PARENT) {
    // The list's own accessible is the widget, whose origin is the client area's.
    at = state->window->ClientToScreen(at);
    // Window coordinates are screen coordinates less the top-level window's origin. A row at (0,
    // 40) in a client area at (300, 200) is at (300, 240) on screen, and at (20, 90) in a
    // top-level window whose origin is (280, 150).
    if (coordType == ATK_XY_WINDOW) {
      GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(state->widget));
      gint topX = 0, topY = 0;
      if (top) gdk_window_get_origin(top, &topX, &topY);
      at -= wxPoint(topX, topY);
    }
  }
  *x = at.x;
  *y = at.y;
  *width = rect.width;
  *height = rect.height;
}

void RowComponentInit(AtkComponentIface* iface) {
  iface->get_extents = RowExtents;
}

// With no owner yet, a new row answers as a retired one would until NewRow attaches it to a list.
void norvale_row_init(NorvaleRow* row) {
  row->owner = nullptr;
  row->index = 0;
  row->name = nullptr;
  row->description = nullptr;
  ATK_OBJECT(row)->role = ATK_ROLE_LIST_ITEM;
}

// Runs when the last reference goes, which can be long after RetireRow if a reader still holds the
// row.
void RowFinalize(GObject* object) {
  NorvaleRow* row = AsRow(object);
  g_free(row->name);
  g_free(row->description);
  G_OBJECT_CLASS(norvale_row_parent_class)->finalize(object);
}

void norvale_row_class_init(NorvaleRowClass* rowClass) {
  G_OBJECT_CLASS(rowClass)->finalize = RowFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(rowClass);
  atk->get_name = RowName;
  atk->get_description = RowDescription;
  atk->get_parent = RowParent;
  atk->get_index_in_parent = RowIndex;
  atk->ref_state_set = RowStates;
}

// The reference from g_object_new passes to the caller, which stores it in `rows`; RetireRow gives
// it back.
AtkObject* NewRow(State& state, std::size_t index) {
  auto* row = AsRow(g_object_new(norvale_row_get_type(), nullptr));
  row->owner = &state;
  row->index = index;
  return ATK_OBJECT(row);
}

void RetireRow(AtkObject* object) {
  // Cleared before the notification, so that a handler asking the row for its states already finds
  // it defunct. The list's reference goes last because it may be the one keeping the row alive.
  AsRow(object)->owner = nullptr;
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

void Renumber(State& state, std::size_t from) {
  for (std::size_t i = from; i < state.rows.size(); ++i) AsRow(state.rows[i])->index = i;
}

// The registered owner of a wx widget's accessible; null for the widgets nobody registered.
State* StateOf(AtkObject* accessible) {
  // A null widget, left once GTK has let go of it, is never registered, so the lookup fails and
  // the callers fall back to GTK's behaviour.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  const auto found = Registry().find(widget);
  if (found == Registry().end()) return nullptr;
  State* state = found->second;
  // The widget's accessible is adopted on first sight. An earlier one must lose its weak pointer
  // first, or its end would clear the slot that now holds the new one.
  if (state->accessible != accessible) {
    if (state->accessible)
      g_object_remove_weak_pointer(G_OBJECT(state->accessible),
                                   reinterpret_cast<gpointer*>(&state->accessible));
    state->accessible = accessible;
    g_object_add_weak_pointer(G_OBJECT(accessible),
                              reinterpret_cast<gpointer*>(&state->accessible));
  }
  return state;
}

// Rows are made when a reader first asks for them, and follow the list's count from then on.
void SyncRows(State& state) {
  // Set even when the list is empty, so that the first rows inserted later are still told.
  state.rowsMade = true;
  const std::size_t count = state.content.rowCount ? state.content.rowCount() : 0;
  // Only the count is compared, so surplus rows go from the end: with five rows and a count of
  // three, rows 4 and 3 are retired. No children-changed signal is sent from here.
  while (state.rows.size() > count) {
    RetireRow(state.rows.back());
    state.rows.pop_back();
  }
  while (state.rows.size() < count) state.rows.push_back(NewRow(state, state.rows.size()));
}

AtkObjectClass* WxParentClass() {
  return ATK_OBJECT_CLASS(norvale_wx_accessible_parent_class);
}

// ATK does not take over the returned string, so the State keeps it; the pointer holds until the
// next name query.
const gchar* WxName(AtkObject* object) {
  State* state = StateOf(object);
  if (!state || !state->content.name) return WxParentClass()->get_name(object);
  state->name = state->content.name().utf8_string();
  return state->name.c_str();
}

AtkRole WxRole(AtkObject* object) {
  const State* state = StateOf(object);
  if (!state) return WxParentClass()->get_role(object);
  return state->role == AccessibleRole::List ? ATK_ROLE_LIST : ATK_ROLE_STATUSBAR;
}

gint WxChildCount(AtkObject* object) {
  State* state = StateOf(object);
  // A status bar has no rows of ours, so its children are whatever GTK's container accessible
  // reports.
  if (!state || state->role != AccessibleRole::List) return WxParentClass()->get_n_children(object);
  SyncRows(*state);
  return static_cast<gint>(state->rows.size());
}

AtkObject* WxChild(AtkObject* object, gint index) {
  State* state = StateOf(object);
  if (!state || state->role != AccessibleRole::List)
    return WxParentClass()->ref_child(object, index);
  // Synchronised here as well, since a reader may ask for a child without asking for the count
  // first.
  SyncRows(*state);
  if (index < 0 || static_cast<std::size_t>(index) >= state->rows.size()) return nullptr;
  // The caller of ref_child owns a reference, so one is added to the list's own.
  return ATK_OBJECT(g_object_ref(state->rows[static_cast<std::size_t>(index)]));
}

void norvale_wx_accessible_init(NorvaleWxAccessible*) {}

void norvale_wx_accessible_class_init(NorvaleWxAccessibleClass* wxClass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(wxClass);
  atk->get_name = WxName;
  atk->get_role = WxRole;
  atk->get_n_children = WxChildCount;
  atk->ref_child = WxChild;
}

// Reached from the widget's destruction and from the destructor, in either order. Everything
// released is also cleared, so a second call finds nothing to do.
void Unregister(State& state) {
  if (state.widget) {
    g_signal_handler_disconnect(state.widget, state.destroyHandler);
    Registry().erase(state.widget);
    state.widget = nullptr;
  }
  // A reader may keep rows beyond this point, so each must lose its pointer to the State before
  // the State is freed.
  for (AtkObject* row : state.rows) RetireRow(row);
  state.rows.clear();
  state.rowsMade = false;
  // Without this, GObject would later write null into a State that may no longer exist.
  if (state.accessible) {
    g_object_remove_weak_pointer(G_OBJECT(state.accessible),
                                 reinterpret_cast<gpointer*>(&state.accessible));
    state.accessible = nullptr;
  }
}

// Covers a widget that GTK destroys while its TAccessible still lives; the later calls then find
// no rows and no accessible to notify.
void WidgetDestroyed(GtkWidget*, gpointer data) {
  Unregister(*static_cast<State*>(data));
}

}  // namespace

TAccessible::TAccessible(wxWindow& window, AccessibleRole role, AccessibleContent content)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.window = &window;
  state.role = role;
  state.content = std::move(content);
  // A scrolled window's drawing, input and focus are its inner widget's.
  state.widget = window.m_wxwindow ? window.m_wxwindow : window.GetHandle();
  // Without a widget nothing is registered, and the object stays inert.
  if (!state.widget) return;
  GtkWidgetClass* widgetClass = GTK_WIDGET_GET_CLASS(state.widget);
  // The type belongs to the class, not to one widget, so it is set once for each class met. Other
  // widgets of that class get it too, which is why the Wx functions fall back to the parent class.
  static std::vector<GtkWidgetClass*> classesDone;
  if (std::find(classesDone.begin(), classesDone.end(), widgetClass) == classesDone.end()) {
    gtk_widget_class_set_accessible_type(widgetClass, norvale_wx_accessible_get_type());
    classesDone.push_back(widgetClass);
  }
  Registry()[state.widget] = &state;
  state.destroyHandler =
      g_signal_connect(state.widget, "destroy", G_CALLBACK(WidgetDestroyed), &state);
  // GTK makes the accessible on the first request and keeps it, so the class must have its type
  // before this call. One made earlier keeps its old type, which the check below logs.
  AtkObject* accessible = gtk_widget_get_accessible(state.widget);
  if (!G_TYPE_CHECK_INSTANCE_TYPE(accessible, norvale_wx_accessible_get_type()))
    wxLogDebug("%s: made before its class had the accessible type; screen readers see a panel",
               G_OBJECT_TYPE_NAME(state.widget));
  // Called for its side effect: it stores the accessible and sets the weak pointer, so changes can
  // be signalled before any reader has asked.
  StateOf(accessible);
}

TAccessible::~TAccessible() {
  Unregister(*state_);
}

// Does nothing until readers have seen the rows, as SyncRows will make them with the right count.
// A `from` equal to the number of rows appends; a larger one is ignored.
void TAccessible::RowsInserted(std::size_t from, std::size_t count) {
  State& state = *state_;
  if (!state.rowsMade || !state.accessible || from > state.rows.size()) return;
  for (std::size_t i = 0; i < count; ++i)
    state.rows.insert(state.rows.begin() + static_cast<std::ptrdiff_t>(from + i),
                      NewRow(state, from + i));
  // The new rows already carry their index; only those pushed back need a new one.
  Renumber(state, from + count);
  // Keeps the last told selection on the same row: with 4 selected, two rows inserted at 1 make it
  // 6. wxNOT_FOUND is below any `from` and stays.
  if (state.selected >= static_cast<int>(from)) state.selected += static_cast<int>(count);
  // Signalled only once all rows are in place and numbered, because a handler may query the list
  // at once.
  for (std::size_t i = from; i < from + count; ++i)
    g_signal_emit_by_name(state.accessible, "children-changed::add", static_cast<guint>(i),
                          state.rows[i]);
}

void TAccessible::RowsRemoved(std::size_t from, std::size_t count) {
  State& state = *state_;
  if (!state.rowsMade || !state.accessible || from > state.rows.size()) return;
  // The check above ensures `from` is not past the end, so the subtraction cannot wrap.
  count = std::min(count, state.rows.size() - from);
  // Goes from last to first so that each signalled index still holds once the later rows are gone:
  // removing three from 2 signals 4, 3, 2. The signal comes before RetireRow, which may free the
  // row.
  for (std::size_t i = from + count; i-- > from;) {
    g_signal_emit_by_name(state.accessible, "children-changed::remove", static_cast<guint>(i),
                          state.rows[i]);
    RetireRow(state.rows[i]);
  }
  const auto first = state.rows.begin() + static_cast<std::ptrdiff_t>(from);
  state.rows.erase(first, first + static_cast<std::ptrdiff_t>(count));
  // For that removal of three rows from 2, a told selection of 6 becomes 3, one of 3 becomes
  // wxNOT_FOUND and one of 1 stays.
  Renumber(state, from);
  // The selection as told stays on its row, or goes with it.
  if (state.selected >= static_cast<int>(from + count))
    state.selected -= static_cast<int>(count);
  else if (state.selected >= static_cast<int>(from))
    state.selected = wxNOT_FOUND;
}

void TAccessible::RowChanged(std::size_t row) {
  State& state = *state_;
  // Also covers the time before any reader has asked, when `rows` is empty.
  if (row >= state.rows.size()) return;
  // Only says that the texts changed; a reader fetches the new ones through RowName and
  // RowDescription.
  g_object_notify(G_OBJECT(state.rows[row]), "accessible-name");
  g_object_notify(G_OBJECT(state.rows[row]), "accessible-description");
}

void TAccessible::SelectionChanged() {
  State& state = *state_;
  const int selected = state.content.selection ? state.content.selection() : wxNOT_FOUND;
  // Gives null for wxNOT_FOUND and for rows not made yet, so neither is signalled.
  const auto row = [&state](int index) -> AtkObject* {
    if (index < 0 || static_cast<std::size_t>(index) >= state.rows.size()) return nullptr;
    return state.rows[static_cast<std::size_t>(index)];
  };
  const bool focused = state.window->HasFocus();
  // The old row is told before the new one, so that two rows never appear selected at once. The
  // new selection is recorded even when no row object exists to signal.
  if (state.selected != selected) {
    if (AtkObject* old = row(state.selected)) {
      atk_object_notify_state_change(old, ATK_STATE_SELECTED, FALSE);
      atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    }
    if (AtkObject* now = row(selected))
      atk_object_notify_state_change(now, ATK_STATE_SELECTED, TRUE);
    state.selected = selected;
  }
  // Outside the comparison above, because a change of focus alone must reach the selected row too.
  AtkObject* now = row(selected);
  if (!now) return;
  atk_object_notify_state_change(now, ATK_STATE_FOCUSED, focused);
  // What a reader announces when the focus moves inside a list that manages its rows.
  if (focused && state.accessible)
    g_signal_emit_by_name(state.accessible, "active-descendant-changed", now);
}

void TAccessible::NameChanged() {
  if (state_->accessible) g_object_notify(G_OBJECT(state_->accessible), "accessible-name");
}

}  // namespace norvale
