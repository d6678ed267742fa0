#pragma once
// What a test can make the service do wrong: slow or dropped connections, chosen refusals,
// a refused websocket, a wrong proof, an expired name list, auditors that stop signing.
// Every control is safe to set from any thread while the service runs.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/servizio/richiesta.hpp"

namespace qv::servizio {

// How a websocket can fail with no close message: a reset, which the other side reads as a
// socket error, or the bare end of its stream.
enum class RotturaWs : std::uint8_t { Errore, Fine };

struct StatoImposto {
  // The requests whose path begins with this text; empty for every request.
  std::string prefisso;
  unsigned stato = 503;
  std::string codice;
  std::string testo;
  unsigned volte = 1;
};

// The maker's update site: the manifest at /windows/aggiornamento.json and the installer's
// bytes at its path.
struct SitoDegliAggiornamenti {
  std::string manifesto;
  std::string percorso;
  std::string installatore;
};

class Controlli {
 public:
  // The next `richieste` requests wait this long before they are read.
  void ritarda(std::chrono::milliseconds attesa, unsigned richieste);
  // The next `frame` frames that websockets read wait this long before they are handled, and
  // the frames behind them with them.
  void ritarda_ws(std::chrono::milliseconds attesa, unsigned frame);
  // The next `richieste` requests lose their connection without an answer.
  void chiudi(unsigned richieste);
  void imponi(StatoImposto stato);
  // From now on this share of the requests, in percent, is refused with 503 as by a busy
  // service, drawn at random for each request; 0 stops it.
  void rifiuta_a_caso(unsigned percento);
  // The next `volte` websockets get the error frame "non_attivo" in place of a challenge.
  void rifiuta_ws(unsigned volte);
  void prova_sbagliata(bool attiva);
  void elenco_scaduto(bool attivo);
  // Each key-bundle reply passes through the change before it is sent; none for none.
  void ritocca_chiavi(std::function<void(protocol::KeyBundleResponse&)> ritocco);
  // While frozen the auditors sign no new head: entries appended meanwhile stay unattested.
  void congela_auditori(bool attivo);
  // Called with each request before it is handled (false) and after (true); none for none.
  void spia(std::function<void(const Richiesta&, bool gestita)> spia);
  // The next websocket that signs in is closed with this reason once its backlog is out.
  void chiudi_ws_dopo_il_backlog(std::string motivo);
  // The next websocket that signs in fails this way once its backlog is out.
  void rompi_ws_dopo_il_backlog(RotturaWs modo);
  // While set, pings get no pong: the service looks dead to the heartbeat.
  void muto(bool attivo);
  // While set, device lists go out with a signature the account key never made.
  void elenco_falsificato(bool attivo);
  // While set, a link pickup is answered as an array of its one member.
  void ritiro_in_array(bool attivo);
  // While set, a published device list is kept without its capability signature, as a service
  // that does not keep capabilities.
  void capacita_perse(bool attivo);
  // The next message delivered is followed by a forged copy: the same frame under a new id, its
  // content sealed to a key that is not the recipient's (sealed sends) or its ciphertext altered.
  void falsa_la_prossima();
  // Each upload piece that would carry a blob past or up to one of these counts stores the
  // bytes up to it and fails with 503, as a piece whose answer is lost; each point is used once.
  void taglia_caricamenti(std::vector<std::uint64_t> punti);
  // The next `richieste` requests whose path begins with `prefisso` are handled, then lose their
  // connection before the answer goes out, as an answer lost on the way.
  void perdi_risposte(std::string prefisso, unsigned richieste);
  // From now on each request whose path begins with `prefisso` gets no answer: the service
  // holds it until its client lets go of the connection. Empty for none.
  void trattieni(std::string prefisso);
  // From now on each request whose path ends with `suffisso` is handled, and its answer held
  // until its client lets go, as a client killed before its answer came. Empty for none.
  void trattieni_risposte(std::string suffisso);
  // The requests, or answers, held so far, and of them those whose client has let go since.
  unsigned trattenute() const;
  unsigned lasciate() const;
  // The answer of the group comparisons ("commit" or "token"), whatever is registered; none for
  // the registered one.
  void scegli_esito(const std::string& confronto, std::optional<std::string> esito);
  // From now on the update site serves this; until then it has nothing.
  void sito_degli_aggiornamenti(SitoDegliAggiornamenti sito);
  // The lifetime of the TURN credentials handed out from now on; a day when none.
  void durata_ice(std::optional<std::uint64_t> secondi);
  // While set, the TURN credentials handed out are made under a secret the server does not hold.
  void credenziale_ice_guasta(bool attiva);
  void azzera();
  // Every request handled, as "METHOD path?query", in order.
  std::vector<std::string> viste() const;
  void annota(const Richiesta& r);

