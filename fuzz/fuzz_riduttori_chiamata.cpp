// Both call reducers on drawn inputs: the first byte chooses the one-to-one reducer or the group
// mesh, the rest draws one input after another (kind, then its numbers, flags and texts, the
// texts from the peers' own descriptions and candidates, screen messages or raw bytes). No step
// may fail, and a step's changed view comes once and last.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "estrazione_chiamata.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/maglia/passo.hpp"
#include "qv/chiamata/riduttore/passo.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::chiamata;
namespace ev = evento;
namespace em = evento_maglia;
using fuzz::Estrazione;

// The pools are small, so separate draws often name the same person, call or device, and later
// inputs can refer to a call that an earlier one began.
constexpr std::array<std::string_view, 3> kPersone = {"bruno", "carla", "ada"};
constexpr std::array<std::string_view, 2> kChiamate = {"c1", "c2"};
constexpr std::array<std::string_view, 3> kDispositivi = {"D1", "D2", "D3"};

// One input either reducer understands, from the window, the user or the host.
EventoDellaChiamata evento_comune(Estrazione& e, std::uint64_t ora_ms) {
  // Cases 0 to 30 are numbered and the default takes the one value left: a byte of 63 gives 31, a
  // TracciaSchermo. The case numbers and the order of draws are the format of the seeds, so
  // changing either gives the same bytes another meaning.
  switch (e.byte() % 32) {
    case 0: return ev::Chiama{e.da(kChiamate), e.da(kPersone), e.da(kPersone), e.flag(), e.flag(), e.flag()};
    case 1: return ev::Rispondi{e.flag()};
    case 2: return ev::RifiutaChiamata{};
    case 3: return ev::Riattacca{};
    case 4: return ev::Muto{};
    case 5: return ev::CambiaVideo{};
    case 6: return ev::DietroDavanti{e.flag()};
    case 7: return ev::ChiusuraDallAccount{};
    case 8: return ev::CondividiSchermo{e.flag(), e.flag()};
    case 9: return ev::FermaSchermo{};
    case 10: return ev::SoVedereLoSchermo{e.flag()};
    // Draws must happen in a fixed order for an input to replay the same way. Named locals fix it,
    // and so do the braces, whose elements are evaluated left to right; a call in parentheses
    // would leave the order of its arguments open.
    case 11: {
      auto peer = e.da(kPersone);
      auto call_id = e.da(kChiamate);
      const auto tipo = e.segnale();
      auto payload = e.testo();
      return ev::SegnaleDelPari{std::move(peer), std::move(call_id), tipo, std::move(payload), e.da(kDispositivi),
                                e.da(kPersone), e.flag(), e.flag()};
    }
    case 12: {
      auto peer = e.da(kPersone);
      auto call_id = e.da(kChiamate);
      const auto tipo = e.segnale();
      return ev::CopiaDaAltroDispositivo{std::move(peer), std::move(call_id), tipo, e.testo()};
    }
    // The remainder keeps the cast within 0 to 2, whatever the byte.
    case 13: return ev::AltriDispositivi{static_cast<AltriDispositivi>(e.byte() % 3)};
    case 14: return ev::OccupatoNelGruppo{e.flag()};
    // Only this case and ServerIcePerRichiesta use ora_ms, which is the same time the reducer gets
    // for this step.
    case 15: return ev::ServerIceNuovi{e.server(ora_ms)};
    case 16: return ev::AlVerde{e.numero()};
    case 17: {
      auto server = e.server(ora_ms);
      return ev::ServerIcePerRichiesta{server, e.numero()};
    }
    case 18: {
      const auto ricevuta = e.numero();
      return ev::RicevutaDelSegnale{ricevuta, e.flag()};
    }
    case 19: return ev::SvegliaScaduta{e.numero()};
    case 20: return ev::ConnessioneMancata{e.numero()};
    case 21: {
      auto sdp = e.forse_testo();
      const auto conn = e.numero();
      return ev::OffertaPronta{std::move(sdp), conn, e.numero()};
    }
    case 22: {
      const auto conn = e.numero();
      const auto op = e.numero();
      return ev::OffertaApplicata{conn, op, e.flag()};
    }
    case 23: {
      auto sdp = e.forse_testo();
      const auto conn = e.numero();
      return ev::RispostaPronta{std::move(sdp), conn, e.numero()};
    }
    case 24: {
      const auto conn = e.numero();
      return ev::RispostaApplicata{conn, e.flag()};
    }
    case 25: {
      auto candidato = e.testo();
      return ev::CandidatoLocale{std::move(candidato), e.numero()};
    }
    case 26: {
      const auto conn = e.numero();
      return ev::StatoIce{conn, static_cast<StatoIceDellaFinestra>(e.byte() % 4)};
    }
    case 27: return ev::VideoRemoto{e.numero()};
    case 28: {
      const auto conn = e.numero();
      return ev::Misure{conn, e.byte(), e.byte(), e.byte(), e.byte(), e.byte()};
    }
    // The two branches have different types, so each is wrapped in the variant to give the
    // conditional one common type.
    case 29: return e.flag() ? EventoDellaChiamata(ev::SchermoPronto{}) : EventoDellaChiamata(ev::SchermoFinito{});
    case 30: {
      auto sdp = e.forse_testo();
      auto mid = e.forse_testo();
      const auto conn = e.numero();
      return ev::OffertaSchermoPronta{std::move(sdp), std::move(mid), conn, e.numero()};
    }
    default: {
      auto mid = e.testo();
      return ev::TracciaSchermo{std::move(mid), e.numero()};
    }
  }
}

// Gives zero to two names, each drawn on its own, so the same name can come twice: a byte of 5
// leaves 2, and both draws may be "carla".
std::vector<std::string> nomi(Estrazione& e) {
  std::vector<std::string> out;
  for (auto n = e.byte() % 3; n > 0; --n) out.push_back(e.da(kPersone));
  return out;
}

