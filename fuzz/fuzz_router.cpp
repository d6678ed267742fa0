// The call router over both call cells, driven on one thread by drawn inputs: the engine's call
// events (a peer's signals, a group's announcements and signals, copies from this account's
// other devices), the user's actions, the call window's reports and its ICE policy, and the late
// answers the cells asked their hosts for, each given when the input says or never. The cells'
// timers wait on a clock that the input moves. No input may fail; a batch the cells hand the
// window is never empty; while no connection was let go direct, nothing sent to a peer or a
// member names an address of this PC; and once an input through the router leaves no call, no
// connection in the table may go direct.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chiamate/chiamata_di_gruppo.hpp"
#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "chiamate/segnale_della_finestra.hpp"
#include "estrazione_chiamata.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"
#include "qv/regole/ice/ice.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;
namespace ev = chiamata::evento;
namespace em = chiamata::evento_maglia;
using fuzz::Estrazione;
using protocol::SegnaleChiamata;

// "bruno" and "carla" are contacts; "ada" has no conversation here. This account is "io".
constexpr std::array<std::string_view, 3> kPersone = {"bruno", "carla", "ada"};
constexpr std::array<std::string_view, 2> kChiamate = {"c1", "c2"};
constexpr std::array<std::string_view, 3> kDispositivi = {"D1", "D2", "D3"};
constexpr std::array<std::string_view, 2> kGruppi = {"g1", "g2"};
// The labels members go by in "g1", this account's among them; "x" is no one's.
constexpr std::array<std::string_view, 5> kEtichette = {"bruno", "carla-1", "carla-2", "io", "x"};
constexpr std::array<std::string_view, 4> kPassiDelGruppo = {"apre", "entro", "esco", "altro"};
constexpr std::array<std::string_view, 15> kAzioni = {
    "rispondi", "rispondi-con-la-telecamera", "rifiuta", "riattacca", "muto", "video", "gira", "altoparlante",
    "dietro", "davanti", "condividi-schermo", "condividi-schermo-protetto", "condividi-schermo-con-audio",
    "condividi-schermo-protetto-con-audio", "ferma-schermo"};
constexpr std::array<std::string_view, 22> kRapporti = {
    "cattura-fallita", "chiusa-dal-pari", "connessione-mancata", "ice-altro", "ice-connessa", "ice-disconnessa", "ice-fallita",
    "offerta-applicata", "offerta-pronta", "offerta-schermo-pronta", "pari-non-verificato", "primo-fotogramma",
    "risposta-applicata", "risposta-pronta", "schermo-finito", "schermo-negato", "schermo-pronto",
    "so-vedere-lo-schermo", "traccia-schermo", "video-remoto", "riannodo-riuscito", "riannodo-fallito"};
// Candidate lines as a window gathers them: this PC's own addresses, then a relay's.
constexpr std::array<std::string_view, 4> kRighe = {
    "candidate:1 1 UDP 2015363327 192.0.2.2 45415 typ host",
    "candidate:4 1 UDP 2015363583 fd00::2 60630 typ host",
    "candidate:2 1 UDP 1677729535 198.51.100.7 40001 typ srflx raddr 192.0.2.2 rport 45415",
    "candidate:3 1 UDP 16777215 203.0.113.9 50000 typ relay raddr 198.51.100.7 rport 40001"};

chiamate::EtichetteDelGruppo etichette_di(std::string_view group_id) {
  if (group_id != "g1") return {};
  return {{"bruno", {"bruno"}}, {"carla", {"carla-1", "carla-2"}}, {"io", {"io"}}};
}

