#include "lib/controls/vdDesktopActivation.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace vd {
namespace {

bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

xcb_connection_t* x11Connection() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr || !onX11()) return nullptr;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The X server's time now: the time of a property change on a window of a connection of its own (Qt's connection
// reads its events on a thread of its own, so a reply there cannot be waited for). XCB_CURRENT_TIME when the
// server does not answer.
xcb_timestamp_t serverTimeNow() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
      const bool change = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
      if (change) time = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (change) break;
    }
  }
  xcb_disconnect(connection);
  return time;
}

bool windowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
  const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
  bool found = false;
  if (reply != nullptr && reply->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    found = std::find(atoms, atoms + count, feature) != atoms + count;
  }
  std::free(reply);
  return found;
}

// The first 32-bit value of a property of the root window (a window, a number), 0 when there is none.
uint32_t rootValue(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
  uint32_t value = 0;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return value;
}

// A request to the window manager, as a window manager takes them: a message to the root window.
void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t type, xcb_window_t window,
                         uint32_t first, uint32_t second = 0, uint32_t third = 0) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = first;
  message.data.data32[1] = second;
  message.data.data32[2] = third;
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

// The X input extension (version 2.2) spoken through xcb's generic requests: the one request and the events used
// here do not warrant a library of their own. Its raw events tell every key and button the person presses, whichever
// window gets it and whoever holds the keyboard.
xcb_extension_t g_inputExtension = {"XInputExtension", 0};
constexpr uint8_t kInputQueryVersion = 47;
constexpr uint8_t kInputSelectEvents = 46;
constexpr uint16_t kRawKeyPress = 13;
constexpr uint16_t kRawButtonPress = 15;
constexpr uint16_t kAllDevices = 0;

// Asks the server for the raw key and button events on the root window; false where it has no such events.
bool selectRawInput(xcb_connection_t* connection, xcb_window_t root, uint8_t& extensionOpcode) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &g_inputExtension);
  if (extension == nullptr || extension->present == 0) return false;
  extensionOpcode = extension->major_opcode;
  // Raw events reach every client that asks for them, also while another one grabs the device, from version 2.1.
  struct {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint16_t major;
    uint16_t minor;
  } version{0, 0, 0, 2, 2};
  iovec versionParts[4];
  versionParts[2] = {&version, sizeof(version)};
  versionParts[3] = {nullptr, 0};
  const xcb_protocol_request_t versionRequest = {2, &g_inputExtension, kInputQueryVersion, 0};
  const unsigned int versionSequence =
      xcb_send_request(connection, XCB_REQUEST_CHECKED, versionParts + 2, &versionRequest);
  xcb_generic_error_t* error = nullptr;
  auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection, versionSequence, &error));
  std::free(error);
  if (reply == nullptr) return false;
  uint16_t major = 0;
  uint16_t minor = 0;
  std::memcpy(&major, reply + 8, sizeof(major));
  std::memcpy(&minor, reply + 10, sizeof(minor));
  std::free(reply);
  if (major < 2 || (major == 2 && minor < 1)) return false;

  struct {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint32_t window;
    uint16_t maskCount;
    uint16_t pad;
    uint16_t device;
    uint16_t maskLength;  // in 4-byte units
    uint32_t mask;
  } select{0, 0, 0, root, 1, 0, kAllDevices, 1, 0};
  select.mask = (1u << kRawKeyPress) | (1u << kRawButtonPress);
  iovec selectParts[4];
  selectParts[2] = {&select, sizeof(select)};
  selectParts[3] = {nullptr, 0};
  const xcb_protocol_request_t selectRequest = {2, &g_inputExtension, kInputSelectEvents, 1};
  const xcb_void_cookie_t selected = {
      xcb_send_request(connection, XCB_REQUEST_CHECKED, selectParts + 2, &selectRequest)};
  xcb_generic_error_t* refused = xcb_request_check(connection, selected);
  const bool ok = refused == nullptr;
  std::free(refused);
  return ok;
}

}  // namespace

