// Both ends of one call, each a reducer stepped as its cell steps it, their signals carried between
// them in the order a case chooses: the callee's answer, its receipt and "accettata", a hang-up and
// a give-up on either side. Each end files its record of the call as the program does, in its own
// store and, as the counterpart's message, in the other's; then each window's end text and each call
// log are read. Where both ends can know the same they say the same, and a call answered at one end
// is never missed there, nor unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "chiamate/ambiente.hpp"
#include "qv/chiamata/riduttore/passo.hpp"
#include "qv/chiamata/vista/call_view.hpp"
#include "qv/client/registro_chiamate.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::desktop::test {
namespace {

using namespace chiamata;

const std::string kIndirizzoAnna = "realm:PUBLIC/aci:11111111-1111-4111-8111-111111111111";
const std::string kIndirizzoBruno = "realm:PUBLIC/aci:22222222-2222-4222-8222-222222222222";
const std::string kChiamataDiProva = "00000000-0000-4000-8000-0000000000c1";

std::string descrizione_di_prova(char impronta) {
  std::string coppie;
  for (int i = 0; i < 32; ++i) coppie += fmt::format("{}{}{}", i ? ":" : "", impronta, impronta);
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n"
         "a=mid:0\r\na=ice-ufrag:uf" + std::string(1, impronta) + "\r\na=ice-pwd:pwdpwdpwdpwdpwdpwdpwdpwd\r\n"
         "a=fingerprint:sha-256 " + coppie + "\r\n";
}

// What the call window's page shows of a call's end, from the words of its view.
std::string testo_della_fine(const CallView& v) {
  static const std::map<std::string, std::string> kFini = {
      {"da-qui", "Chiamata terminata."},
      {"da-laggiu", "L'altra persona ha riattaccato."},
      {"senza-risposta", "Nessuna risposta."},
      {"guasto", "La chiamata si è interrotta."},
  };
  if (v.ultima_mai_connessa) return "La chiamata non si è connessa.";
  if (!v.ultima_fine) return "(nessuna fine)";
  auto fine = kFini.find(*v.ultima_fine);
  return fine == kFini.end() ? *v.ultima_fine : fine->second;
}

// One end: its reducer's state, the window's answers to what the reducer asks of it, the signals
// it sent that have not reached the other end yet, and the records of the call it filed.
struct Capo {
  std::string indirizzo;
  std::string dispositivo;
  StatoDellaChiamata stato;
  std::deque<evento::SegnaleDelPari> in_viaggio;
  std::optional<std::uint64_t> ricevuta_attesa;
  std::vector<protocol::FineChiamata> registrati;