// Whether a text sent to a peer or a member names an address of this PC.
bool rivela_indirizzi(SegnaleChiamata tipo, std::string_view payload) {
  const auto descrizione = [](std::string_view sdp) { return regole::mask_sdp_addresses(sdp, false) != sdp; };
  switch (tipo) {
    case SegnaleChiamata::Proposta:
    case SegnaleChiamata::Risposta:
      return descrizione(payload);
    case SegnaleChiamata::Candidato: {
      auto riga = chiamata::leggi_candidato(payload);
      if (!riga) return false;
      auto mascherata = regole::mask_ice_candidate_line(*riga, false);
      return !mascherata.inviabile || mascherata.riscritto;
    }
    case SegnaleChiamata::Schermo: {
      auto messaggio = chiamata::leggi_messaggio_schermo(payload);
      return messaggio && ((messaggio->offerta && descrizione(*messaggio->offerta)) ||
                           (messaggio->risposta && descrizione(*messaggio->risposta)));
    }
    default:
      return false;
  }
}

// The calls' time: timers fire in the order of their deadlines as the input moves it on.
class Orologio {
 public:
  std::uint64_t ora_ms() const { return ora_ms_; }
  chiamate::Temporizzatore temporizzatore() {
    return [this](esecuzione::Durata ritardo, std::function<void()> scadenza) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ritardo).count();
      timer_.push_back({ora_ms_ + static_cast<std::uint64_t>(ms), armati_++, std::move(scadenza)});
    };
  }
  void avanza(std::uint64_t ms) {
    const auto fine = ora_ms_ + ms;
    for (;;) {
      auto prossimo = timer_.end();
      for (auto it = timer_.begin(); it != timer_.end(); ++it) {
        if (it->scade > fine) continue;
        if (prossimo == timer_.end() || std::pair(it->scade, it->n) < std::pair(prossimo->scade, prossimo->n)) prossimo = it;
      }
      if (prossimo == timer_.end()) break;
      auto timer = std::move(*prossimo);
      timer_.erase(prossimo);
      ora_ms_ = std::max(ora_ms_, timer.scade);
      timer.scadenza();
    }
    ora_ms_ = fine;
  }

 private:
  struct Timer {
    std::uint64_t scade;
    std::uint64_t n;
    std::function<void()> scadenza;
  };
  std::uint64_t ora_ms_ = 1'700'000'000'000;
  std::uint64_t armati_ = 0;
  std::vector<Timer> timer_;
};

// What the hosts were asked and what they sent, shared by both.
struct Banco {
  Orologio orologio;
  // The late answers not yet given; each draws its answer from the input when it comes.
  std::vector<std::function<void(Estrazione&)>> attese;
  std::weak_ptr<chiamate::CellaDellaChiamata> cella;
  bool rivelabile = false;  // a connection was let go direct

  void inviato(SegnaleChiamata tipo, std::string_view payload) const {
    if (!rivelabile && rivela_indirizzi(tipo, payload)) std::abort();
  }
  static void consegnate(const std::vector<chiamata::AzioneMedia>& azioni) {
    if (azioni.empty()) std::abort();
  }
};

class OspiteDellaChiamata final : public chiamate::AmbienteDellaChiamata {
 public:
  explicit OspiteDellaChiamata(Banco& banco) : b_(banco) {}
  std::uint64_t now_unix_ms() override { return b_.orologio.ora_ms(); }
  void send_signal(chiamate::SegnaleInUscita s) override {
    b_.inviato(s.segnale.tipo, s.segnale.payload);
    if (!s.ricevuta) return;
    b_.attese.push_back([cella = b_.cella, id = *s.ricevuta](Estrazione& e) {
      chiamate::step_call_if_alive(cella, ev::RicevutaDelSegnale{id, e.flag()});
    });
  }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override { Banco::consegnate(azioni); }
  void emit_view(chiamata::CallView) override {}
  void log_line(std::string) override {}
  void start_devices_query(std::weak_ptr<chiamate::CellaDellaChiamata> cella) override {
    b_.attese.push_back([cella = std::move(cella)](Estrazione& e) {
      chiamate::step_call_if_alive(cella, ev::AltriDispositivi{static_cast<chiamata::AltriDispositivi>(e.byte() % 3)});
    });
  }
  void refresh_ice(std::weak_ptr<chiamate::CellaDellaChiamata>) override {}
  void ask_ice_servers(std::weak_ptr<chiamate::CellaDellaChiamata> cella, std::uint64_t richiesta, std::uint64_t) override {
    b_.attese.push_back([&b = b_, cella = std::move(cella), richiesta](Estrazione& e) {
      chiamate::step_call_if_alive(cella, ev::ServerIcePerRichiesta{e.server(b.orologio.ora_ms()), richiesta});
    });
  }
  void outcome_line(std::string_view, chiamata::EsitoChiamata, std::uint32_t) override {}
  void file_call(std::string, protocol::FineChiamata) override {}
  void forget_proposal() override {}