// What the window manager and the desktop's panels do around the watched window, read on a connection of its own
// for as long as the window lives (Qt's connection does not listen on the root window, and listening there would
// bring it every change of every window on the screen):
// - A taskbar or pager asks the window manager to activate a window with a _NET_ACTIVE_WINDOW message to the root
//   window, whose first field says who asks: 2 a pager or taskbar acting for the person, 0 a client of the older
//   convention (wmctrl, older pagers), 1 an application (Qt's own activation).
// - The window manager names the window that has the keyboard in the root's _NET_ACTIVE_WINDOW, with the server
//   time of the change; it maps the frames of the windows it shows (again), and its window switcher shows a list of
//   its own (a window that no window manager frames) while the person chooses.
// The events come in the server's order; a running count of them places a change of the active window (which has
// a time) and the windows mapped around it (which have none) on one line.
class TDesktopEvents {
 public:
  TDesktopEvents(QObject* parent, xcb_connection_t* applicationConnection) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return;
    }
    // The windows of this program (its own tool tips, say) are no part of what the desktop does.
    const xcb_setup_t* setup = xcb_get_setup(applicationConnection);
    ownIdBase_ = setup->resource_id_base;
    ownIdMask_ = setup->resource_id_mask;
    netActiveWindow_ = internAtom(connection_, "_NET_ACTIVE_WINDOW");
    netClientList_ = internAtom(connection_, "_NET_CLIENT_LIST");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    lastActive_ = rootValue(connection_, root_, netActiveWindow_);
    if (lastActive_ != XCB_WINDOW_NONE) activeFrame_ = topLevelOf(lastActive_);
    seesInput_ = selectRawInput(connection_, root_, inputOpcode_);
    xcb_flush(connection_);
    // The other windows' changes come here too; they are read as they come so that they do not pile up.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, parent);
    QObject::connect(notifier_, &QSocketNotifier::activated, parent, [this] { read(); });
  }
  TDesktopEvents(const TDesktopEvents&) = delete;
  TDesktopEvents& operator=(const TDesktopEvents&) = delete;
  ~TDesktopEvents() {
    delete notifier_;
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  // Whether a taskbar or pager asked for the window since the last call, a moment ago at most. The server
  // sends the request to this connection before the window manager can act on it, so a request the window
  // manager answers has arrived by the time its answer does.
  bool TakeRequestFor(xcb_window_t window) {
    read();
    const bool asked = requestedWindow_ == window && requested_.isValid() && requested_.elapsed() < kRequestLifeMs;
    requestedWindow_ = XCB_WINDOW_NONE;
    requested_.invalidate();
    return asked;
  }

  // Whether the window manager, handling the event of the time given, hands the keyboard to the window on its own
  // rather than because the person chose the window in its switcher: for that event no switcher showed, and it
  // took the keyboard to another window or to none (the window the person used went away, or it brought every
  // window back), or it showed other windows again together with this one (the desktop is shown no more) and
  // picked one of them.
  bool ActsOnItsOwn(xcb_window_t window, xcb_timestamp_t time) {
    if (connection_ == nullptr || time == XCB_CURRENT_TIME) return false;
    // What the window manager did before it sent its message has reached this connection by the time the server
    // answers it.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    read();
    // The event's own stretch: what came after the last change of the active window made before the event.
    uint64_t start = 0;
    for (const TActiveChange& change : activeChanges_) {
      if (before(change.time, time)) start = std::max(start, change.order);
    }
    const xcb_window_t frame = topLevelOf(window);
    std::set<xcb_window_t> frames;
    for (const xcb_window_t client : clients()) frames.insert(topLevelOf(client));
    for (const TMapped& shown : lists_) {
      if (shown.order > start && shown.window != frame && frames.count(shown.window) == 0) return false;
    }
    for (const TActiveChange& change : activeChanges_) {
      if (!before(change.time, time) && change.window != window) return true;
    }
    const auto shownSince = [&](xcb_window_t top) {
      const auto found = mapped_.find(top);
      return found != mapped_.end() && found->second > start;
    };
    if (!shownSince(frame)) return false;
    for (const xcb_window_t other : frames) {
      if (other != frame && shownSince(other)) return true;
    }
    return false;
  }

  // Whether the window manager acts on a key or a button of the person's (its switcher's keys, a click on its
  // own taskbar) rather than on its own because the window that had the keyboard went (closed, minimized, hidden):
  // the person pressed a key or a button since that window went. The time a window manager stamps its message with
  // does not tell: the time of the event it acts on, of a later one, or of an earlier one it saw last (fluxbox).
  // A key let go after the window went is the end of the one that made it go (Ctrl+D in a terminal). True where
  // the server does not tell the person's keys and buttons.
  bool PersonActedSinceTheActiveWindowWent() {
    if (connection_ == nullptr || !seesInput_) return true;
    // What the window manager acts on reached this connection before the window manager's message was sent: it
    // has arrived once the server answers.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    read();
    return lastPress_ > activeWentAt_;
  }

  // Asks the window manager, as a taskbar asks for the person, to give the keyboard back to the window that had
  // it last before the watched one, when that window shows.
  void HandBack(xcb_window_t window, xcb_timestamp_t time) {
    if (connection_ == nullptr || lastActive_ == XCB_WINDOW_NONE || lastActive_ == window) return;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, lastActive_), nullptr);
    const bool shows = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (shows) sendToWindowManager(connection_, root_, netActiveWindow_, lastActive_, 2, time);
  }

 private:
  // A window manager answers at once, a loaded one within seconds; a request it left unanswered is not the reason
  // for a later focus.
  static constexpr qint64 kRequestLifeMs = 10000;
  // How much of the desktop's recent past is kept: a few actions of the person.
  static constexpr size_t kKept = 32;

  struct TActiveChange {
    xcb_timestamp_t time;
    uint64_t order;
    xcb_window_t window;
  };
  struct TMapped {
    uint64_t order;
    xcb_window_t window;
  };

  // Server times are milliseconds that wrap around: "earlier" is a negative difference.
  static bool before(xcb_timestamp_t time, xcb_timestamp_t other) { return static_cast<int32_t>(time - other) < 0; }

  template <typename T>
  static void keep(std::deque<T>& past, T item) {
    past.push_back(item);
    if (past.size() > kKept) past.pop_front();
  }

  void read() {
    if (connection_ == nullptr) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      ++order_;
      switch (event->response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
          const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
          const uint32_t source = message->data.data32[0];
          if (message->type == netActiveWindow_ && message->format == 32 && (source == 0 || source == 2)) {
            requestedWindow_ = message->window;
            requested_.start();
          }
          break;
        }
        case XCB_PROPERTY_NOTIFY: {
          const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
          if (change->window == root_ && change->atom == netActiveWindow_) {
            const xcb_window_t active = rootValue(connection_, root_, netActiveWindow_);
            keep(activeChanges_, TActiveChange{change->time, order_, active});
            if (active != XCB_WINDOW_NONE && active != lastActive_) {
              lastActive_ = active;
              activeFrame_ = topLevelOf(active);
            }
          }
          break;
        }
        case XCB_MAP_NOTIFY: {
          const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
          if (map->event != root_ || (map->window & ~ownIdMask_) == ownIdBase_) break;
          mapped_[map->window] = order_;
          // A window the window manager does not redirect: its switcher's list among others (frames are told
          // apart when it matters, since some window managers do not redirect their frames either).
          if (map->override_redirect != 0) keep(lists_, TMapped{order_, map->window});
          break;
        }
        case XCB_UNMAP_NOTIFY:
          went(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
          break;
        case XCB_DESTROY_NOTIFY:
          went(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
          break;
        case XCB_GE_GENERIC: {
          const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
          if (seesInput_ && generic->extension == inputOpcode_ &&
              (generic->event_type == kRawKeyPress || generic->event_type == kRawButtonPress)) {
            lastPress_ = order_;
          }
          break;
        }
        default:
          break;
      }
      std::free(event);
    }
  }

  // A top-level window left the screen.
  void went(xcb_window_t window) {
    mapped_.erase(window);
    if (window == activeFrame_ || window == lastActive_) activeWentAt_ = order_;
  }

  // The window's ancestor that is a child of the root window: the window manager's frame around it, or the window.
  xcb_window_t topLevelOf(xcb_window_t window) const {
    for (int depth = 0; depth < 16; ++depth) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
      if (tree == nullptr) return window;
      const xcb_window_t parent = tree->parent;
      std::free(tree);
      if (parent == root_ || parent == XCB_WINDOW_NONE) return window;
      window = parent;
    }
    return window;
  }

  // The windows the window manager manages.
  std::vector<xcb_window_t> clients() const {
    std::vector<xcb_window_t> windows;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, netClientList_, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply != nullptr && reply->format == 32) {
      const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return windows;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  uint32_t ownIdBase_ = 0;
  uint32_t ownIdMask_ = 0;
  xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
  xcb_atom_t netClientList_ = XCB_ATOM_NONE;
  QSocketNotifier* notifier_ = nullptr;
  xcb_window_t requestedWindow_ = XCB_WINDOW_NONE;
  QElapsedTimer requested_;
  // The count of events read so far, the recent changes of the active window, the top-level windows mapped (and
  // when), and the recent windows the window manager does not redirect.
  uint64_t order_ = 0;
  std::deque<TActiveChange> activeChanges_;
  std::map<xcb_window_t, uint64_t> mapped_;
  std::deque<TMapped> lists_;
  // The last window the window manager named as having the keyboard.
  xcb_window_t lastActive_ = XCB_WINDOW_NONE;
  // The top-level window of the last window named as having the keyboard, and when it last left the screen.
  xcb_window_t activeFrame_ = XCB_WINDOW_NONE;
  uint64_t activeWentAt_ = 0;
  // Whether the server tells this connection the person's keys and buttons (its input extension's major opcode),
  // and when the person last pressed one.
  bool seesInput_ = false;
  uint8_t inputOpcode_ = 0;
  uint64_t lastPress_ = 0;
};

