// The fault reports' readers of outside bytes: a queue file read back and checked, the device
// context the application hands over, and a backtrace's text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/client/guasti/contesto.hpp"
#include "qv/client/guasti/filtro.hpp"
#include "seeds.hpp"

namespace guasti = qv::client::guasti;

namespace {

const guasti::ContestoDelDispositivo kContestoDelFuzz{"0.1.0", "0", "PC", {}, {}, {}, 0, qv::protocol::Piattaforma::Windows};

}  // namespace

// The first byte chooses the reader: 0 a queued report, 1 a device context, 2 a backtrace.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  const auto rapporto = guasti::report_from_panic(kContestoDelFuzz, "src/a.cpp", 3,
                                                  "file: \"libs/b.cpp\", line: 9\nfile: \"/x/c.cpp\", line: 1\n", 7200);
  return {seed_with(0, qv::as_bytes(qv::protocol::serialize_rapporto(rapporto))),
          seed_with(1, qv::as_bytes(R"({"piattaforma":"android","produttore":"Samsung","api":34,"memoria_mb":6000})")),
          seed_with(1, qv::as_bytes(R"({"app":"0.1.0","piattaforma":"windows"})")),
          seed_with(2, qv::as_bytes("file: \"/home/u/x.cpp\", line: 4294967296\nfile: \"a/../b\", line: 2\n"))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      // What the queue keeps must come back whole, and stay clean.
      auto letto = qv::protocol::read_rapporto(text);
      if (letto && guasti::is_clean_report(*letto)) {
        auto di_nuovo = qv::protocol::read_rapporto(qv::protocol::serialize_rapporto(*letto));
        if (!di_nuovo || *di_nuovo != *letto || !guasti::is_clean_report(*di_nuovo)) std::abort();
      }
      break;
    }
    case 1: {
      if (auto contesto = guasti::read_device_context(text)) {
        // Whatever it is given, a report built on it passes the check.
        if (!guasti::is_clean_report(guasti::report_from_panic(*contesto, "?", {}, "", 0))) std::abort();
      }
      break;
    }
    default: {
      if (!guasti::is_clean_report(guasti::report_from_panic(kContestoDelFuzz, text, 1, text, 3600))) std::abort();
      break;
    }
  }
  return 0;
}
