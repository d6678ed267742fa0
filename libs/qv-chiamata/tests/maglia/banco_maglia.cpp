/*
 * Drives the mesh's step function for the tests and turns its effects into short text lines they
 * can compare. Events go through fai, which moves the state into the step, stores the new one, and
 * notes the timer durations and the latest op that later events must quote. The other helpers are
 * fixed sequences of fai and concedi, so their order matters: a pair has a connection only after
 * its request is granted, and an op is current only until the next effect that carries one.
 */
#include "maglia/banco_maglia.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {

namespace {

// Merges the lambdas into one overload set, so std::visit picks the one for the effect at hand.
// There is no catch-all lambda: a new kind of effect doesn't compile until it is given a line of
// its own.
template <class... F>
struct Visita : F... {
  using F::operator()...;
};

std::string_view tipo_di_avviso(TipoDiAvviso t) {
  switch (t) {
    case TipoDiAvviso::Inizio: return "inizio";
    case TipoDiAvviso::Entrato: return "entrato";
    case TipoDiAvviso::Uscito: return "uscito";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when one is added.
  return "?";
}

}  // namespace

RispostaDiAutorizzazione rosa_di_prova() {
  // The ids "ka", "kb" and "kc" tie the two maps together. A test that changes one map leaves the
  // other as it was.
  return {kGruppo,
          {{"ka", {kIo}}, {"kb", {kBruno}}, {"kc", {kCarla}}},
          {{"ka", {"A1", "A2"}}, {"kb", {"B1"}}, {"kc", {"C1"}}},
          true};
}

std::string offerta_con_o(std::string_view sessione, std::string_view ufrag) {
  // The session id is placed as plain text, since crossing offers are compared as text, and the
  // ufrag is what tells a restart from a repeat. The text ends with a line break so that tests can
  // append candidate lines.
  return fmt::format("v=0\r\no=- {} 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                     "a=mid:0\r\na=ice-ufrag:{}\r\n",
                     sessione, ufrag);
}

std::string descrivi(const EffettoDellaMaglia& effetto) {
  namespace m = effetto_maglia;
  return std::visit(
      Visita{
          [](const m::Vista& e) {
            // The detail is written only when there is one: "vista 2 3 d1" is phase 2, progress 3,
            // detail 1, and without a detail the line stops at the 3.
            return fmt::format("vista {} {}{}", static_cast<int>(e.vista.fase), static_cast<int>(e.vista.avanzamento),
                               e.vista.dettaglio == DettaglioDellaMaglia::Nessuno
                                   ? ""
                                   : fmt::format(" d{}", static_cast<int>(e.vista.dettaglio)));
          },
          [](const m::AvvisoAlGruppo& e) {
            return fmt::format("avviso {}{}", tipo_di_avviso(e.tipo), e.video ? " video" : "");
          },
          [](const m::SegnaleAlMembro& e) {
            // A session description shrinks to "sdp", while other payloads stay whole. A test that
            // needs the description's text must read effetti() instead.
            auto payload = e.payload.starts_with("v=0") ? std::string("sdp") : e.payload;
            return fmt::format("a {}{} {} {}", e.membro, e.dispositivo.empty() ? "" : ":" + e.dispositivo,
                               nome_del_segnale(e.tipo), payload);
          },
          [](const m::ChiediAutorizzazione&) { return std::string("autorizza?"); },
          [](const m::Avviso& e) { return fmt::format("avviso-codice {}", static_cast<int>(e.codice)); },
          [](const m::Chiusa&) { return std::string("chiusa"); },
          [](const m::Diario& e) { return "«" + e.testo + "»"; },
          [](const m::RinfrescaServerIce&) { return std::string("rinfresca-ice"); },
          [](const m::ChiediServerIce& e) { return fmt::format("chiedi-ice {}", e.attesa_ms); },
          [](const m::ArmaSveglia& e) { return fmt::format("sveglia {}", e.ms); },
          [](const m::FermaSveglia&) { return std::string("sveglia-tolta"); },
          [](const m::Media& e) { return prova::descrivi(e.effetto); },
      },
      effetto);
}

std::vector<std::string> descrivi(const std::vector<EffettoDellaMaglia>& effetti) {
  std::vector<std::string> out;
  for (const auto& e : effetti) out.push_back(descrivi(e));
  return out;
}

std::vector<std::string> BancoMaglia::fai(EventoDellaMaglia evento, std::uint64_t dopo_ms) {
  // The clock moves before the step, so the event is seen at the new time.
  ora_ += dopo_ms;
  auto esito = passo_della_maglia(std::move(stato_), std::move(evento), ora_);
  // The state is replaced here, so a reference obtained earlier through coppia() must not be used
  // after this call; copy what is needed first.
  stato_ = std::move(esito.stato);
  for (const auto& e : esito.effetti) {
    // The duration is kept here by timer id because durata_di looks it up steps later, when this
    // effect is long gone.
    if (const auto* arma = std::get_if<effetto_maglia::ArmaSveglia>(&e)) durate_.emplace_back(arma->id, arma->ms);
    const auto* media = std::get_if<effetto_maglia::Media>(&e);
    if (!media) continue;
    if (const auto* o = std::get_if<effetto::Offri>(&media->effetto)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&media->effetto)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::RispondiAllOfferta>(&media->effetto)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::AggiungiSchermo>(&media->effetto)) ultimo_op_ = o->op;
  }
  // The view, when there is one, comes last and only when it changed.
  for (std::size_t i = 0; i + 1 < esito.effetti.size(); ++i)
    EXPECT_FALSE(std::holds_alternative<effetto_maglia::Vista>(esito.effetti[i]));
  effetti_ = esito.effetti;
  return descrivi(esito.effetti);
}

