// The connection wizard: leads the user from choosing a Vendalore server through the server's list of company
// databases and a login test to naming the connection, which it then adds to "connections.xml" in the program
// folder. The main form runs it through getNewConnection when there is no company connection
// yet or when the user asks for a new one.
//
// Its waits for the server (the list, the login test) are steps of the task machinery (lib/common/vdTask.h):
// the network runs on a worker, bounded by the tester's line limits, while the window repaints and the
// "Connecting" page says what it waits for. Back stops the wait and returns to the page it came from; Cancel,
// Escape and the window's close stop it and end the wizard at once.
#pragma once

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdTask.h"
#include "lib/controls/commonObjectsVisual.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vd {

class IConnectionTester;
class TvdWizardHeader;
class TWizard;

// The product's public servers, offered first on the server page (the first one is the server of "Public
// Server"), and its web site, opened from the last page. Settings.
struct TConnectionWizardSettings {
  std::vector<std::string> publicServers{"online.vendalore.com"};
  std::string webSite = "https://www.vendalore.com";
  // Where "connections.xml" is written; empty: the program folder (platform/SpecialFolders.h).
  std::filesystem::path programFolder;
};

// The notebook's pages, by index.
enum TConnectionWizardPage : int { cwpInfo, cwpServer, cwpConnecting, cwpDatabase, cwpLogin, cwpFinal };
// The header's page number for a failed connection.
inline constexpr int kConnectionErrorHeader = 6;
inline constexpr char kConnectionWizardHelpKeyword[] = "installation - new server connection";
inline constexpr char kNoDatabaseText[] = "No database exists for the application/version you are trying to access.";

class TfrmConnectionWizard : public TvdForm {
  Q_OBJECT

 public:
  explicit TfrmConnectionWizard(QWidget* owner = nullptr, TConnectionWizardSettings settings = {});
  ~TfrmConnectionWizard() override;

  // What lists the server's databases and tests the login (not owned; it outlives the wizard).
  void setTester(IConnectionTester* tester);

  // ---- The buttons and controls' work (tests call them as the user's clicks do) ----
  void nextClick();
  void backClick();
  void cancelClick();
  // Online support with the subject "Connection wizard: " and the host text.
  void helpClick();
  // The pool's proxy dialog.
  void proxyClick();
  // Opens the product's web site.
  void linkClick();

  // ---- State ----
  int pageIndex() const;
  // The page number the header shows (6 after a failed connection).
  int headerPage() const;
  // Whether a step waits for the server (the list or the login test).
  bool waiting() const { return steps_.busy(); }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  const std::string& database() const { return database_; }
  const std::string& userName() const { return userName_; }
  // The name the connection was stored under (after Finish).
  const std::string& connectionName() const { return connectionName_; }
  // The server's databases, sorted.
  std::vector<std::string> databases() const;

  // ---- Controls ----
  TvdWizardHeader* header() const { return header_; }
  TWizard* notebook() const { return notebook_; }
  QRadioButton* publicServerButton() const { return publicServer_; }
  QRadioButton* privateServerButton() const { return privateServer_; }
  QComboBox* hostBox() const { return hostBox_; }
  QLineEdit* portEdit() const { return portEdit_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QLineEdit* filterEdit() const { return filterEdit_; }
  QListWidget* companyList() const { return companyList_; }
  QLineEdit* userEdit() const { return userEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }
  QLineEdit* nameEdit() const { return nameEdit_; }
  QPushButton* helpButton() const { return helpButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* nextButton() const { return nextButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* proxyButton() const { return proxyButton_; }
  QLabel* linkLabel() const { return linkLabel_; }

 protected:
  // FormCreate: the controls and the sorted database list.
  void DoCreate() override;
  // FormShow: the first page with empty values and the port "443".
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Every end of the window (Cancel, Escape, the close, a modal result) first stops the wait.
  void done(int result) override;

 private:
  void buildPages();
  QRadioButton* radioChoice(const QString& text, QWidget* page, QBoxLayout* layout);
  QWidget* buildButtons();
  void goTo(int page);
  // Back and Next, the header and the focus, as the page asks.
  void updateButtons();
  // Next's caption and whether it may be pressed.
  void updateNextButton();
  void showHeader(int headerPage);
  // Lists the server's databases and goes on to the company page; a failure stays on the Connecting page
  // with its message and the error header.
  void connectToServer(const std::string& host);
  // The steps that wait for the server, and what they share: the Connecting page with what it waits for,
  // the step's end (a stop returns to the page the step was started on).
  TTask<> listDatabases();
  TTask<> testLogin(std::string password);
  void beginWait(const QString& text);
  void waitEnded(std::exception_ptr error);
  // The words of a failed connect on the Connecting page, with the error header.
  void showConnectError(const std::string& reason);
  void fillCompanyList();
  void companyListDown();

  TConnectionWizardSettings settings_;
  IConnectionTester* tester_ = nullptr;
  std::unique_ptr<TStringList> databases_;
  std::string host_;
  std::string port_;
  std::string database_;
  std::string userName_;
  std::string connectionName_;

  TvdWizardHeader* header_ = nullptr;
  TWizard* notebook_ = nullptr;
  QButtonGroup* serverKind_ = nullptr;
  QRadioButton* publicServer_ = nullptr;
  QRadioButton* privateServer_ = nullptr;
  std::map<QObject*, QRadioButton*> captionButtons_;
  QComboBox* hostBox_ = nullptr;
  QLineEdit* portEdit_ = nullptr;
  QPushButton* proxyButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QListWidget* companyList_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;

  int waitFrom_ = cwpServer;
  bool stopping_ = false;
  std::stop_source step_;
  // Last: its steps end before what they use goes.
  TTaskScope steps_;
};

// Runs the wizard modally over the tester; the new connection's name when it ended with Finish, else empty.
// The wizard is freed before it returns.
std::string getNewConnection(IConnectionTester& tester, TConnectionWizardSettings settings = {});

}  // namespace vd