 private:
  Banco& b_;
};

chiamata::RispostaDiAutorizzazione rosa(Estrazione& e, std::string group_id) {
  chiamata::RispostaDiAutorizzazione r{std::move(group_id), {}, {}, e.flag()};
  for (const auto& [account, etichette] : etichette_di(r.group_id)) {
    if (!e.flag()) continue;
    r.nomi[account] = etichette;
    r.dispositivi[account] = {e.da(kDispositivi)};
  }
  return r;
}

class OspiteDellaMaglia final : public chiamate::AmbienteDellaMaglia {
 public:
  explicit OspiteDellaMaglia(Banco& banco) : b_(banco) {}
  std::uint64_t now_unix_ms() override { return b_.orologio.ora_ms(); }
  void send_signal(chiamate::SegnaleDelGruppoInUscita s) override {
    if (const auto* m = std::get_if<chiamata::effetto_maglia::SegnaleAlMembro>(&s)) b_.inviato(m->tipo, m->payload);
  }
  void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) override { Banco::consegnate(azioni); }
  void emit_view(chiamata::CallView) override {}
  void log_line(std::string) override {}
  void start_group_authorization(std::string group_id,
                                 std::function<void(std::optional<chiamata::RispostaDiAutorizzazione>)> risposta) override {
    b_.attese.push_back([group_id = std::move(group_id), risposta = std::move(risposta)](Estrazione& e) {
      risposta(e.flag() ? std::nullopt : std::optional(rosa(e, group_id)));
    });
  }
  void refresh_ice() override {}
  void ask_ice_servers(std::uint64_t, std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta) override {
    b_.attese.push_back([&b = b_, risposta = std::move(risposta)](Estrazione& e) { risposta(e.server(b.orologio.ora_ms())); });
  }
  void forget_proposal() override {}
  void busy_in_group(bool occupato) override {
    b_.attese.push_back([cella = b_.cella, occupato](Estrazione&) {
      chiamate::step_call_if_alive(cella, ev::OccupatoNelGruppo{occupato});
    });
  }

 private:
  Banco& b_;
};

chiamate::NucleoDelleChiamate nucleo_di_prova() {
  chiamate::NucleoDelleChiamate n;
  n.conversazione = [](std::string_view peer) -> std::optional<chiamate::NucleoDelleChiamate::Conversazione> {
    if (peer == "ada") return std::nullopt;
    return chiamate::NucleoDelleChiamate::Conversazione{"chiave-" + std::string(peer), peer == "bruno", peer == "carla"};
  };
  n.log_line = [](std::string) {};
  n.contesto_del_gruppo = [](std::string_view group_id, const chiamate::EtichetteDelGruppo& etichette) {
    GroupCallRoster roster{"Gita", {{"bruno", "Bruno", "bruno"}, {"carla", "Carla", "carla"}}, 2};
    return chiamate::group_context_of(group_id, roster, etichette);
  };
  n.mio_indirizzo = [] { return std::optional<std::string>("io"); };
  n.squilla_per = [](std::string_view, std::string_view account) { return account != "io"; };
  n.etichette_del_gruppo = etichette_di;
  return n;
}