// A window that does not take the keyboard by itself (the input hint off) is given it on X11 only through the
// window manager's WM_TAKE_FOCUS message: the window manager sends it when the person chooses the window in its
// switcher, and when a taskbar or pager asks for the window (a _NET_ACTIVE_WINDOW request), also when it shows
// the window again after minimizing it or hiding it to show the desktop. It sends it on its own too, with the time
// of the event it is handling, and the message alone does not tell which it is:
// - as it takes a new window on, with a time no later than its taking the window on (its first writing WM_STATE);
//   a person's key or click comes after the window appeared;
// - when the window with the keyboard goes away (minimized, closed), to the next one: for that same event it moved
//   the keyboard to none, or (openbox) the person pressed no key or button since that window went;
// - when it brings every window back (the desktop shown no more), to one of them: it showed others with this one.
// While the person chooses in its switcher, the switcher's list shows; then the choice is the person's, whatever
// else the window manager does for the same key (xfwm4 brings every window back as well when the desktop was
// shown). A window manager may stamp its message with the last time it saw, though: with nothing else happening
// since the window appeared (a pager clicked at once) that is the time it took the window on, so the taskbar's or
// pager's request itself is the sign there.
class TAskedActivationWatch::Filter : public QAbstractNativeEventFilter {
 public:
  Filter(QWidget* window, TAskedActivationWatch* watch, std::function<void()> onAsked,
         std::function<bool()> broughtForward, xcb_connection_t* connection)
      : window_(window),
        watch_(watch),
        onAsked_(std::move(onAsked)),
        broughtForward_(std::move(broughtForward)),
        desktop_(watch, connection),
        connection_(connection) {
    wmProtocols_ = internAtom(connection, "WM_PROTOCOLS");
    wmTakeFocus_ = internAtom(connection, "WM_TAKE_FOCUS");
    wmState_ = internAtom(connection, "WM_STATE");
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t" || window_ == nullptr) return false;
    const WId id = window_->internalWinId();
    if (id == 0) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == id && change->atom == wmState_) {
          const bool managed = change->state == XCB_PROPERTY_NEW_VALUE && readState(id) != kWithdrawnState;
          // Only a window the window manager takes on anew has just appeared; one it shows again after
          // minimizing it (Normal after Iconic) stays taken on.
          if (managed && !managed_) managedAt_ = change->time;
          managed_ = managed;
        }
        break;
      }
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (focus->event == id && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
          focused_ = (event->response_type & 0x7F) == XCB_FOCUS_IN;
        }
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->window != id || client->format != 32 || client->type != wmProtocols_ ||
            client->data.data32[0] != wmTakeFocus_) {
          break;
        }
        const uint32_t time = client->data.data32[1];
        // Server times are milliseconds that wrap around: "later" is a positive difference.
        const bool afterTakingOn = time != XCB_CURRENT_TIME && static_cast<int32_t>(time - managedAt_) > 0;
        const auto window = static_cast<xcb_window_t>(id);
        const bool requested = desktop_.TakeRequestFor(window);
        // A window that has the keyboard asks nothing more: that is the window manager answering the window's
        // own activation. Nor does one the person has brought forward while the window manager has yet to give it
        // the keyboard: the window manager may focus it more than once for one request (fluxbox focuses a new
        // window twice, the second time with the request already taken), and a message judged its own would hand
        // the keyboard back away from the window the person chose.
        if (focused_ || !managed_ || (broughtForward_ && broughtForward_())) break;
        bool asked = requested;
        if (!asked && afterTakingOn) {
          if (desktop_.ActsOnItsOwn(window, time)) {
            // The keyboard goes back to where the person typed, rather than nowhere: the window manager no
            // longer gives it to that window, and this one does not take it.
            desktop_.HandBack(window, time);
          } else {
            // The window that had the keyboard went: the keyboard stays with none until the person picks one.
            asked = desktop_.PersonActedSinceTheActiveWindowWent();
          }
        }
        if (asked) {
          // Qt takes the message's time as the latest user time first, which the activation then uses.
          QMetaObject::invokeMethod(
              watch_,
              [onAsked = onAsked_] {
                if (onAsked) onAsked();
              },
              Qt::QueuedConnection);
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr uint32_t kWithdrawnState = 0;

  // The state the window manager wrote (WM_STATE's first field), Withdrawn when there is none.
  uint32_t readState(WId id) const {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, static_cast<xcb_window_t>(id), wmState_, wmState_, 0, 1),
        nullptr);
    uint32_t state = kWithdrawnState;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      state = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return state;
  }

  QPointer<QWidget> window_;
  TAskedActivationWatch* watch_;
  std::function<void()> onAsked_;
  std::function<bool()> broughtForward_;
  TDesktopEvents desktop_;
  xcb_connection_t* connection_;
  xcb_atom_t wmProtocols_ = XCB_ATOM_NONE;
  xcb_atom_t wmTakeFocus_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
  bool managed_ = false;
  bool focused_ = false;
  // When the window manager took the window on (its first writing WM_STATE since the window was last withdrawn).
  uint32_t managedAt_ = 0;
};

