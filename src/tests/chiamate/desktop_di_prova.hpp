#pragma once
// The desktop behind a call cell with its ties to the program recorded as short lines, and
// timers that wait until the test is over.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chiamate/ambiente_desktop.hpp"
#include "chiamate/chiamate.hpp"

namespace qv::desktop::test {

// What the program was asked, as short lines, in order.
struct Ricordi {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> righe;  // under m

  void scrivi(std::string riga);
  std::vector<std::string> copia();
  bool aspetta(std::string_view riga);
};

// The timers wait until the test is over: none fires while it looks.
struct Sveglie {
  std::mutex m;
  std::condition_variable cv;
  bool via = false;  // under m
  void dormi();
  void lascia();
};

// "segnale <kind>", "finestra <actions>", "sveglio <bool>", "vista <phase>", "log <line>",
// "dispositivi" (answering this device alone), "dimentica-proposta", "rinfresca-ice",
// "chiedi-ice" (answering no servers); for the mesh "gruppo <member> <kind>" and
// "gruppo tutti avviso-<kind>".
chiamate::CollegamentiDelDesktop recorded_ties(std::shared_ptr<Ricordi> r);

// A description as webrtcbin writes one, with or without its fingerprint.
std::string offerta_di_prova(bool con_impronta);

// `Chiamate` over the desktop host on recorded ties; the group roster's lookup records
// "autorizzazione <group>" and answers that the core cannot say once the test is over.
struct ChiamateDiProva {
  ChiamateDiProva();
  ~ChiamateDiProva();
  std::shared_ptr<Sveglie> sveglie = std::make_shared<Sveglie>();
  std::shared_ptr<Ricordi> ricordi = std::make_shared<Ricordi>();
  std::shared_ptr<chiamate::AmbienteDesktop> desktop;
  // Fetches nothing; its clock reads `ora_s`.
  std::shared_ptr<std::atomic<std::uint64_t>> ora_s = std::make_shared<std::atomic<std::uint64_t>>(1'700'000'000);
  std::shared_ptr<chiamate::DepositoServerIce> server_ice;
  std::shared_ptr<chiamate::RiferimentoChiamata> riferimento = std::make_shared<chiamate::RiferimentoChiamata>();
  std::shared_ptr<Chiamate> chiamate;
};

}  // namespace qv::desktop::test
