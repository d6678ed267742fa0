#pragma once
// ICE connectivity checks (RFC 8445) for one component over one local socket: the pairs,
// their checks on the caller's clock, the answers to the peer's checks, nomination in both
// roles, role conflicts and consent to keep sending (RFC 7675).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/canale/connessione.hpp"
#include "qv/canale/sdp.hpp"
#include "qv/canale/stun.hpp"

namespace qv::canale {

enum class StatoIce : std::uint8_t { in_attesa, in_verifica, connesso, fallito };

class AgenteIce {
 public:
  AgenteIce(std::string ufrag, std::string pwd, std::uint64_t spareggio);

  void set_controlling(bool controlling) { controlling_ = controlling; }
  bool controlling() const { return controlling_; }
  void set_remote(std::string ufrag, std::string pwd, Istante now);
  void add_local(const Candidato& candidato, Istante now);
  void add_remote(const Candidato& candidato, Istante now);

  // A STUN message from `from`; what is not ours or not authentic is dropped.
  void receive(const MessaggioStun& messaggio, const Indirizzo& from, Istante now);
  void handle_timeout(Istante now);
  std::optional<Istante> next_timeout() const;

  // Whether media (DTLS) from this address may be taken: a pair with it has been checked in
  // either direction.
  bool is_validated_remote(const Indirizzo& from) const;
  std::optional<CoppiaScelta> selected() const;
  StatoIce state() const { return stato_; }
  std::vector<Datagramma> take_datagrams() { return std::exchange(uscita_, {}); }

  const std::string& ufrag() const { return ufrag_; }
  const std::string& pwd() const { return pwd_; }

 private:
  enum class StatoCoppia : std::uint8_t { attesa, in_corso, riuscita, fallita };
  struct Coppia {
    Candidato locale;  // its base: the host candidate the socket is bound to
    Candidato remoto;
    StatoCoppia stato = StatoCoppia::attesa;
    unsigned tentativi = 0;
    Istante prossimo{0};
    TransazioneStun transazione{};
    bool nominata = false;      // the controlling side asked for it (as seen by the controlled)
    bool convalidata = false;   // the peer's authenticated check arrived on it
    std::uint64_t priorita = 0;
  };

  void pair_with(const Candidato& remoto, Istante now);
  std::uint64_t pair_priority(const Candidato& locale, const Candidato& remoto) const;
  void recompute_priorities();
  void send_check(Coppia& coppia, Istante now);
  void answer_request(const MessaggioStun& richiesta, const Indirizzo& from, Istante now);
  void take_response(const MessaggioStun& risposta, const Indirizzo& from, Istante now);
  void select(Coppia& coppia, Istante now);
  void check_failure(Istante now);
  Coppia* pair_of(const Indirizzo& remoto);

  std::string ufrag_;
  std::string pwd_;
  std::string ufrag_remoto_;
  std::string pwd_remoto_;
  std::uint64_t spareggio_;
  bool controlling_ = false;
  StatoIce stato_ = StatoIce::in_attesa;
  std::vector<Candidato> locali_;
  std::vector<Candidato> remoti_;
  std::vector<Coppia> coppie_;
  std::optional<std::size_t> scelta_;
  Istante ultimo_invio_{-1000000};
  Istante inizio_{0};
  // Consent on the selected pair: the next check and the last answer.
  Istante prossimo_consenso_{0};
  Istante ultimo_consenso_{0};
  std::optional<TransazioneStun> transazione_consenso_;
  std::vector<Datagramma> uscita_;
};

}  // namespace qv::canale