TAskedActivationWatch::TAskedActivationWatch(QWidget* window, std::function<void()> onAsked,
                                             std::function<bool()> broughtForward)
    : QObject(window) {
  if (xcb_connection_t* connection = x11Connection()) {
    filter_ = std::make_unique<Filter>(window, this, std::move(onAsked), std::move(broughtForward), connection);
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
  }
}

TAskedActivationWatch::~TAskedActivationWatch() {
  if (filter_ != nullptr && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
  }
}

bool RequestActivationForPerson(QWidget* window) {
  xcb_connection_t* connection = x11Connection();
  if (connection == nullptr || window == nullptr || window->internalWinId() == 0) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t netActiveWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
  if (!windowManagerSupports(connection, root, netActiveWindow)) return false;
  const xcb_timestamp_t now = serverTimeNow();
  // While the desktop is shown, the desktop comes back first, as its panel's button brings it back: a window
  // manager that ends showing the desktop only once it has activated the window (xfwm4) takes the keyboard from
  // it again as it ends it.
  const xcb_atom_t netShowingDesktop = internAtom(connection, "_NET_SHOWING_DESKTOP");
  if (windowManagerSupports(connection, root, netShowingDesktop) &&
      rootValue(connection, root, netShowingDesktop) != 0) {
    sendToWindowManager(connection, root, netShowingDesktop, root, 0);
  }
  // What a taskbar sends for the person's click (source 2), with the time of now: a window manager that keeps
  // windows from taking the keyboard away from what the person types compares that time with the person's last
  // key or click. It shows a minimized or hidden window again before it activates it.
  sendToWindowManager(connection, root, netActiveWindow, static_cast<xcb_window_t>(window->internalWinId()), 2, now,
                      rootValue(connection, root, netActiveWindow));
  return true;
}

bool NotificationAreaCanAppearLater() {
  // On X11 a notification area announces itself to the screen's root window, and Qt's icon then docks there.
  return onX11();
}

bool IsNotificationIconWindow(const QWidget* widget) {
  // Qt draws a notification icon of the X11 notification area in a top-level widget of its own, which it
  // embeds into the area.
  return widget != nullptr && widget->inherits("QSystemTrayIconSys");
}

}  // namespace vd