// The calls over both hosts, fresh for each input.
struct Impianto {
  explicit Impianto(Banco& banco) {
    auto cella = chiamate::CellaDellaChiamata::create(std::make_unique<OspiteDellaChiamata>(banco),
                                                      banco.orologio.temporizzatore());
    banco.cella = cella;
    auto maglia = chiamate::CellaDellaMaglia::create(std::make_unique<OspiteDellaMaglia>(banco),
                                                     banco.orologio.temporizzatore());
    chiamate = build_chiamate(std::move(cella), std::move(maglia), nullptr, nullptr);
  }
  desktop::Chiamate chiamate;
  chiamate::NucleoDelleChiamate nucleo = nucleo_di_prova();
};

// One of two ids, or that of the call under way: a group call opened here draws its own.
std::string id_di_chiamata(Estrazione& e, desktop::Chiamate& chiamate) {
  const auto scelta = e.byte() % (kChiamate.size() + 1);
  if (scelta < kChiamate.size()) return std::string(kChiamate[scelta]);
  return chiamate::current_call_view(chiamate).call_id.value_or("");
}

client::ClientEvent evento_del_motore(Estrazione& e, desktop::Chiamate& chiamate) {
  switch (e.byte() % 4) {
    case 0: {
      auto peer = e.da(kPersone);
      auto call_id = id_di_chiamata(e, chiamate);
      const auto passo = e.segnale();
      auto dati = e.testo();
      return client::eventi::CallSignal{std::move(peer), std::move(call_id), passo, std::move(dati), e.da(kDispositivi)};
    }
    case 1: {
      auto group_id = e.da(kGruppi);
      auto call_id = id_di_chiamata(e, chiamate);
      auto from = e.da(kPersone);
      const auto passo = e.segnale();
      auto dati = e.testo();
      return client::eventi::GroupCallSignal{std::move(group_id), std::move(call_id), std::move(from), passo,
                                             std::move(dati), e.da(kDispositivi)};
    }
    case 2: {
      auto group_id = e.da(kGruppi);
      auto call_id = id_di_chiamata(e, chiamate);
      auto from = e.da(kEtichette);
      auto passo = e.da(kPassiDelGruppo);
      return client::eventi::GroupCall{std::move(group_id), std::move(call_id), std::move(from), std::move(passo),
                                       e.flag(), e.flag(), e.flag()};
    }
    default: {
      auto peer = e.da(kPersone);
      auto call_id = id_di_chiamata(e, chiamate);
      const auto passo = e.segnale();
      auto dati = e.testo();
      return client::eventi::ChiamataAltrove{std::move(peer), std::move(call_id), passo, std::move(dati),
                                             e.da(kDispositivi)};
    }
  }
}

chiamate::SegnaleDellaFinestra rapporto(Estrazione& e) {
  chiamate::SegnaleDellaFinestra s;
  s.cosa = e.da(kRapporti);
  s.conn = e.numero();
  s.op = e.numero();
  s.ok = e.flag();
  s.testo = e.forse_testo();
  s.mid = e.forse_testo();
  return s;
}

chiamate::SegnaleDellaFinestra candidato_locale(Estrazione& e) {
  chiamate::SegnaleDellaFinestra s;
  s.cosa = "candidato-locale";
  s.conn = e.numero();
  s.testo = e.flag() ? e.da(kRighe) : e.grezzo();
  if (e.flag()) s.mid = "audio0";
  if (e.flag()) s.indice = e.numero();
  return s;
}

enum Ingresso : std::uint8_t {
  kDalMotore,
  kLottoDalMotore,
  kAzione,
  kChiama,
  kChiamataDiGruppo,
  kRapporto,
  kCandidatoLocale,
  kMisure,
  kPolitica,
  // Late answers, which reach the cells without the router.
  kRispostaTarda,
  kTempo,
  kServerIceNuovi,
  kIngressi
};

