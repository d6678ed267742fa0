// The export journal read back at start: the input is the journal's text, "$D" in it standing
// for a folder that holds one export's partial file and beside it what only looks like one (other
// first bytes than an export's, an upper-case UUID, a user's name, a link, a folder). Whatever the
// journal names, only the real partial file may go, and only when the journal names it; the
// journal itself goes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "broken.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr std::string_view kVero = "copia.qvx.parziale-3f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";
constexpr std::string_view kSenzaInizio = "altra.qvx.parziale-4f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";
constexpr std::string_view kMaiuscolo = "copia.qvx.parziale-5F0C2A4E-8D1B-4C3A-9E7F-1A2B3C4D5E6F";
constexpr std::string_view kDellUtente = "tesi.parziale-bozza";
constexpr std::string_view kLink = "link.qvx.parziale-6f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";
constexpr std::string_view kCartella = "dentro.qvx.parziale-7f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool present(const fs::path& file) {
  std::error_code e;
  return fs::exists(fs::symlink_status(file, e));
}

std::string journal_text(std::string_view input, const fs::path& giro) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input.substr(i, 2) == "$D") {
      out += giro.string();
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto riga = [](std::string_view nome) { return "$D/" + std::string(nome) + "\n"; };
  return {to_bytes(riga(kVero)),
          to_bytes(riga(kSenzaInizio) + riga(kMaiuscolo) + riga(kDellUtente) + riga(kLink) + riga(kCartella)),
          to_bytes("$D/../" + std::string(kVero) + "\nrelativo/" + std::string(kVero) + "\n" + riga(kVero)),
          to_bytes(""),
          to_bytes("$D/" + std::string(kVero))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TemporaryFolder cartella;
  const fs::path giro = cartella.path / "giro";
  std::error_code e;
  fs::remove_all(giro, e);
  fs::create_directory(giro);
  const std::string inizio(reinterpret_cast<const char*>(client::kInizioDelleEsportazioni.data()),
                           client::kInizioDelleEsportazioni.size());
  write(giro / kVero, inizio + "resto");
  write(giro / kSenzaInizio, "MORVANE-ALTRO");
  write(giro / kMaiuscolo, inizio);
  write(giro / kDellUtente, inizio);
  fs::create_symlink(giro / kVero, giro / kLink);
  fs::create_directory(giro / kCartella);
  const fs::path diario = giro / client::kDiarioDelleEsportazioni;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  write(diario, journal_text(input, giro));

  client::remove_partial_exports(diario);

  if (present(diario)) fuzz::broken("the journal stayed");
  for (const auto nome : {kSenzaInizio, kMaiuscolo, kDellUtente, kLink, kCartella}) {
    if (!present(giro / nome)) fuzz::broken("a file that is no export's partial file was removed");
  }
  if (!present(giro / kVero) && input.find(kVero) == std::string_view::npos) {
    fuzz::broken("a partial file the journal does not name was removed");
  }
  return 0;
}
