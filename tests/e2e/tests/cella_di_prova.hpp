#pragma once
// A one-to-one call cell hosted by a test on one engine client: the reducer steps on the test's
// virtual clock, its signals and call ends go out through the client's driver, the signals the
// client prints come back in as the peer's or as our other device's, and a scripted window
// answers every media action with webrtcbin's committed descriptions and candidates.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/riduttore/passo.hpp"
#include "scena.hpp"

namespace qv::e2e {

// The time every cell reads; only the test moves it.
struct OrologioVirtuale {
  std::uint64_t ms = 1'700'000'000'000;
};

// The signal kind a driver line names by its "passo=", and the payload its "dati=" carries.
std::optional<chiamata::SegnaleChiamata> passo_detto(std::string_view nome);
std::string dati_della_riga(const std::string& riga);

class CellaDiProva {
 public:
  // `chiavi` names each peer's address text by its username, as the router knows contacts.
  CellaDiProva(Guidato& guidato, OrologioVirtuale& orologio, std::map<std::string, std::string> chiavi,
               chiamata::AltriDispositivi altri);

  // Steps one input, then every reply the window and the host owe, in order.
  void fai(chiamata::EventoDellaChiamata evento);
  // Takes in the signals the client printed since the last call.
  void leggi();
  // Fires the alarms due by the clock's time, earliest first.
  void suona();

  const chiamata::StatoDellaChiamata& stato() const { return stato_; }
  // The last view, and every trace line so far.
  const std::optional<chiamata::VistaDellaChiamata>& vista() const { return vista_; }
  const std::vector<std::string>& tracce() const { return tracce_; }
  // How the call ended here when another device took it.
  const std::vector<chiamata::UltimaFine>& altrove() const { return altrove_; }
  bool ha_traccia(std::string_view testo) const;
  // The earliest alarm, none when nothing is armed.
  std::optional<std::uint64_t> prossima_sveglia() const;

 private:
  struct Finestra {
    bool locale = false;
    bool remota = false;
  };

  void carry_out(const chiamata::EffettoDellaChiamata& effetto, const chiamata::StatoDellaChiamata& prima);
  void connect_when_described(std::uint64_t conn);

  Guidato& guidato_;
  OrologioVirtuale& orologio_;
  std::map<std::string, std::string> chiavi_;
  chiamata::AltriDispositivi altri_;
  chiamata::StatoDellaChiamata stato_;
  std::deque<chiamata::EventoDellaChiamata> da_fare_;
  std::map<std::uint64_t, std::uint64_t> sveglie_;  // id, when
  std::map<std::uint64_t, Finestra> finestre_;
  std::optional<chiamata::VistaDellaChiamata> vista_;
  std::vector<std::string> tracce_;
  std::vector<chiamata::UltimaFine> altrove_;
  std::size_t righe_lette_ = 0;
};

}  // namespace qv::e2e
