#pragma once
// A group call's mesh hosted by a test on one engine client, the group twin of the one-to-one
// cell: the mesh steps on the test's virtual clock; its notices and member signals go out
// through the client's driver; the group-call events the client prints come back as the mesh's
// inputs, named and checked through the group's call roster as the client reads it; and a
// scripted window answers every media action with webrtcbin's committed texts.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cella_di_prova.hpp"
#include "qv/chiamata/maglia/eventi.hpp"
#include "qv/chiamata/maglia/stato.hpp"
#include "scena.hpp"

namespace qv::e2e {

// Who may be in a group's call, as the driver's "gruppo-elenco" prints it.
struct ElencoDellaChiamata {
  // By account address text.
  std::map<std::string, std::vector<std::string>> etichette;
  std::map<std::string, std::vector<std::string>> dispositivi;
  bool attiva = false;
};

ElencoDellaChiamata read_call_roster(Guidato& guidato, const std::string& group_id);

// The roster as the answer to the mesh's authorisation request.
chiamata::RispostaDiAutorizzazione authorization_of(const std::string& group_id, const ElencoDellaChiamata& elenco);
// The mesh's input for a group-call event line of the driver ("evento chiamata_di_gruppo" or
// "evento segnale_di_gruppo"); none for another line, an unknown step, or a signal whose
// payload the checks refuse. A member signal names its sender by the sender account's label.
std::optional<chiamata::EventoDellaMaglia> mesh_input_of(const std::string& riga, const ElencoDellaChiamata& elenco,
                                                          const std::string& mio_indirizzo);

class MagliaDiProva {
 public:
  MagliaDiProva(Guidato& guidato, OrologioVirtuale& orologio, std::string group_id, std::string mio_indirizzo);

  // Steps one input, then every reply the window and the host owe, in order.
  void fai(chiamata::EventoDellaMaglia evento);
  // Takes in the group-call events the client printed since the last call.
  void leggi();
  // Fires the alarms due by the clock's time, earliest first.
  void suona();

  const chiamata::StatoDellaMaglia& stato() const { return stato_; }
  const std::optional<chiamata::VistaDellaMaglia>& vista() const { return vista_; }
  const std::vector<std::string>& tracce() const { return tracce_; }
  bool ha_traccia_che_inizia(std::string_view testo) const;
  // Each pair's member, and whether this device made the pair's offer.
  std::map<std::string, bool> chi_offre() const;
  std::optional<std::uint64_t> prossima_sveglia() const;

 private:
  struct Finestra {
    bool locale = false;
    bool remota = false;
  };

  void carry_out(const chiamata::EffettoDellaMaglia& effetto);
  void play_window(const chiamata::EffettoDellaChiamata& effetto);
  void connect_when_described(std::uint64_t conn);

  Guidato& guidato_;
  OrologioVirtuale& orologio_;
  std::string group_id_;
  std::string mio_indirizzo_;
  chiamata::StatoDellaMaglia stato_;
  std::deque<chiamata::EventoDellaMaglia> da_fare_;
  std::map<std::uint64_t, std::uint64_t> sveglie_;  // id, when
  std::map<std::uint64_t, Finestra> finestre_;
  std::optional<chiamata::VistaDellaMaglia> vista_;
  std::vector<std::string> tracce_;
  std::size_t righe_lette_ = 0;
};

}  // namespace qv::e2e