  Capo(std::string indirizzo_, std::string dispositivo_)
      : indirizzo(std::move(indirizzo_)), dispositivo(std::move(dispositivo_)) {
    stato.server_ice = ServerIceNoti{2, 4'000'000'000};
  }

  bool libera() const { return stato.fase == Fase::Libera; }
  std::uint64_t conn() const { return stato.conn.value_or(0); }

  void fai(EventoDellaChiamata evento, std::uint64_t ora) {
    std::deque<EventoDellaChiamata> da_fare{std::move(evento)};
    while (!da_fare.empty()) {
      const auto dati = stato.dati;
      const bool ho_chiamato = stato.ho_chiamato;
      std::vector<EffettoDellaChiamata> effetti;
      passo_sul_posto(stato, std::move(da_fare.front()), ora, effetti);
      da_fare.pop_front();
      for (auto& e : effetti) porta(std::move(e), dati, ho_chiamato, da_fare);
    }
  }

 private:
  void parti(const effetto::Segnale& s) {
    // Each end has one device: what goes to the others' devices reaches none.
    if (s.destinatario == Destinatario::TranneUno) return;
    in_viaggio.push_back({indirizzo, s.call_id, s.tipo, s.payload, dispositivo, "chiave", true, false});
  }
  void porta(EffettoDellaChiamata effetto, const DatiDellaChiamata& dati, bool ho_chiamato,
             std::deque<EventoDellaChiamata>& da_fare) {
    if (const auto* s = std::get_if<effetto::Segnale>(&effetto)) return parti(*s);
    if (const auto* s = std::get_if<effetto::SegnaleConRicevuta>(&effetto)) {
      ricevuta_attesa = s->ricevuta;
      return parti(s->segnale);
    }
    if (const auto* r = std::get_if<effetto::EsitoDellaChiamata>(&effetto)) return registra(dati, ho_chiamato, r->esito, r->secondi);
    if (std::holds_alternative<effetto::EsitoFallito>(effetto)) return registra(dati, ho_chiamato, EsitoChiamata::Fallita, 0);
    if (const auto* o = std::get_if<effetto::Offri>(&effetto))
      return da_fare.push_back(evento::OffertaPronta{descrizione_di_prova('A'), o->conn, o->op});
    if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&effetto))
      return da_fare.push_back(evento::OffertaApplicata{o->conn, o->op, true});
    if (const auto* o = std::get_if<effetto::RispondiAllOfferta>(&effetto))
      return da_fare.push_back(evento::RispostaPronta{descrizione_di_prova('B'), o->conn, o->op});
    if (const auto* o = std::get_if<effetto::ApplicaRisposta>(&effetto))
      return da_fare.push_back(evento::RispostaApplicata{o->conn, true});
  }
  void registra(const DatiDellaChiamata& dati, bool ho_chiamato, EsitoChiamata esito, std::uint32_t secondi) {
    if (auto fine = chiamate::call_record_of(dati, ho_chiamato, esito, secondi)) registrati.push_back(std::move(*fine));
  }
};

enum class Mossa {
  BrunoRisponde,         // answers; his window makes the answer, which leaves with a receipt
  RicevutaABruno,        // the service took his answer: he sends "accettata"
  AdAnna,                // the next of Bruno's signals reaches Anna
  ABruno,                // the next of Anna's signals reaches Bruno
  AnnaRiattacca,
  BrunoRiattacca,
  BrunoRifiuta,
  AnnaSiArrende,         // her connection fails before it ever connected
  BrunoSiArrende,
  EntrambiConnessi,      // ICE connects at both ends
  DieciSecondi,
};

std::string_view nome_della_mossa(Mossa m) {
  switch (m) {
    case Mossa::BrunoRisponde: return "B risponde";
    case Mossa::RicevutaABruno: return "ricevuta a B";
    case Mossa::AdAnna: return "→A";
    case Mossa::ABruno: return "→B";
    case Mossa::AnnaRiattacca: return "A riattacca";
    case Mossa::BrunoRiattacca: return "B riattacca";
    case Mossa::BrunoRifiuta: return "B rifiuta";
    case Mossa::AnnaSiArrende: return "A si arrende";
    case Mossa::BrunoSiArrende: return "B si arrende";
    case Mossa::EntrambiConnessi: return "connessi";
    case Mossa::DieciSecondi: return "10 s";
  }
  return "?";
}

// The call log's newest entry, as the panel words it, and the unseen count beside it.
struct Registro {
  std::string voce;
  std::uint64_t non_viste = 0;
  bool operator==(const Registro&) const = default;
};

struct Esito {
  std::string fine_anna;
  std::string fine_bruno;
  Registro registro_anna;
  Registro registro_bruno;
  bool operator==(const Esito&) const = default;
  friend void PrintTo(const Esito& e, std::ostream* os) {
    *os << fmt::format("Anna «{}» {} ({} non viste), Bruno «{}» {} ({} non viste)", e.fine_anna, e.registro_anna.voce,
                       e.registro_anna.non_viste, e.fine_bruno, e.registro_bruno.voce, e.registro_bruno.non_viste);
  }
};

std::string voce_del_registro(const store::CallRegisterRow& riga) {
  auto voce = fmt::format("{} · {}", riga.call.ho_chiamato_io ? "fatta" : "ricevuta", client::call_outcome_text(riga.call.esito));
  if (riga.call.durata_s) voce += fmt::format(" · {} s", *riga.call.durata_s);
  return voce;
}