// The flag in the initialiser is drawn before the loop's flags. A person whose own flag is false
// is left out of both maps, so nomi and dispositivi hold the same keys, and both may be empty.
RispostaDiAutorizzazione rosa(Estrazione& e) {
  RispostaDiAutorizzazione r{"g1", {}, {}, e.flag()};
  for (const auto persona : kPersone) {
    if (!e.flag()) continue;
    r.nomi[std::string(persona)] = {std::string(persona)};
    r.dispositivi[std::string(persona)] = {e.da(kDispositivi)};
  }
  return r;
}

// The mesh's own inputs, or a common one as the router hands it on.
std::optional<EventoDellaMaglia> evento_della_maglia(Estrazione& e, std::uint64_t ora_ms) {
  // Remainders 5, 6 and 7 fall to the default, which spends a second kind byte in evento_comune
  // and may give no event for the mesh.
  switch (e.byte() % 8) {
    case 0: {
      auto call_id = e.da(kChiamate);
      return em::Apri{"g1", std::move(call_id), e.flag()};
    }
    case 1: {
      auto call_id = e.da(kChiamate);
      auto mittente = e.da(kPersone);
      auto miei = nomi(e);
      // This flag comes before the five below it. Apri above only ever names "g1", so "g2" is an
      // announcement from a group not opened here.
      return em::AvvisoDelGruppo{e.flag() ? "g1" : "g2", std::move(call_id), std::move(mittente), std::move(miei),
                                 e.flag(), e.flag(), e.flag(), e.flag(), e.flag(),
                                 static_cast<TipoDiAvviso>(e.byte() % 3)};
    }
    case 2: {
      auto dispositivo = e.da(kDispositivi);
      auto call_id = e.da(kChiamate);
      auto payload = e.testo();
      std::optional<std::string> membro;
      // The flag is spent either way, but a name is drawn only when it is true, so the length of
      // this input varies.
      if (e.flag()) membro = e.da(kPersone);
      std::optional<std::string> group_id;
      if (e.flag()) group_id = "g1";
      const bool di_gruppo = e.flag();
      return em::SegnaleDelMembro{std::move(dispositivo), std::move(call_id), std::move(payload), std::move(membro),
                                  std::move(group_id), di_gruppo, e.segnale()};
    }
    case 3: {
      const auto richiesta = e.numero();
      if (e.flag()) return em::RispostaAutorizzazione{richiesta, std::nullopt};
      return em::RispostaAutorizzazione{richiesta, rosa(e)};
    }
    case 4: return em::RifiutoDelSistema{e.da(kChiamate)};
    default: return evento_per_la_maglia(evento_comune(e, ora_ms));
  }
}

template <class Vista, class Effetti>
void check_view_last(const Effetti& effetti) {
  // Only the effects before the last are looked at: of three, indexes 0 and 1. Two views would put
  // one of them there, so this also proves there is at most one; a list without a view passes.
  // Writing i + 1 < size() keeps an empty list from wrapping size() - 1 to a huge bound.
  for (std::size_t i = 0; i + 1 < effetti.size(); ++i)
    if (std::holds_alternative<Vista>(effetti[i])) std::abort();
}

void run_one_to_one(Estrazione& e) {
  StatoDellaChiamata stato;
  // A fixed start keeps runs repeatable. Each step adds a byte times 250 ms, so 4 moves time on by
  // one second, and 0 leaves two steps at the same instant.
  std::uint64_t ora = 1'700'000'000'000;
  while (!e.finita()) {
    ora += e.byte() * 250ull;
    auto esito = passo(std::move(stato), evento_comune(e, ora), ora);
    check_view_last<effetto::VistaCambiata>(esito.effetti);
    // The state was moved into the reducer, so it must be put back before the view or the next
    // step reads it.
    stato = std::move(esito.stato);
    // The view is built for every state reached and its value dropped; what counts is that
    // building it does not fail.
    static_cast<void>(vista(stato));
  }
}

void run_mesh(Estrazione& e) {
  StatoDellaMaglia stato;
  std::uint64_t ora = 1'700'000'000'000;
  while (!e.finita()) {
    ora += e.byte() * 250ull;
    auto evento = evento_della_maglia(e, ora);
    // The bytes are already drawn and the time stays moved on, so the next step starts from the
    // later hour with the state untouched.
    if (!evento) continue;
    auto esito = passo_della_maglia(std::move(stato), std::move(*evento), ora);
    check_view_last<effetto_maglia::Vista>(esito.effetti);
    stato = std::move(esito.stato);
    static_cast<void>(vista_della_maglia(stato));
  }
}

}  // namespace

// A call placed, answered and connected in each reducer, and a group call opened and joined.
std::vector<Bytes> qv::fuzz::seeds() {
  // The first number picks the reducer. After it each input is a time byte, a kind byte and what
  // that kind draws: in the first list, 13, 1 is an AltriDispositivi of value 1.
  return {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 1, 0, 15, 1, 0, 0, 21, 1, 0, 1, 1, 0, 11, 0, 0, 1, 1, 1, 0, 0, 0, 0, 26, 1, 0},
      {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 22, 1, 1, 1, 0, 23, 1, 1, 1, 1, 0, 26, 1, 0},
      {1, 0, 0, 0, 0, 0, 0, 3, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 0, 1, 1, 0, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 5, 1, 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no first byte to choose a reducer by, so it must leave before data[0] is
  // read.
  if (size == 0) return 0;
  Estrazione e(data, size);
  if (data[0] % 2 == 0) {
    run_one_to_one(e);
  } else {
    run_mesh(e);
  }
  return 0;
}
