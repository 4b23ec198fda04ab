// Arbitrary bytes as a criteria chain from the server: read with each of the three chain readers, and what
// was read must hold together: written again and read back it gives the same bytes, its copy writes the same
// bytes, it renders as text and as SQL (or is refused with the framework's exception), it evaluates against
// itself, and a reference taken and given back frees every item.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/common/vdExceptions.h"
#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNCriteriaMatch.h"
#include "qern/src/QERNCriteriaSQL.h"
#include "qern/src/QERNDatabaseConnectors.h"
#include "qern/src/QERNValues.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The server the chain travels to and from: its text encoding and its clock's difference.
vd::TQERNCriteriaContext serverOf(std::uint8_t mode) {
  return {vd::TQERNTextEncoding{(mode & 4) != 0}, (mode & 8) != 0 ? 0.125 : 0.0};
}

std::string wireOf(const vd::TChainItem* chain, std::uint8_t mode) {
  vd::TQERNStringConnector connector;
  connector.setTextEncoding(serverOf(mode).encoding);
  vd::writeChain(connector, chain);
  return connector.getDataString();
}

vd::TChainItem* readWith(std::uint8_t reader, const std::string& bytes) {
  vd::TQERNStringConnector connector(bytes);
  connector.setTextEncoding(serverOf(reader).encoding);
  switch (reader % 3) {
    case 0:
      return vd::getChainItem(connector);
    case 1:
      return vd::getWhereItem(connector);
    default:
      return vd::getParamItem(connector);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::int64_t live = vd::TChainItem::liveCount();

  vd::TChainItem* chain = nullptr;
  try {
    chain = readWith(mode, bytes);
  } catch (const vd::Exception&) {
    // Refused input: nothing of it may stay behind.
    require(vd::TChainItem::liveCount() == live);
    return 0;
  }

  // A string the line may carry (up to 65,535 bytes) can be longer than a value may be written (65,530):
  // such a chain is refused when it is written, never cut.
  std::string wire;
  try {
    wire = wireOf(chain, mode);
  } catch (const vd::QERNException&) {
    vd::freeChain(chain);
    require(vd::TChainItem::liveCount() == live);
    return 0;
  }
  // Values read from the server come back in the client's forms; from the second round on the bytes stay.
  vd::TChainItem* again = readWith(mode, wire);
  const std::string second = wireOf(again, mode);
  vd::TChainItem* third = readWith(mode, second);
  require(wireOf(third, mode) == second);
  vd::freeChain(third);
  vd::TChainItem* copy = vd::copyChain(chain);
  require(wireOf(copy, mode) == wire);

  (void)vd::getChainDisplayText(chain);
  (void)vd::getChainConditionText(chain, u",", u'"');
  try {
    vd::TQERNSQLParameters parameters;
    (void)vd::buildChainSQL(serverOf(mode), chain, parameters, "and", ":", '"');
  } catch (const vd::Exception&) {
  }
  if (chain != nullptr) {
    try {
      (void)chain->matchChain(serverOf(mode), again, vd::kQERNMatch);
    } catch (const vd::Exception&) {
    }
  }

  vd::addRef(chain);
  vd::release(chain);
  vd::freeChain(again);
  vd::freeChain(copy);
  require(vd::TChainItem::liveCount() == live);
  return 0;
}