  // Each taken once per request by the server.
  std::optional<std::chrono::milliseconds> prendi_ritardo();
  std::optional<std::chrono::milliseconds> prendi_ritardo_ws();
  bool prendi_chiusura();
  bool prendi_risposta_persa(std::string_view percorso);
  // Counts the request held when it is to be.
  bool prendi_trattenuta(std::string_view percorso);
  bool prendi_risposta_trattenuta(std::string_view percorso);
  void lasciata();
  std::optional<std::string> esito_del_confronto(std::string_view confronto) const;
  std::optional<Risposta> prendi_stato(std::string_view percorso);
  bool prendi_rifiuto_ws();
  std::optional<std::string> prendi_chiusura_ws();
  std::optional<RotturaWs> prendi_rottura_ws();
  bool muto() const;
  bool elenco_falsificato() const;
  bool ritiro_in_array() const;
  bool capacita_perse() const;
  // Taken by the one delivery that it forges.
  bool prendi_falsa() const;
  bool prova_sbagliata() const;
  bool ha_tagli() const;
  // The lowest cut point above the first count and up to the second, taken out of the list.
  std::optional<std::uint64_t> prendi_taglio(std::uint64_t da, std::uint64_t a) const;
  bool elenco_scaduto() const;
  std::optional<SitoDegliAggiornamenti> sito_degli_aggiornamenti() const;
  bool auditori_congelati() const;
  std::optional<std::uint64_t> durata_ice() const;
  bool credenziale_ice_guasta() const;
  void ritocca(protocol::KeyBundleResponse& risposta) const;
  void osserva(const Richiesta& r, bool gestita) const;

 private:
  mutable std::mutex m_;
  std::chrono::milliseconds attesa_{0};
  unsigned da_ritardare_ = 0;
  std::chrono::milliseconds attesa_ws_{0};
  unsigned ws_da_ritardare_ = 0;
  unsigned da_chiudere_ = 0;
  std::string risposte_perse_prefisso_;
  unsigned risposte_da_perdere_ = 0;
  std::string trattenute_prefisso_;
  std::string risposte_trattenute_suffisso_;
  unsigned trattenute_ = 0;
  unsigned lasciate_ = 0;
  std::optional<std::string> esito_commit_;
  std::optional<std::string> esito_token_;
  std::vector<StatoImposto> imposti_;
  unsigned percento_rifiutato_ = 0;
  unsigned ws_da_rifiutare_ = 0;
  std::optional<std::string> chiusura_ws_;
  std::optional<RotturaWs> rottura_ws_;
  bool muto_ = false;
  bool elenco_falsificato_ = false;
  bool ritiro_in_array_ = false;
  bool capacita_perse_ = false;
  bool prova_sbagliata_ = false;
  bool elenco_scaduto_ = false;
  bool auditori_congelati_ = false;
  std::optional<std::uint64_t> durata_ice_;
  bool credenziale_ice_guasta_ = false;
  std::function<void(protocol::KeyBundleResponse&)> ritocco_;
  std::optional<SitoDegliAggiornamenti> sito_;
  std::vector<std::string> viste_;
  std::function<void(const Richiesta&, bool)> spia_;
  // Taken by the routing, which sees the controls as const.
  mutable std::vector<std::uint64_t> tagli_;
  mutable bool da_falsare_ = false;
};

}  // namespace qv::servizio
