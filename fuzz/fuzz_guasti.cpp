// The fault reports' readers of outside bytes: a queued report's text checked, the device
// context the application hands over, a backtrace's text, and the queue's files read back at
// start from a reports folder of the process's own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qv/client/guasti/coda.hpp"
#include "qv/client/guasti/contesto.hpp"
#include "qv/client/guasti/filtro.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace guasti = qv::client::guasti;
namespace fs = std::filesystem;

namespace {

const guasti::ContestoDelDispositivo kContestoDelFuzz{"0.1.0", "0", "PC", {}, {}, {}, 0, qv::protocol::Piattaforma::Windows};

// A reports folder with consent given, removed with all it holds when the process ends.
struct CartellaDeiRapporti {
  qv::test::TemporaryFolder cartella;
  const fs::path& path = cartella.path;
  CartellaDeiRapporti() {
    if (!guasti::create_report_folders(path) ||
        !guasti::write_in_report_folder(path, guasti::kScelta, guasti::kConsentito)) {
      std::abort();
    }
  }
};

// The queue's one file holds the text, under the name the report it reads as would have (or one
// of no report's); what the start reads back must be that report, clean, and nothing else.
void read_back_queue(std::string_view text) {
  static const CartellaDeiRapporti cartella;
  const auto letto = qv::protocol::read_rapporto(text);
  const bool nominabile = letto && !letto->firma.empty() && letto->firma.find('/') == std::string::npos &&
                          letto->firma != "." && letto->firma != "..";
  const std::string nome = (nominabile ? letto->firma : "00") + ".json";
  std::ofstream(cartella.path / guasti::kCoda / nome, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const auto rapporti = guasti::list_queued_reports(cartella.path);
  if (rapporti.size() > 1) std::abort();
  if (rapporti.size() == 1 && (!guasti::is_clean_report(rapporti[0]) || rapporti[0].firma + ".json" != nome)) std::abort();
  guasti::clear_queue(cartella.path);
}

}  // namespace

// The first byte chooses the reader: 0 a queued report, 1 a device context, 2 a backtrace, 3 the
// queue's file.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  const auto rapporto = guasti::report_from_panic(kContestoDelFuzz, "src/a.cpp", 3,
                                                  "file: \"libs/b.cpp\", line: 9\nfile: \"/x/c.cpp\", line: 1\n", 7200);
  return {seed_with(0, qv::as_bytes(qv::protocol::serialize_rapporto(rapporto))),
          seed_with(1, qv::as_bytes(R"({"piattaforma":"android","produttore":"Samsung","api":34,"memoria_mb":6000})")),
          seed_with(1, qv::as_bytes(R"({"app":"0.1.0","piattaforma":"windows"})")),
          seed_with(2, qv::as_bytes("file: \"/home/u/x.cpp\", line: 4294967296\nfile: \"a/../b\", line: 2\n")),
          seed_with(3, qv::as_bytes(qv::protocol::serialize_rapporto(rapporto))),
          seed_with(3, qv::as_bytes(R"({"firma":"../x"})"))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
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
    case 2: {
      if (!guasti::is_clean_report(guasti::report_from_panic(kContestoDelFuzz, text, 1, text, 3600))) std::abort();
      break;
    }
    default:
      read_back_queue(text);
      break;
  }
  return 0;
}
