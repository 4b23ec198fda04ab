// qern-test-server: the loopback QERN test server as a program, for trying a client by hand. It runs until
// it receives SIGINT or SIGTERM.
#include <csignal>
#include <iostream>

#include "tools/qernserver/QernServerCommandLine.h"
#include "tools/qernserver/QernTestCertificates.h"

int main(int argc, char** argv) {
  using namespace vd::test;
  try {
    const QernServerCommandLine commandLine =
        parseQernServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.help) {
      std::cout << qernServerUsage();
      return 0;
    }
    if (!commandLine.makeCertificatesFolder.empty()) {
      const QernTestCertificates files = makeQernTestCertificates(commandLine.makeCertificatesFolder);
      std::cout << "CA: " << files.caCertificate.string() << "\nserver: " << files.serverCertificate.string()
                << " " << files.serverKey.string() << "\n";
      return 0;
    }

    // The signals are taken by sigwait below, on this thread, once the server's threads run with them
    // blocked too.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QernTestServer server(commandLine.options);
    server.start();
    std::cout << "QERN test server listening on " << QernTestServer::host() << ":" << server.port()
              << (server.tls() ? " (TLS)" : " (plain)") << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qern-test-server: " << e.what() << "\n\n" << qernServerUsage();
    return 2;
  }
}