// Each end's own records stored as it filed them, the other's as its messages, in either order.
std::pair<Registro, Registro> registri(const Capo& anna, const Capo& bruno, bool i_propri_prima) {
  auto apri = [] {
    Key32 chiave;
    chiave.fill(7);
    auto store = store::store_open_in_memory(SecretKey32(chiave));
    if (!store) throw std::runtime_error(store.error().text());
    return std::move(*store);
  };
  auto metti = [](store::Store& store, const std::string& altro, bool uscente, const protocol::FineChiamata& fine,
                  std::uint64_t at_ms) {
    store::NewMessage m;
    m.peer = *protocol::parse_address(altro);
    m.outgoing = uscente;
    m.at_ms = at_ms;
    m.state = std::string(uscente ? store::kInviato : store::kRicevuto);
    m.uid = fmt::format("{}-{}", uscente ? "mia" : "sua", at_ms);
    protocol::MessageBody::Text testo;
    testo.chiamata = fine;
    m.speciale = protocol::MessageBody{testo};
    if (!store::store_message(store, m, {}, at_ms)) throw std::runtime_error("riga non scritta");
  };
  auto leggi = [](store::Store& store, const std::string& altro) {
    auto pagina = store::call_register_page(store, {altro}, 10, std::nullopt);
    auto non_viste = store::call_register_unseen_count(store, {altro});
    if (!pagina || !non_viste) throw std::runtime_error("registro illeggibile");
    Registro r;
    for (const auto& riga : *pagina) r.voce += (r.voce.empty() ? "" : " + ") + voce_del_registro(riga);
    if (r.voce.empty()) r.voce = "(vuoto)";
    r.non_viste = *non_viste;
    return r;
  };
  auto store_anna = apri();
  auto store_bruno = apri();
  std::uint64_t at = 1'700'000'000'000;
  auto propri = [&] {
    for (const auto& f : anna.registrati) metti(store_anna, kIndirizzoBruno, true, f, ++at);
    for (const auto& f : bruno.registrati) metti(store_bruno, kIndirizzoAnna, true, f, ++at);
  };
  auto altrui = [&] {
    for (const auto& f : bruno.registrati) metti(store_anna, kIndirizzoBruno, false, f, ++at);
    for (const auto& f : anna.registrati) metti(store_bruno, kIndirizzoAnna, false, f, ++at);
  };
  if (i_propri_prima) {
    propri();
    altrui();
  } else {
    altrui();
    propri();
  }
  return {leggi(store_anna, kIndirizzoBruno), leggi(store_bruno, kIndirizzoAnna)};
}

