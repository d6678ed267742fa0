#pragma once
// A call cell for the tables: it steps the reducer, keeps the time, and writes each effect
// as one short word line so that a case lists what the host would carry out, in order.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::chiamata::prova {

inline constexpr std::uint64_t kInizio = 1'700'000'000'000;
inline const std::string kPari = "pari@esempio";
inline const std::string kChiave = "chiave-di-invio";
inline const std::string kCallId = "00000000-0000-4000-8000-000000000001";

// An offer with a fingerprint, as a peer's window makes it.
std::string offerta_di_prova(bool video = false, char impronta = 'A', std::string_view ufrag = "uf1");

std::string descrivi(const EffettoDellaChiamata& effetto);
std::vector<std::string> descrivi(const std::vector<EffettoDellaChiamata>& effetti);

class Banco {
 public:
  Banco();
  // Steps with the time moved forward by `dopo_ms`; returns the step's effects as words.
  std::vector<std::string> fai(EventoDellaChiamata evento, std::uint64_t dopo_ms = 0);
  // Fires the armed timer of that kind (the first one), after its own duration.
  std::vector<std::string> scade(TipoDiSveglia tipo);
  std::uint64_t durata_di(TipoDiSveglia tipo) const;

  const StatoDellaChiamata& stato() const { return stato_; }
  StatoDellaChiamata& stato() { return stato_; }
  // The last step's effects, and every step's since the cell was made.
  const std::vector<EffettoDellaChiamata>& effetti() const { return effetti_; }
  const std::vector<EffettoDellaChiamata>& tutti_gli_effetti() const { return tutti_; }
  std::uint64_t ora() const { return ora_; }
  VistaDellaChiamata vista_attuale() const { return vista(stato_); }

  // The roads into an active call.
  void con_server_freschi();
  // An outgoing call to kPari; the connection is built and its offer asked for.
  void chiama(bool video = false);
  // An outgoing call that the peer's device "D1" accepted, with ICE connected.
  void chiamata_connessa();
  // An incoming call from kPari's device "D1".
  void squilla(bool video = false);
  // An incoming call answered here, its answer delivered and ICE connected.
  void risposta_connessa();

  evento::SegnaleDelPari dal_pari(SegnaleChiamata tipo, std::string payload, std::string dispositivo = "D1") const;
  std::uint64_t conn() const { return stato_.conn.value_or(0); }
  // The op of the last effect that asked the window for an offer or an answer.
  std::uint64_t ultimo_op() const { return ultimo_op_; }

 private:
  StatoDellaChiamata stato_;
  std::vector<EffettoDellaChiamata> effetti_;
  std::vector<EffettoDellaChiamata> tutti_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> durate_;  // timer id, ms
  std::uint64_t ora_ = kInizio;
  std::uint64_t ultimo_op_ = 0;
};

}  // namespace qv::chiamata::prova
