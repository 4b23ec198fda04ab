#include "lib/controls/vdDesktopActivation.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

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

}  // namespace

// A taskbar or pager asks the window manager to activate a window with a _NET_ACTIVE_WINDOW message to the root
// window, whose first field says who asks: 2 a pager or taskbar acting for the person, 0 a client of the older
// convention (wmctrl, older pagers), 1 an application (Qt's own activation). Qt's connection does not listen
// there, and listening on it would bring it every change of every window on the screen, so a connection of its
// own does, for as long as the watched window lives.
class TActivationRequests {
 public:
  explicit TActivationRequests(QObject* parent) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return;
    }
    netActiveWindow_ = internAtom(connection_, "_NET_ACTIVE_WINDOW");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)); screen.rem != 0;
         xcb_screen_next(&screen)) {
      xcb_change_window_attributes(connection_, screen.data->root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(connection_);
    // The other windows' changes come here too; they are read as they come so that they do not pile up.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, parent);
    QObject::connect(notifier_, &QSocketNotifier::activated, parent, [this] { read(); });
  }
  TActivationRequests(const TActivationRequests&) = delete;
  TActivationRequests& operator=(const TActivationRequests&) = delete;
  ~TActivationRequests() {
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

 private:
  // A window manager answers at once; a request it left unanswered is not the reason for a later focus.
  static constexpr qint64 kRequestLifeMs = 2000;

  void read() {
    if (connection_ == nullptr) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        const uint32_t source = message->data.data32[0];
        if (message->type == netActiveWindow_ && message->format == 32 && (source == 0 || source == 2)) {
          requestedWindow_ = message->window;
          requested_.start();
        }
      }
      std::free(event);
    }
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
  QSocketNotifier* notifier_ = nullptr;
  xcb_window_t requestedWindow_ = XCB_WINDOW_NONE;
  QElapsedTimer requested_;
};

// A window that does not take the keyboard by itself (the input hint off) is given it on X11 only through the
// window manager's WM_TAKE_FOCUS message: the window manager sends it when the person chooses the window in its
// switcher, and when a taskbar or pager asks for the window (a _NET_ACTIVE_WINDOW request). A window manager
// that focuses a window on its own as it maps it sends it too, with the time of the event it is handling,
// which is no later than its taking the window on (its writing WM_STATE); a person's key or click comes after
// the window appeared. A window manager may stamp its message with the last time it saw, though: with nothing
// else happening since the window appeared (a pager clicked at once) that is the time it took the window on, so
// the taskbar's or pager's request itself is the sign there.
class TAskedActivationWatch::Filter : public QAbstractNativeEventFilter {
 public:
  Filter(QWidget* window, TAskedActivationWatch* watch, std::function<void()> onAsked, xcb_connection_t* connection)
      : window_(window), watch_(watch), onAsked_(std::move(onAsked)), requests_(watch) {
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
          managed_ = change->state == XCB_PROPERTY_NEW_VALUE;
          managedAt_ = change->time;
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
        const bool requested = requests_.TakeRequestFor(static_cast<xcb_window_t>(id));
        // A window that has the keyboard asks nothing more: that is the window manager answering the window's
        // own activation.
        if (!focused_ && managed_ && (afterTakingOn || requested)) {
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
  QPointer<QWidget> window_;
  TAskedActivationWatch* watch_;
  std::function<void()> onAsked_;
  TActivationRequests requests_;
  xcb_atom_t wmProtocols_ = XCB_ATOM_NONE;
  xcb_atom_t wmTakeFocus_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
  bool managed_ = false;
  bool focused_ = false;
  uint32_t managedAt_ = 0;
};

TAskedActivationWatch::TAskedActivationWatch(QWidget* window, std::function<void()> onAsked) : QObject(window) {
  if (xcb_connection_t* connection = x11Connection()) {
    filter_ = std::make_unique<Filter>(window, this, std::move(onAsked), connection);
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
  }
}

TAskedActivationWatch::~TAskedActivationWatch() {
  if (filter_ != nullptr && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
  }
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
