/*
 * Exercises a registry of live object addresses: what it accepts, what it refuses and how it
 * reports an address it does not hold. Most tests build their own named registry, because the name
 * opens every message they compare. A failed check has two outcomes, a text passed to the report
 * hook or, in strict mode, a GarbageException, and the fixture's list of collected texts shows
 * which one happened.
 */
#include "qern/src/QERNGarbageCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNDatabaseOwner.h"

namespace vd {
namespace {

class Probe : public TQERNObject {};

// Switches strict mode for one test and collects the text reports.
class GarbageCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook holds a pointer to this fixture, so TearDown has to clear it before the fixture
    // dies; a later report would otherwise write into a destroyed vector.
    setQERNReportHooks({}, [this](std::string_view text, TQERNLog*, bool) { reports.emplace_back(text); }, {});
  }
  void TearDown() override {
    setQERNReportHooks({}, {}, {});
    setQERNStrictMode(false);
  }
  std::vector<std::string> reports;
};

TEST_F(GarbageCollectionTest, AddRemoveAndTheirRefusals) {
  TGarbageCollection registry("Notificator");
  Probe probe;
  registry.add(&probe);
  EXPECT_TRUE(registry.contains(&probe));
  EXPECT_TRUE(registry.check(&probe));
  try {
    registry.add(&probe);
    FAIL() << "a second registration must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ("Notificator already exists in garbage collector", e.what());
  }
  registry.remove(&probe);
  EXPECT_FALSE(registry.contains(&probe));
  try {
    registry.remove(&probe);
    FAIL() << "a second removal must raise";
  } catch (const Exception& e) {
    // The registry's name runs straight into the text.
    EXPECT_STREQ("NotificatorIsn't in garbage collector", e.what());
  }
}

TEST_F(GarbageCollectionTest, CheckReportsOrRaisesWithWhatIsKnownOfTheObject) {
  TGarbageCollection registry("Lock");
  Probe live;
  EXPECT_FALSE(registry.check(nullptr));
  EXPECT_FALSE(registry.check(&live));
  auto* gone = new Probe;
  // The address is copied while the object still lives, and this object was never registered, so
  // the expected text can only say "unknown".
  const TQERNObject* goneAddress = gone;
  delete gone;
  EXPECT_FALSE(registry.check(goneAddress));  // read nothing from freed memory
  ASSERT_EQ(3u, reports.size());
  EXPECT_EQ("Lock Isn't in garbage collectornull", reports[0]);
  EXPECT_EQ(0u, reports[1].rfind("Lock Isn't in garbage collector (", 0)) << reports[1];
  // "Probe)" has six characters, so finding it at size() - 6 proves that the text ends with it;
  // the address before it changes from run to run.
  EXPECT_EQ(reports[1].size() - 6, reports[1].rfind("Probe)")) << reports[1];
  EXPECT_EQ("Lock Isn't in garbage collectorunknown", reports[2]);

  setQERNStrictMode(true);
  // Adding and then removing leaves a trace in the registry, which is how the class can still be
  // named after the delete.
  auto* recorded = new Probe;
  registry.add(recorded);
  registry.remove(recorded);
  const TQERNObject* recordedAddress = recorded;
  delete recorded;
  try {
    registry.check(recordedAddress);
    FAIL() << "strict mode raises";
  } catch (const GarbageException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Probe - "));
  }
  try {
    registry.check(nullptr);
    FAIL() << "strict mode raises";
  } catch (const GarbageException& e) {
    EXPECT_STREQ("Lock Isn't in garbage collectornewer regsitered - null", e.what());
  }
  // Still three: in strict mode the two failed checks raised and sent no text to the hook.
  EXPECT_EQ(3u, reports.size());
}

TEST_F(GarbageCollectionTest, ManyThreadsRegisterAndRemove) {
  TGarbageCollection registry("Notificator");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry] {
      for (int i = 0; i < 200; ++i) {
        Probe probe;
        // Each loop may get the same stack address again, so an entry left by the previous pass
        // would make this call raise and end the program.
        registry.add(&probe);
        EXPECT_TRUE(registry.check(&probe));
        registry.remove(&probe);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0u, registry.count());
}

TEST_F(GarbageCollectionTest, ProcessWideRegistriesAreNamed) {
  EXPECT_EQ("Notificator", QERNNotificatorRegistry().name());
  EXPECT_EQ("Lock", QERNLockRegistry().name());
  EXPECT_NE(&QERNNotificatorRegistry(), &QERNLockRegistry());
}

}  // namespace
}  // namespace vd