// Anna calls Bruno and his call rings; then the moves, in their order; then whatever is still on
// its way arrives, and both ends are free.
Esito gioca(const std::vector<Mossa>& mosse) {
  Capo anna(kIndirizzoAnna, "A1");
  Capo bruno(kIndirizzoBruno, "B1");
  std::uint64_t ora = 1'700'000'000'000;
  auto consegna = [&](Capo& da, Capo& a) {
    if (da.in_viaggio.empty()) return;
    auto segnale = std::move(da.in_viaggio.front());
    da.in_viaggio.pop_front();
    a.fai(std::move(segnale), ora += 100);
  };
  anna.fai(evento::Chiama{kChiamataDiProva, kIndirizzoBruno, "chiave", true, false, false}, ora);
  consegna(anna, bruno);
  EXPECT_EQ(bruno.stato.fase, Fase::InArrivo);
  for (auto mossa : mosse) {
    ora += 100;
    switch (mossa) {
      case Mossa::BrunoRisponde: bruno.fai(evento::Rispondi{false}, ora); break;
      case Mossa::RicevutaABruno:
        if (bruno.ricevuta_attesa) bruno.fai(evento::RicevutaDelSegnale{*std::exchange(bruno.ricevuta_attesa, {}), true}, ora);
        break;
      case Mossa::AdAnna: consegna(bruno, anna); break;
      case Mossa::ABruno: consegna(anna, bruno); break;
      case Mossa::AnnaRiattacca: anna.fai(evento::Riattacca{}, ora); break;
      case Mossa::BrunoRiattacca: bruno.fai(evento::Riattacca{}, ora); break;
      case Mossa::BrunoRifiuta: bruno.fai(evento::RifiutaChiamata{}, ora); break;
      case Mossa::AnnaSiArrende: anna.fai(evento::StatoIce{anna.conn(), StatoIceDellaFinestra::Fallita}, ora); break;
      case Mossa::BrunoSiArrende: bruno.fai(evento::StatoIce{bruno.conn(), StatoIceDellaFinestra::Fallita}, ora); break;
      case Mossa::EntrambiConnessi:
        anna.fai(evento::StatoIce{anna.conn(), StatoIceDellaFinestra::Connessa}, ora);
        bruno.fai(evento::StatoIce{bruno.conn(), StatoIceDellaFinestra::Connessa}, ora);
        break;
      case Mossa::DieciSecondi: ora += 10'000; break;
    }
  }
  // The signals still on their way arrive, then Bruno's receipt if it has not come.
  auto arrivano = [&] {
    while (!anna.in_viaggio.empty() || !bruno.in_viaggio.empty()) {
      consegna(anna, bruno);
      consegna(bruno, anna);
    }
  };
  arrivano();
  if (bruno.ricevuta_attesa) bruno.fai(evento::RicevutaDelSegnale{*std::exchange(bruno.ricevuta_attesa, {}), true}, ora += 100);
  arrivano();
  EXPECT_TRUE(anna.libera() && bruno.libera());
  EXPECT_LE(anna.registrati.size(), 1u);
  EXPECT_LE(bruno.registrati.size(), 1u);
  Esito esito;
  esito.fine_anna = testo_della_fine(vista_per_la_finestra(vista(anna.stato)));
  esito.fine_bruno = testo_della_fine(vista_per_la_finestra(vista(bruno.stato)));
  std::tie(esito.registro_anna, esito.registro_bruno) = registri(anna, bruno, true);
  // The order the records come in changes nothing.
  EXPECT_EQ(registri(anna, bruno, false), std::pair(esito.registro_anna, esito.registro_bruno));
  return esito;
}

std::string come_si_gioca(const std::vector<Mossa>& mosse) {
  std::string testo;
  for (auto m : mosse) testo += (testo.empty() ? "" : ", ") + std::string(nome_della_mossa(m));
  return testo;
}

void stampa(const std::vector<Mossa>& mosse, const Esito& e) {
  std::cout << fmt::format("{}\n  Anna: «{}» registro {}{}\n  Bruno: «{}» registro {}{}\n", come_si_gioca(mosse), e.fine_anna,
                           e.registro_anna.voce, e.registro_anna.non_viste ? " (non vista)" : "", e.fine_bruno,
                           e.registro_bruno.voce, e.registro_bruno.non_viste ? " (non vista)" : "");
}

using enum Mossa;
const std::string kTerminata = "Chiamata terminata.";
const std::string kRiattaccato = "L'altra persona ha riattaccato.";
const std::string kNonConnessa = "La chiamata non si è connessa.";

struct CasoDiOrdine {
  std::string nome;
  std::vector<Mossa> mosse;
  Esito atteso;
};

