// The proxy login dialog "Proxy Connection Login": asks for the user name and password of the proxy that the
// framework's connections go through, or for the proxy itself where none is set. The connection pool shows it
// when a connect through a proxy failed, and the connection wizard's "Proxy Settings" button through the pool.
// Call registerQERNProxyPasswordForm() at start, so that the framework's updateProxyPassword (QERNProxy.h)
// shows this dialog; a program that registers none has its proxy questions answered as Cancel.
#pragma once

#include <QString>

#include <string>

#include "lib/controls/commonObjectsVisual.h"
#include "qern/src/QERNProxy.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vd {

class TvdDialogButton;

// What the program configures of the dialog: the large text at its top (one when the proxy asked for its
// login, one when the person opened the window to name the proxy) and the knowledge-base page about connecting
// through a proxy, which its link opens.
struct TProxyPasswordFormSettings {
  std::u16string title = u"Your proxy server asks for a login";
  std::u16string settingsTitle = u"Connect through a proxy server";
  std::string knowledgeBasePage = "https://www.vendalore.com/support/proxy";
};

class TfrmProxyPassword : public TvdForm {
  Q_OBJECT

 public:
  explicit TfrmProxyPassword(QWidget* owner = nullptr, TProxyPasswordFormSettings settings = {});
  ~TfrmProxyPassword() override;

  // Fills the controls from the proxy: the label with host ":" port, the edits, the type and "Save Password".
  void fill(const TQERNProxyInfo& info);
  // What the edits hold now.
  TProxyPasswordValues values() const;
  // The button that closed the dialog: "Ok", "No Proxy", or anything else (Cancel, Escape, the close box).
  TProxyPasswordButton answer() const;

  // ---- The controls' work (the buttons and the link call them) ----
  // "Proxy Server:": the server panel in place of the compact one.
  void proxyServerClick();
  // "Get Help Online": the framework's online-help hook.
  void helpClick();
  // The knowledge-base link.
  void linkClick();

  // ---- Controls ----
  QLabel* titleLabel() const { return titleLabel_; }
  QFrame* compactPanel() const { return compactPanel_; }
  QPushButton* proxyServerButton() const { return proxyServerButton_; }
  QLabel* proxyLabel() const { return proxyLabel_; }
  QLineEdit* userEdit() const { return userEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }
  QCheckBox* savePasswordBox() const { return savePasswordBox_; }
  QFrame* serverPanel() const { return serverPanel_; }
  QLineEdit* hostEdit() const { return hostEdit_; }
  QLineEdit* portEdit() const { return portEdit_; }
  QLabel* typeLabel() const { return typeLabel_; }
  QComboBox* typeBox() const { return typeBox_; }
  QLabel* linkLabel() const { return linkLabel_; }
  QPushButton* helpButton() const { return helpButton_; }
  TvdDialogButton* noProxyButton() const { return noProxyButton_; }
  TvdDialogButton* okButton() const { return okButton_; }
  TvdDialogButton* cancelButton() const { return cancelButton_; }

 protected:
  // FormCreate: the panels from top to bottom.
  void DoCreate() override;
  // Lays the panels out for what the dialog was filled with before it shows (so that it is centred at the
  // size it shows with).
  void setVisible(bool visible) override;
  // Brought to the foreground, the focus where the first value is missing.
  void showEvent(QShowEvent* event) override;

 private:
  void arrange();
  // The height of the visible panels.
  void fitHeight();

  TProxyPasswordFormSettings settings_;

  QLabel* titleLabel_ = nullptr;
  QFrame* compactPanel_ = nullptr;
  QPushButton* proxyServerButton_ = nullptr;
  QLabel* proxyLabel_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QCheckBox* savePasswordBox_ = nullptr;
  QFrame* serverPanel_ = nullptr;
  QLineEdit* hostEdit_ = nullptr;
  QLineEdit* portEdit_ = nullptr;
  QLabel* typeLabel_ = nullptr;
  QComboBox* typeBox_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  TvdDialogButton* noProxyButton_ = nullptr;
  TvdDialogButton* okButton_ = nullptr;
  TvdDialogButton* cancelButton_ = nullptr;
};

// Shows the dialog modally filled from the proxy and applies the button that closed it
// (applyProxyPasswordAnswer): true for "Ok" (the values taken) and "No Proxy" (host and password cleared),
// false and nothing changed for Cancel. `flag` is the pool's: true when the person opened the window (the
// settings' settingsTitle on top, as no proxy asked anything), false when the proxy asked for its login
// (title).
bool showProxyPasswordDialog(TQERNProxyInfo& info, bool flag, const TProxyPasswordFormSettings& settings = {});

// Installs showProxyPasswordDialog as the framework's proxy login dialog (setProxyPasswordDialog).
void registerQERNProxyPasswordForm(TProxyPasswordFormSettings settings = {});
// Removes it again: the framework's proxy questions are then answered as Cancel.
void unregisterQERNProxyPasswordForm();

}  // namespace vd
