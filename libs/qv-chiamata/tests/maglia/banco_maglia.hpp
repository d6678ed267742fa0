#pragma once
// A group call on this device for the tables: it steps the mesh, keeps the time, answers
// the host's requests when told to, and writes each effect as one short word line.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/chiamata/maglia/passo.hpp"

namespace qv::chiamata::prova {

inline const std::string kGruppo = "gruppo-1";
inline const std::string kChiamata = "chiamata-1";
inline const std::string kIo = "anna";
inline const std::string kBruno = "bruno";
inline const std::string kCarla = "carla";

// Anna, Bruno and Carla, each with their devices: A1 and A2, B1, C1.
RispostaDiAutorizzazione rosa_di_prova();
// An offer whose "o=" line carries the session id.
std::string offerta_con_o(std::string_view sessione, std::string_view ufrag = "uf1");

std::string descrivi(const EffettoDellaMaglia& effetto);
std::vector<std::string> descrivi(const std::vector<EffettoDellaMaglia>& effetti);

class BancoMaglia {
 public:
  std::vector<std::string> fai(EventoDellaMaglia evento, std::uint64_t dopo_ms = 0);
  // Fires the first armed timer of that kind, after its own duration.
  std::vector<std::string> scade(TipoDiSvegliaDellaMaglia tipo);
  std::uint64_t durata_di(TipoDiSvegliaDellaMaglia tipo) const;
  // Answers every pending authorisation with this roster (or with none).
  std::vector<std::string> concedi(std::optional<RispostaDiAutorizzazione> risposta = rosa_di_prova());

  const StatoDellaMaglia& stato() const { return stato_; }
  StatoDellaMaglia& stato() { return stato_; }
  const std::vector<EffettoDellaMaglia>& effetti() const { return effetti_; }
  std::vector<std::string> effetti_descritti() const { return descrivi(effetti_); }
  std::uint64_t ora() const { return ora_; }
  VistaDellaMaglia vista() const { return vista_della_maglia(stato_); }

  void con_server_freschi();
  // Anna opens the call and is authorised.
  void apri(bool video = false);
  // Bruno's start notice rings here.
  void squilla(bool video = false);
  // Rung by Bruno, answered and authorised.
  void entra();
  evento_maglia::AvvisoDelGruppo avviso(const std::string& da, TipoDiAvviso tipo) const;
  // In the open call, a member joins: its pair offers and its connection is built.
  void entra_il_membro(const std::string& nome);
  // ... and the offer goes out, the answer comes back and ICE connects.
  void membro_connesso(const std::string& nome);
  evento_maglia::SegnaleDelMembro dal_membro(const std::string& nome, SegnaleChiamata tipo, std::string payload,
                                             std::string dispositivo = "") const;

  const CoppiaDellaMaglia& coppia(const std::string& nome) const;
  std::uint64_t conn(const std::string& nome) const;
  // The op of the last effect that asked the window for an offer, an answer or a screen.
  std::uint64_t ultimo_op() const { return ultimo_op_; }

 private:
  StatoDellaMaglia stato_;
  std::vector<EffettoDellaMaglia> effetti_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> durate_;
  std::uint64_t ora_ = 1'700'000'000'000;
  std::uint64_t ultimo_op_ = 0;
};

}  // namespace qv::chiamata::prova