// One input; true when it went through the router.
bool passo(Estrazione& e, Banco& b, Impianto& c) {
  auto& chiamate = c.chiamate;
  switch (e.byte() % kIngressi) {
    case kDalMotore: {
      const std::vector<client::ClientEvent> lotto{evento_del_motore(e, chiamate)};
      chiamate::handle_incoming_call_events(chiamate, c.nucleo, lotto);
      return true;
    }
    case kLottoDalMotore: {
      std::vector<client::ClientEvent> lotto;
      for (auto n = 2 + e.byte() % 3; n > 0; --n) lotto.push_back(evento_del_motore(e, chiamate));
      chiamate::handle_incoming_call_events(chiamate, c.nucleo, lotto);
      return true;
    }
    case kAzione:
      chiamate::instrada_alla_chiamata(chiamate, chiamata::azione_da_testo(e.da(kAzioni)).value());
      return true;
    case kChiama: {
      auto call_id = e.da(kChiamate);
      auto peer = e.da(kPersone);
      const bool video = e.flag();
      chiamate::instrada_alla_chiamata(chiamate, ev::Chiama{std::move(call_id), peer, "chiave-" + peer, e.flag(),
                                                            e.flag(), video});
      return true;
    }
    case kChiamataDiGruppo: {
      auto group_id = e.da(kGruppi);
      GroupCallRoster roster{"Gita", {{"bruno", "Bruno", "bruno"}, {"carla", "Carla", "carla"}}, 2};
      chiamate::avvia_chiamata_di_gruppo(chiamate, chiamate::group_context_of(group_id, roster, etichette_di(group_id)),
                                         e.flag(), [](std::string) {});
      return false;
    }
    // A report its check keeps back never reaches the router.
    case kRapporto:
      return chiamate::report_window_signal(chiamate, nullptr, rapporto(e)).value_or(false);
    case kCandidatoLocale:
      return chiamate::report_window_signal(chiamate, nullptr, candidato_locale(e)).value_or(false);
    case kMisure: {
      const auto conn = e.numero();
      chiamate::instrada_alla_chiamata(chiamate, ev::Misure{conn, e.byte(), e.byte(), e.byte(), e.byte(), e.byte()});
      return true;
    }
    case kPolitica: {
      // As the window's question is answered: the gate read before the decision.
      const auto conn = e.numero();
      const bool relay_solo = e.flag();
      if (!relay_solo) b.rivelabile = true;
      static_cast<void>(chiamate::record_ice_policy(chiamate, conn, relay_solo, chiamate::needs_window_gate(chiamate)));
      return true;
    }
    case kRispostaTarda: {
      if (b.attese.empty()) return false;
      const auto i = e.byte() % b.attese.size();
      auto risposta = std::move(b.attese[i]);
      b.attese.erase(b.attese.begin() + static_cast<std::ptrdiff_t>(i));
      risposta(e);
      return false;
    }
    case kTempo:
      b.orologio.avanza(e.byte() * 500ull);
      return false;
    default: {
      auto noti = e.server(b.orologio.ora_ms());
      chiamate::step_one_to_one_call(*chiamate.chiamata, ev::ServerIceNuovi{noti});
      chiamate::step_group_mesh(*chiamate.maglia, em::ServerIceArrivati{noti});
      return false;
    }
  }
}

void check_table_without_call(desktop::Chiamate& chiamate) {
  if (chiamate.maglia->attiva() || chiamate::call_in_progress(*chiamate.chiamata)) return;
  std::lock_guard guardia(chiamate.tabella->lock);
  for (std::uint64_t conn = 0; conn < 12; ++conn) {
    const auto* voce = chiamate.tabella->connessioni.voce(conn);
    if (voce && !voce->solo_relay) std::abort();
  }
}

// A seed's inputs, each a kind then its bytes.
Bytes seed_of(std::initializer_list<std::initializer_list<std::uint8_t>> ingressi) {
  Bytes seed{0};
  for (const auto& ingresso : ingressi) seed.insert(seed.end(), ingresso.begin(), ingresso.end());
  return seed;
}

}  // namespace