TEST(OrdiniDellaChiamata, BothEndsAndBothCallLogsSayWhatHappenedInEveryOrder) {
  const Registro fatta_non_riuscita{"fatta · non_riuscita", 0};
  const Registro ricevuta_non_riuscita{"ricevuta · non_riuscita", 0};
  const std::vector<CasoDiOrdine> casi = {
      {"Bruno risponde, Anna ha risposta e accettata, riattacca prima della connessione",
       {BrunoRisponde, RicevutaABruno, AdAnna, AdAnna, AnnaRiattacca},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Bruno si arrende prima della ricevuta della sua risposta",
       {BrunoRisponde, BrunoSiArrende, RicevutaABruno},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Bruno si arrende prima della ricevuta, Anna ha già la risposta",
       {BrunoRisponde, AdAnna, BrunoSiArrende},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Bruno si arrende dopo l'accettata, che Anna non ha ancora",
       {BrunoRisponde, RicevutaABruno, BrunoSiArrende},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Bruno riattacca appena risposto", {BrunoRisponde, BrunoRiattacca},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna si arrende dopo l'accettata", {BrunoRisponde, RicevutaABruno, AdAnna, AdAnna, AnnaSiArrende},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna si arrende mentre Bruno risponde", {BrunoRisponde, AnnaSiArrende, RicevutaABruno},
       {kNonConnessa, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna riattacca mentre Bruno risponde, prima della ricevuta", {BrunoRisponde, AnnaRiattacca, ABruno},
       {kTerminata, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna riattacca mentre Bruno risponde, dopo l'accettata", {BrunoRisponde, RicevutaABruno, AnnaRiattacca},
       {kTerminata, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna riattacca prima che Bruno risponda, lui risponde prima di saperlo", {AnnaRiattacca, BrunoRisponde},
       {kTerminata, kNonConnessa, fatta_non_riuscita, ricevuta_non_riuscita}},
      {"Anna riattacca mentre squilla", {AnnaRiattacca, ABruno},
       {kTerminata, kRiattaccato, {"fatta · senza_risposta", 0}, {"ricevuta · persa", 1}}},
      {"Bruno rifiuta", {BrunoRifiuta},
       {kRiattaccato, kTerminata, {"fatta · senza_risposta", 0}, {"ricevuta · persa", 1}}},
      {"parlata 10 s, Anna riattacca",
       {BrunoRisponde, RicevutaABruno, AdAnna, AdAnna, EntrambiConnessi, DieciSecondi, AnnaRiattacca},
       {kTerminata, kRiattaccato, {"fatta · parlata · 10 s", 0}, {"ricevuta · parlata · 10 s", 0}}},
      {"connessi prima dell'accettata, Anna riattacca senza saperla",
       {BrunoRisponde, AdAnna, EntrambiConnessi, DieciSecondi, AnnaRiattacca},
       {kTerminata, kRiattaccato, {"fatta · parlata · 10 s", 0}, {"ricevuta · parlata · 10 s", 0}}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto esito = gioca(caso.mosse);
    stampa(caso.mosse, esito);
    EXPECT_EQ(esito, caso.atteso);
  }
}

// Anna hangs up as Bruno answers: her hang-up at each point of his answer's way (the answer, its
// arrival, its receipt and his "accettata", its arrival), and her end's arrival at each point after
// both his answer and her hang-up. Bruno answered in every one: his log never holds the call missed nor unseen, and both logs
// file it alike.
TEST(OrdiniDellaChiamata, AnnaHangingUpAsBrunoAnswersNeverLeavesHimAMissedCall) {
  const std::vector<Mossa> sua = {BrunoRisponde, AdAnna, RicevutaABruno, AdAnna};
  int ordini = 0;
  for (std::size_t riattacca = 0; riattacca <= sua.size(); ++riattacca) {
    for (std::size_t arriva = std::max<std::size_t>(riattacca, 1); arriva <= sua.size(); ++arriva) {
      std::vector<Mossa> mosse(sua.begin(), sua.begin() + static_cast<std::ptrdiff_t>(riattacca));
      mosse.push_back(AnnaRiattacca);
      for (std::size_t i = riattacca; i <= sua.size(); ++i) {
        if (i == arriva) mosse.push_back(ABruno);
        if (i < sua.size()) mosse.push_back(sua[i]);
      }
      SCOPED_TRACE(come_si_gioca(mosse));
      const auto esito = gioca(mosse);
      stampa(mosse, esito);
      ++ordini;
      EXPECT_EQ(esito.registro_bruno.voce.find("persa"), std::string::npos);
      EXPECT_EQ(esito.registro_bruno.non_viste, 0u);
      EXPECT_EQ(esito.registro_anna.voce, "fatta · non_riuscita");
      EXPECT_EQ(esito.registro_bruno.voce, "ricevuta · non_riuscita");
      // She hung up on a call she knew answered only once his "accettata" had reached her.
      EXPECT_EQ(esito.fine_anna, riattacca == sua.size() ? kNonConnessa : kTerminata);
      EXPECT_EQ(esito.fine_bruno, kNonConnessa);
    }
  }
  EXPECT_EQ(ordini, 14);
}

}  // namespace
}  // namespace qv::desktop::test
