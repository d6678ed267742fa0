// Both call reducers on drawn events: the first byte chooses the reducer, then each event takes
// a kind byte and a few bytes for its connection, operation, member and text. No step may fail,
// and a step's view, when it has one, is its last effect.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qv/chiamata/maglia/passo.hpp"
#include "qv/chiamata/riduttore/passo.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::chiamata;

// Turns the fuzzer's bytes into values, one after another. Past the end each read gives 0, so an
// event begun on the last bytes is still completed, and finito is what ends the loops. It holds a
// pointer into the input, not a copy, so the input must outlive it.
class Lettore {
 public:
  Lettore(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool finito() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool flag() { return byte() & 1; }
  // A short text cut from the input, or one of the texts the reducers look into.
  std::string testo() {
    static const std::vector<std::string> kNoti = {
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\na=ice-ufrag:a\r\n",
        "v=0\no=- 2 2 IN IP4 127.0.0.1\na=ice-ufrag:b\n",
        R"({"v":1,"su":true,"seq":3,"mid":"s"})",
        R"({"v":1,"su":true,"seq":4,"neg":1,"mid":"s","offerta":"v=0\r\n"})",
        R"({"v":1,"neg":1,"risposta":"v=0\r\n"})",
        R"({"v":1,"capace":true})",
    };
    // A first byte of 0 to 5 picks a known text whole, so a spent input gives the first of them,
    // not an empty text. From 6 up, a second byte sets the length: 9, 3, 'a', 'b', 'c' give "abc".
    const auto scelta = byte();
    if (scelta < kNoti.size()) return kNoti[scelta];
    const std::size_t n = byte() % 32;
    std::string t;
    for (std::size_t i = 0; i < n && !finito(); ++i) t.push_back(static_cast<char>(byte()));
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A byte that is the index of a pair with a connection gives that connection; any other gives one
// of four numbers from kPrimaConnessioneDellaMaglia on, in use or not. With two connected pairs,
// byte 1 gives the second pair's connection and byte 6 the first number plus 2.
std::uint64_t conn_della_maglia(const StatoDellaMaglia& s, Lettore& l) {
  const auto i = l.byte();
  if (i < s.coppie.size() && s.coppie[i].conn) return *s.coppie[i].conn;
  return kPrimaConnessioneDellaMaglia + (i % 4);
}

// The byte is an index while it falls within the operations, and the id itself beyond them: with
// three operations, 2 gives the third one's id and 7 gives id 7.
std::uint64_t op_della_maglia(const StatoDellaMaglia& s, Lettore& l) {
  const auto i = l.byte();
  return i < s.operazioni.size() ? s.operazioni[i].id : i;
}

std::string membro(Lettore& l) {
  static const std::vector<std::string> kNomi = {"bruno", "carla", "anna", "dario"};
  return kNomi[l.byte() % kNomi.size()];
}

// Draws one event against the present state, so that its ids can name things the state holds.
// Group, call and kind are read even for events that use neither group nor call, so the kind is
// always the third byte. The braces matter: their items are evaluated from left to right, which
// fixes the order the bytes are spent in, while parentheses would leave it open.
EventoDellaMaglia evento_della_maglia(const StatoDellaMaglia& s, Lettore& l) {
  namespace e = evento_maglia;
  const std::string gruppo = l.flag() ? "g" : "h";
  const std::string chiamata = l.flag() ? "c" : "d";
  // Cases 0 to 35 and the default, which takes 36, make up the modulus. A new case has to raise it
  // to be reached, and saved inputs with larger bytes then read as other events.
  switch (l.byte() % 37) {
    case 0: return e::Apri{gruppo, chiamata, l.flag()};
    case 1: return e::Rispondi{l.flag()};
    case 2: return e::Rifiuta{};
    case 3: return e::Riattacca{};
    case 4: return e::ChiusaDallAccount{};
    case 5: return e::Muto{};
    case 6: return e::Video{};
    case 7: return e::Gira{};
    case 8: return e::Altoparlante{};
    case 9: return e::DietroDavanti{l.flag()};
    case 10: return e::RifiutoDelSistema{chiamata};
    case 11: return e::CondividiSchermo{l.flag(), l.flag()};
    case 12: return e::FermaSchermo{};
    case 13: return e::SoVedereLoSchermo{l.flag()};
    case 14: {
      e::AvvisoDelGruppo a{gruppo, chiamata, membro(l), {"anna"}, l.flag(), l.flag(), l.flag(), l.flag(), l.flag(),
                           static_cast<TipoDiAvviso>(l.byte() % 3)};
      return a;
    }
    case 15: {
      e::SegnaleDelMembro m{l.flag() ? "B1" : "B2", chiamata, l.testo(), membro(l), gruppo, l.flag(),
                            static_cast<SegnaleChiamata>(l.byte() % 7)};
      return m;
    }
    case 16: return e::ServerIceArrivati{l.flag() ? std::optional(ServerIceNoti{l.byte(), l.byte()}) : std::nullopt};
    case 17: return e::ViaDiretta{conn_della_maglia(s, l)};
    case 18: {
      const auto i = l.byte();
      return e::RispostaServerIce{std::nullopt, i < s.richieste_ice.size() ? s.richieste_ice[i].id : i};
    }
    case 19: {
      const auto i = l.byte();
      // Built before the choice below, so its flag costs a byte even when the event then carries
      // no answer: after the kind come the index, this flag and the flag for presence.
      RispostaDiAutorizzazione r{gruppo, {{"kb", {"bruno"}}, {"kc", {"carla"}}}, {{"kb", {"B1"}}}, l.flag()};
      return e::RispostaAutorizzazione{i < s.richieste_autorizzazione.size() ? s.richieste_autorizzazione[i].id : i,
                                       l.flag() ? std::optional(r) : std::nullopt};
    }
    case 20: {
      const auto i = l.byte();
      return e::Sveglia{i < s.sveglie.size() ? s.sveglie[i].id : i};
    }
    case 21: return e::ConnessioneMancata{conn_della_maglia(s, l)};
    case 22: return e::OffertaPronta{l.flag() ? std::optional(l.testo()) : std::nullopt, conn_della_maglia(s, l), op_della_maglia(s, l)};
    case 23: return e::OffertaApplicata{conn_della_maglia(s, l), op_della_maglia(s, l), l.flag()};
    case 24: return e::RispostaPronta{l.flag() ? std::optional(l.testo()) : std::nullopt, conn_della_maglia(s, l), op_della_maglia(s, l)};
    case 25: return e::RispostaApplicata{conn_della_maglia(s, l), l.flag()};
    case 26: return e::CandidatoLocale{l.testo(), conn_della_maglia(s, l)};
    case 27: return e::StatoIce{conn_della_maglia(s, l), static_cast<StatoIceDellaFinestra>(l.byte() % 4)};
    case 28: return e::VideoRemoto{conn_della_maglia(s, l)};
    case 29: return e::PrimoFotogramma{conn_della_maglia(s, l)};
    case 30: return e::CatturaFallita{conn_della_maglia(s, l)};
    case 31: return e::Misura{conn_della_maglia(s, l), l.byte(), l.byte(), l.byte(), l.byte(), l.byte()};
    case 32: return e::SchermoPronto{};
    case 33: return e::SchermoNegato{};
    case 34: return e::SchermoFinito{};
    case 35:
      return e::OffertaSchermoPronta{l.flag() ? std::optional(l.testo()) : std::nullopt,
                                     l.flag() ? std::optional(std::string(l.byte() % 70, 'm')) : std::nullopt,
                                     conn_della_maglia(s, l), op_della_maglia(s, l)};
    default: return e::TracciaSchermo{std::string(l.byte() % 70, 'm'), conn_della_maglia(s, l)};
  }
}

EventoDellaChiamata evento_della_chiamata(const StatoDellaChiamata& s, Lettore& l) {
  const std::string chiamata = l.flag() ? "00000000-0000-4000-8000-000000000001" : "altra";
  const std::string pari = l.flag() ? "pari@esempio" : "terzo@esempio";
  // value_or evaluates its argument even when the state has a connection, so a byte is spent
  // either way and the layout does not hang on the state. The drawn number is used only while
  // there is no connection.
  const std::uint64_t conn = s.conn.value_or(l.byte());
  // A set flag gives the state's own seq, a clear one spends a further byte on a number that may
  // match nothing. The kind is therefore the fifth or the sixth byte of an event.
  const std::uint64_t op = l.flag() ? s.seq : l.byte();
  switch (l.byte() % 38) {
    case 0: return evento::Chiama{chiamata, pari, "chiave", l.flag(), l.flag(), l.flag()};
    case 1: return evento::Rispondi{l.flag()};
    case 2: return evento::RifiutaChiamata{};
    case 3: return evento::Riattacca{};
    case 4: return evento::Muto{};
    case 5: return evento::CambiaVideo{};
    case 6: return evento::Gira{};
    case 7: return evento::Altoparlante{};
    case 8: return evento::DietroDavanti{l.flag()};
    case 9: return evento::ChiusuraDallAccount{};
    case 10: return evento::CondividiSchermo{l.flag(), l.flag()};
    case 11: return evento::FermaSchermo{};
    case 12: return evento::SoVedereLoSchermo{l.flag()};
    case 13:
      return evento::SegnaleDelPari{pari, chiamata, static_cast<SegnaleChiamata>(l.byte() % 7), l.testo(),
                                    l.flag() ? "D1" : "D2", "chiave", l.flag(), l.flag()};
    case 14: return evento::CopiaDaAltroDispositivo{pari, chiamata, static_cast<SegnaleChiamata>(l.byte() % 7), l.testo()};
    case 15: return evento::AltriDispositivi{static_cast<AltriDispositivi>(l.byte() % 3)};
    case 16: return evento::OccupatoNelGruppo{l.flag()};
    case 17: return evento::ServerIceNuovi{l.flag() ? std::optional(ServerIceNoti{l.byte(), l.byte()}) : std::nullopt};
    case 18: return evento::AlVerde{conn};
    case 19: return evento::ServerIcePerRichiesta{std::nullopt, op};
    case 20: return evento::RicevutaDelSegnale{op, l.flag()};
    case 21: {
      const auto i = l.byte();
      return evento::SvegliaScaduta{i < s.sveglie.size() ? s.sveglie[i].id : i};
    }
    case 22: return evento::ConnessioneMancata{conn};
    case 23: return evento::OffertaPronta{l.flag() ? std::optional(l.testo()) : std::nullopt, conn, op};
    case 24: return evento::OffertaApplicata{conn, op, l.flag()};
    case 25: return evento::RispostaPronta{l.flag() ? std::optional(l.testo()) : std::nullopt, conn, op};
    case 26: return evento::RispostaApplicata{conn, l.flag()};
    case 27: return evento::CandidatoLocale{l.testo(), conn};
    case 28: return evento::StatoIce{conn, static_cast<StatoIceDellaFinestra>(l.byte() % 4)};
    case 29: return evento::VideoRemoto{conn};
    case 30: return evento::PrimoFotogramma{conn};
    case 31: return evento::CatturaFallita{conn};
    case 32: return evento::Misure{conn, l.byte(), l.byte(), l.byte(), l.byte(), l.byte()};
    case 33: return evento::SchermoPronto{};
    case 34: return evento::SchermoNegato{};
    case 35: return evento::SchermoFinito{};
    case 36: return evento::OffertaSchermoPronta{l.testo(), std::string(l.byte() % 70, 'm'), conn, op};
    default: return evento::TracciaSchermo{std::string(l.byte() % 70, 'm'), conn};
  }
}

// Aborts when a view stands anywhere before the last effect, which also rules out two views in one
// step; no view at all is accepted. Vista cannot be deduced from the argument, so callers name
// both types.
template <class Effetti, class Vista>
void vista_in_fondo(const Effetti& effetti) {
  // Adding 1 to i, rather than taking 1 from the size, keeps an empty list from wrapping round to
  // a huge unsigned bound. With three effects, 0 and 1 are looked at.
  for (std::size_t i = 0; i + 1 < effetti.size(); ++i)
    if (std::holds_alternative<Vista>(effetti[i])) std::abort();
}

}  // namespace

// After the byte for the reducer, each event is followed by one byte of time. In the first seed 1,
// 1, 0, 0, 0 reads as group "g", call "c", kind 0, a clear flag and no time passed; kind 14 then
// takes seven bytes and its time byte. A read added or moved in the functions above turns these
// seeds into other events.
std::vector<Bytes> qv::fuzz::seeds() {
  // A group call opened, joined by Bruno, its call and his pair authorised; a one-to-one call
  // offered by the peer and answered here.
  return {
      Bytes{0, 1, 1, 0, 0, 0, 1, 1, 14, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 19, 0, 1, 1, 0, 1, 1, 19, 0, 1, 1, 0},
      Bytes{1, 1, 1, 0, 1, 13, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Lettore l(data + 1, size - 1);
  std::uint64_t ora = 1'700'000'000'000;
  if (data[0] % 2 == 0) {
    StatoDellaMaglia s;
    for (int passi = 0; passi < 200 && !l.finito(); ++passi) {
      auto evento = evento_della_maglia(s, l);
      // Time stands still or moves forward, by 0 to 25,500 a step: a byte of 12 adds 1,200.
      ora += l.byte() * 100;
      // The event is drawn from s before s is moved away, and s is filled again below before it is
      // read; a check put in between has to look at esito.stato.
      auto esito = passo_della_maglia(std::move(s), std::move(evento), ora);
      vista_in_fondo<decltype(esito.effetti), effetto_maglia::Vista>(esito.effetti);
      s = std::move(esito.stato);
      if (s.membri.size() > kMembriAlPiu || s.chiamate_recenti.size() > kChiamateRecenti) std::abort();
    }
    return 0;
  }
  StatoDellaChiamata s;
  for (int passi = 0; passi < 200 && !l.finito(); ++passi) {
    auto evento = evento_della_chiamata(s, l);
    ora += l.byte() * 100;
    auto esito = passo(std::move(s), std::move(evento), ora);
    vista_in_fondo<decltype(esito.effetti), effetto::VistaCambiata>(esito.effetti);
    s = std::move(esito.stato);
  }
  return 0;
}