// A contact's call rung and answered here: the window's answer, candidates and policy, the
// peer's candidate and closing. A call placed, accepted and connected, then left to ring out its
// timers. A group call announced, joined and answered, one connection let go direct; a group call
// opened here and answered by a member. A call let go direct and rung out by its timers, then the
// window's decisions that came late. Each input is its kind, then the bytes it draws.
std::vector<Bytes> qv::fuzz::seeds() {
  // The group's answer: the first answer waiting, present, admitted, each account with a device.
  const std::initializer_list<std::uint8_t> ammessi = {kRispostaTarda, 0, 0, 1, 1, 0, 1, 1, 1, 2};
  // The ICE servers' answer: the first answer waiting, three servers for an hour.
  const std::initializer_list<std::uint8_t> server = {kRispostaTarda, 0, 0, 3, 1};
  // A group call's first answers: its group's (the second waiting), then the one-to-one call's news
  // that a group call is under way.
  const std::initializer_list<std::uint8_t> gruppo_al_via = {kRispostaTarda, 1, 0, 1, 1, 0, 1, 1, 1, 2,
                                                             kRispostaTarda, 0};
  return {
      seed_of({{kDalMotore, 0, 0, 0, 0, 0, 0},
               {kRispostaTarda, 0, 1},
               {kAzione, 0},
               server,
               {kRapporto, 6, 4, 5, 1, 0, 0},
               {kRapporto, 12, 4, 7, 1, 1, 1, 0},
               {kPolitica, 4, 1},
               {kCandidatoLocale, 4, 1, 0, 1, 1, 0},
               {kCandidatoLocale, 4, 1, 3, 1, 1, 0},
               {kRapporto, 3, 4, 0, 1, 0, 0},
               {kDalMotore, 0, 0, 0, 2, 3, 0, 0},
               {kTempo, 40},
               {kDalMotore, 0, 0, 0, 4, 7, 0, 0}}),
      seed_of({{kChiama, 0, 1, 1, 0, 0},
               {kRispostaTarda, 0, 1},
               server,
               {kRapporto, 7, 3, 4, 1, 1, 0, 0},
               {kPolitica, 3, 1},
               {kCandidatoLocale, 3, 1, 3, 1, 1, 0},
               {kDalMotore, 0, 1, 0, 5, 7, 0, 0},
               {kDalMotore, 0, 1, 0, 1, 1, 0},
               {kDalMotore, 0, 1, 0, 2, 4, 0, 0},
               {kRapporto, 11, 3, 0, 1, 0, 0},
               {kRapporto, 3, 3, 0, 1, 0, 0},
               {kAzione, 4},
               {kTempo, 255},
               {kTempo, 255},
               {kRapporto, 1, 3, 0, 0, 0, 0}}),
      seed_of({{kDalMotore, 2, 0, 0, 0, 0, 1, 0, 0},
               gruppo_al_via,
               {kAzione, 0},
               ammessi,
               {kDalMotore, 1, 0, 0, 0, 0, 0, 0},
               server,
               ammessi,
               {kRapporto, 6, 1, 11, 1, 0, 0},
               {kPolitica, 1, 0},
               {kCandidatoLocale, 1, 1, 2, 1, 1, 0},
               {kLottoDalMotore, 0, 1, 0, 0, 0, 2, 3, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}}),
      seed_of({{kChiamataDiGruppo, 0, 1},
               gruppo_al_via,
               {kDalMotore, 1, 0, 2, 0, 0, 0, 0},
               server,
               ammessi,
               {kRapporto, 6, 1, 8, 1, 0, 0},
               {kPolitica, 1, 0},
               {kCandidatoLocale, 1, 1, 0, 1, 1, 0},
               {kRapporto, 3, 1, 0, 1, 0, 0},
               {kServerIceNuovi, 0, 3, 1},
               {kTempo, 120}}),
      seed_of({{kChiama, 0, 1, 1, 0, 0},
               {kRispostaTarda, 0, 1},
               server,
               {kPolitica, 3, 0},
               {kTempo, 255},
               {kTempo, 255},
               {kPolitica, 5, 1},
               {kPolitica, 3, 0}}),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Estrazione e(data, size);
  Banco banco;
  Impianto impianto(banco);
  while (!e.finita()) {
    if (passo(e, banco, impianto)) check_table_without_call(impianto.chiamate);
  }
  return 0;
}