// Two lookups: the kind gives the id of the first armed timer in the state, and the id gives the
// duration noted by fai. A miss in either gives 0.
std::uint64_t BancoMaglia::durata_di(TipoDiSvegliaDellaMaglia tipo) const {
  auto it = std::ranges::find(stato_.sveglie, tipo, &SvegliaDellaMaglia::tipo);
  if (it == stato_.sveglie.end()) return 0;
  auto d = std::ranges::find(durate_, it->id, &std::pair<std::uint64_t, std::uint64_t>::first);
  return d == durate_.end() ? 0 : d->second;
}

std::vector<std::string> BancoMaglia::scade(TipoDiSvegliaDellaMaglia tipo) {
  auto it = std::ranges::find(stato_.sveglie, tipo, &SvegliaDellaMaglia::tipo);
  if (it == stato_.sveglie.end()) {
    ADD_FAILURE() << "nessuna sveglia di tipo " << static_cast<int>(tipo);
    return {};
  }
  // Advances the clock by the timer's full duration counted from now, not by what was left of it.
  return fai(evento_maglia::Sveglia{it->id}, durata_di(tipo));
}

std::vector<std::string> BancoMaglia::concedi(std::optional<RispostaDiAutorizzazione> risposta) {
  std::vector<std::string> tutti;
  // The list is read again on each turn, since an answer may raise further requests, and these are
  // granted too. The loop ends only if each answer removes its own request.
  while (!stato_.richieste_autorizzazione.empty()) {
    auto id = stato_.richieste_autorizzazione.front().id;
    for (auto& riga : fai(evento_maglia::RispostaAutorizzazione{id, risposta})) tutti.push_back(std::move(riga));
  }
  return tutti;
}

// The clock is in milliseconds and this value in seconds: 1700000000000 / 1000 + 3600 =
// 1700003600, one hour ahead of the starting time.
void BancoMaglia::con_server_freschi() { fai(evento_maglia::ServerIceArrivati{ServerIceNoti{2, ora_ / 1000 + 3600}}); }

void BancoMaglia::apri(bool video) {
  con_server_freschi();
  fai(evento_maglia::Apri{kGruppo, kChiamata, video});
  concedi();
}

evento_maglia::AvvisoDelGruppo BancoMaglia::avviso(const std::string& da, TipoDiAvviso tipo) const {
  // Filled by position: among so many neighbouring bools, a reordered field would still compile
  // and quietly change the notice.
  return {kGruppo, kChiamata, da, {kIo}, false, true, false, true, false, tipo};
}

void BancoMaglia::squilla(bool video) {
  // The authorisation raised by the ringing is left pending, so a test can choose how to answer
  // it.
  con_server_freschi();
  auto a = avviso(kBruno, TipoDiAvviso::Inizio);
  a.video = video;
  fai(std::move(a));
}

void BancoMaglia::entra() {
  squilla();
  // Two grants are needed: this one for the ringing, the last one for the request that Rispondi
  // raises.
  concedi();
  fai(evento_maglia::Rispondi{false});
  concedi();
}

void BancoMaglia::entra_il_membro(const std::string& nome) {
  fai(avviso(nome, TipoDiAvviso::Entrato));
  concedi();
}

void BancoMaglia::membro_connesso(const std::string& nome) {
  entra_il_membro(nome);
  // Read after the join, since the connection exists only once the pair is granted. The steps
  // below follow the negotiation's order, and the member's answer, sent from his default device,
  // also pins that device to the pair.
  const auto c = conn(nome);
  fai(evento_maglia::OffertaPronta{offerta_con_o("100"), c, ultimo_op()});
  fai(dal_membro(nome, SegnaleChiamata::Risposta, offerta_con_o("200")));
  fai(evento_maglia::RispostaApplicata{c, true});
  fai(evento_maglia::StatoIce{c, StatoIceDellaFinestra::Connessa});
}

evento_maglia::SegnaleDelMembro BancoMaglia::dal_membro(const std::string& nome, SegnaleChiamata tipo,
                                                        std::string payload, std::string dispositivo) const {
  // A name other than Bruno's or Carla's gets A2, Anna's second device.
  if (dispositivo.empty()) dispositivo = nome == kBruno ? "B1" : nome == kCarla ? "C1" : "A2";
  return {std::move(dispositivo), kChiamata, std::move(payload), nome, kGruppo, true, tipo};
}

const CoppiaDellaMaglia& BancoMaglia::coppia(const std::string& nome) const {
  // Static, so the reference returned after a failed lookup stays valid and the test can go on to
  // report its other failures.
  static const CoppiaDellaMaglia kNessuna;
  auto it = std::ranges::find(stato_.coppie, nome, &CoppiaDellaMaglia::nome);
  if (it != stato_.coppie.end()) return *it;
  ADD_FAILURE() << "nessuna coppia per " << nome;
  return kNessuna;
}

// 0 stands for a pair without a connection as well as for a missing pair; only the latter is
// reported as a failure.
std::uint64_t BancoMaglia::conn(const std::string& nome) const { return coppia(nome).conn.value_or(0); }

}  // namespace qv::chiamata::prova
