#include "lib/controls/vdDesktopActivation.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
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

// A window that does not take the keyboard by itself (the input hint off) is given it on X11 only through the
// window manager's WM_TAKE_FOCUS message: the window manager sends it when the person chooses the window in its
// switcher, and when a taskbar or pager asks for the window (a _NET_ACTIVE_WINDOW request). A window manager
// that focuses a window on its own as it maps it sends it too, with the time of the event it is handling,
// which is no later than its taking the window on (its writing WM_STATE); a person's request comes after the
// window appeared, with the time of their key or click.
class TAskedActivationWatch::Filter : public QAbstractNativeEventFilter {
 public:
  Filter(QWidget* window, TAskedActivationWatch* watch, std::function<void()> onAsked, xcb_connection_t* connection)
      : window_(window), watch_(watch), onAsked_(std::move(onAsked)) {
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
        // A window that has the keyboard asks nothing more: that is the window manager answering the window's
        // own activation.
        if (!focused_ && managed_ && time != XCB_CURRENT_TIME && static_cast<int32_t>(time - managedAt_) > 0) {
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
