#include "installer/ui/RegistrationWaitDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>

#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/controls/vdProgress.h"

namespace vd {
namespace {

using namespace std::chrono_literals;

TEST(RegistrationWaitDialog, ShowsUntilTheReplyArrives) {
  installQtDispatcher();
  QString caption, text;
  int position = -1;
  bool sawModal = false;
  TRequestTransport transport{registrationWaitDialog(),
                              // A GET that takes a while, so that the dialog is up when its reply is handed over.
                              [&](const std::string& url, std::string& reply, std::stop_token) {
                                std::this_thread::sleep_for(300ms);
                                reply = "+srv\ndb\n" + url.substr(url.find("email=") + 6);
                                return true;
                              }};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (auto* form = qobject_cast<TfrmVDProgress*>(QApplication::activeModalWidget())) {
      sawModal = true;
      caption = form->windowTitle();
      text = form->TextLabel()->text();
      position = form->ProgressBar()->value();
    }
  });
  probe.start(10);
  TResolveRequest request(u"reg.example", u"443", true);
  request.transport = transport;
  request.addParam(u"email", u"joe");
  const TServerResult result = request.execute(false);
  probe.stop();
  EXPECT_EQ(result.flags, rfExists);
  EXPECT_EQ(result.user, u"joe");
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(caption, "Please Wait...");
  EXPECT_EQ(text, "Connecting to the Vendalore Server");
  EXPECT_EQ(position, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the reply ended the dialog";
}

TEST(RegistrationWaitDialog, AReplyBeforeTheShowEndsItAtOnce) {
  TRegistrationWaitDialog dialog;
  dialog.close();
  dialog.showModal();  // returns at once
  EXPECT_FALSE(dialog.form()->isVisible());
}

}  // namespace
}  // namespace vd
