// Runs the test service until it is told to stop: prints its address, the address that serves
// the split view of the log, the test CA, the name list's key and the maker's fault-report
// recipient, whose identity file it writes for `age -d -i`, then serves until SIGINT or
// SIGTERM, whatever becomes of its input (scripts start it with none). With --archivio FILE its
// state lives on in that SQLite file. With --turn 1 it starts its TURN server and prints its
// address and log before the CA.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qv/crypto/hex.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/servizio/stato.hpp"

namespace {

// In a folder of its own under the temporary folder, readable by this user alone.
std::filesystem::path write_fault_identity(const std::string& identita) {
  auto cartella = std::filesystem::temp_directory_path() / fmt::format("qv-servizio-{}", ::getpid());
  std::filesystem::create_directories(cartella);
  std::filesystem::permissions(cartella, std::filesystem::perms::owner_all);
  const auto file = cartella / "identita-guasti.txt";
  std::ofstream(file) << identita << '\n';
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  qv::servizio::OpzioniServizio opzioni;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string chiave = argv[i];
    if (chiave == "--porta") {
      opzioni.porta = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (chiave == "--archivio") {
      opzioni.stato.archivio = argv[i + 1];
    } else if (chiave == "--turn") {
      opzioni.turn = std::string_view(argv[i + 1]) != "0";
    } else {
      fmt::print(stderr, "servizio: opzione sconosciuta {}\n", chiave);
      return 2;
    }
  }
  sigset_t segnali;
  sigemptyset(&segnali);
  sigaddset(&segnali, SIGINT);
  sigaddset(&segnali, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &segnali, nullptr);

  std::optional<qv::servizio::Servizio> avviato;
  try {
    avviato.emplace(std::move(opzioni));
  } catch (const std::exception& e) {
    fmt::print(stderr, "servizio: {}\n", e.what());
    return 1;
  }
  auto& servizio = *avviato;
  std::filesystem::path identita;
  try {
    identita = write_fault_identity(servizio.stato().guasti().identita());
  } catch (const std::exception& e) {
    fmt::print(stderr, "servizio: l'identita' dei guasti non si scrive: {}\n", e.what());
    return 1;
  }
  fmt::print("indirizzo={}\nvista_divisa={}\nchiave_elenco={}\nimpronta_tls={}\ndestinatario_guasti={}\nidentita_guasti={}\n",
             servizio.indirizzo(), servizio.indirizzo_della_vista_divisa(), qv::to_hex(servizio.chiave_dell_elenco()),
             qv::to_hex(servizio.impronta_tls()), servizio.destinatario_guasti(), identita.string());
  if (const auto* turn = servizio.turn()) {
    fmt::print("turn=127.0.0.1:{}\nregistro_turn={}\n", turn->porta(), turn->registro().string());
  }
  fmt::print("{}", servizio.ca_pem());
  std::fflush(stdout);
  int segnale = 0;
  sigwait(&segnali, &segnale);
  return 0;
}
