// Registered window messages and their broadcast between the processes of one sandbox: how the installer
// and the client tell each other to show themselves or to close ("VendaloreCommunicationMessage"), as
// RegisterWindowMessage and a post to HWND_BROADCAST do on Windows. A process that wants to hear
// broadcasts keeps a MessageListener; its handler runs on the listener's own thread, so a program with a
// user interface posts what it receives on to its UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vd::platform {

inline constexpr unsigned FIRST_REGISTERED_MESSAGE = 0xC000;
inline constexpr unsigned LAST_REGISTERED_MESSAGE = 0xFFFF;

// RegisterWindowMessage: the id of the named message, 0xC000..0xFFFF, the same for the same name in every
// process of the sandbox; names compare without case. 0 for an empty name, a name longer than 255
// characters, a full table, or when the table cannot be read or written. An 8-bit name is in the system
// code page.
unsigned registerWindowMessage(std::u16string_view name);
unsigned registerWindowMessage(std::string_view name);

struct WindowMessage {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  int senderPid = 0;  // as the system reports the sender, not as the sender claims
};

// Receives the broadcasts of other processes of the same user and sandbox while it lives.
class MessageListener {
 public:
  using Handler = std::function<void(const WindowMessage&)>;

  // Starts listening at once; isListening() tells whether that worked. The handler runs on the listener's
  // thread, one message after another; an exception it throws is dropped.
  explicit MessageListener(Handler handler);
  // Stops listening; the handler is not called any more once the destructor has returned.
  ~MessageListener();
  MessageListener(const MessageListener&) = delete;
  MessageListener& operator=(const MessageListener&) = delete;

  bool isListening() const;
  int error() const;  // the errno when listening could not start

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// PostMessage(HWND_BROADCAST, ...): sends the message to every live listener of the sandbox except those of
// this process, without waiting for them; listeners whose process has ended are cleaned up on the way. The
// number of listeners it reached.
int broadcastMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace vd::platform
