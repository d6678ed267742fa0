// Write, read, write: for generated values of every described record, the text written
// reads back from text, from a buffered value and from a parsed value to the same record,
// which writes the same bytes again.

#include <gtest/gtest.h>

#include "json_records.hpp"
#include "qv/crypto/random.hpp"
#include "qv/test/boundary_draws.hpp"

namespace json = qv::protocol::json;
namespace samples = qv::protocol::json::samples;
using qv::protocol::IdentityAddress;
using qv::protocol::RealmId;

namespace {

class Gen : public qv::test::BoundaryDraws {
 public:
  using BoundaryDraws::BoundaryDraws;

  template <class I>
  I integer() {
    auto v = u64();
    if constexpr (std::is_signed_v<I>) {
      if (v % 3 == 0) return std::numeric_limits<I>::min();
      auto magnitude = static_cast<I>(v % static_cast<std::uint64_t>(std::numeric_limits<I>::max()));
      return (v & 1) ? static_cast<I>(-magnitude) : magnitude;
    } else {
      return static_cast<I>(v);
    }
  }
  std::string text() { return BoundaryDraws::text(below(8)); }
  qv::Uuid uuid() { return qv::Uuid{rng_.array<16>()}; }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    return rng_.array<N>();
  }
  qv::Bytes byte_vector() { return rng_.bytes(below(6)); }
  template <class T, class F>
  std::vector<T> list(F&& make) {
    std::vector<T> out;
    for (std::size_t n = below(4); n > 0; --n) out.push_back(make());
    return out;
  }

  RealmId realm() { return flag() ? RealmId::public_realm() : RealmId::tenant(uuid()); }
  IdentityAddress address() { return {realm(), uuid()}; }

  samples::Campione campione() {
    samples::Campione c;
    c.testo = text();
    c.piccolo = integer<std::uint8_t>();
    c.medio = integer<std::uint16_t>();
    c.ampio = integer<std::uint32_t>();
    c.grande = integer<std::uint64_t>();
    c.stretto = integer<std::int32_t>();
    c.segnato = integer<std::int64_t>();
    c.acceso = flag();
    c.chiave = bytes<32>();
    c.firma = bytes<64>();
    c.id = uuid();
    if (flag()) c.nota = text();
    c.dati = byte_vector();
    c.nomi = list<std::string>([&] { return text(); });
    c.attivo = flag();
    return c;
  }

  samples::Evento evento() {
    switch (below(4)) {
      case 0: return samples::Vuoto{};
      case 1: return samples::Testo{text(), flag()};
      case 2: return samples::Numero{integer<std::uint64_t>()};
      default: return samples::Ignoto{};
    }
  }

  samples::Comando comando() {
    if (flag()) return {samples::Apri{uuid()}};
    return {samples::Chiudi{}};
  }

  samples::Chiuso chiuso() {
    samples::Chiuso c;
    c.a = integer<std::uint8_t>();
    if (flag()) c.b = text();
    return c;
  }

  samples::Sigillo sigillo() {
    switch (below(3)) {
      case 0: return chiuso();
      case 1: return integer<std::uint64_t>();
      default: return text();
    }
  }

  samples::Esito esito() {
    switch (below(3)) {
      case 0: return samples::Ammesso{integer<std::uint32_t>()};
      case 1: return samples::Esaurito{};
      default: {
        samples::Rinviato r{integer<std::uint64_t>(), {}};
        if (flag()) r.motivo = text();
        return r;
      }
    }
  }

  samples::Etichetta etichetta() {
    if (flag()) return samples::Nome{text()};
    return samples::Vuota{};
  }

  samples::Impostazioni impostazioni() {
    return {integer<std::uint32_t>(), {text(), integer<std::uint8_t>()}, flag()};
  }

  samples::Cornice cornice() {
    samples::Cornice c;
    c.indirizzo = address();
    c.colore = static_cast<samples::Colore>(below(3));
    c.evento = evento();
    if (flag()) c.comando = comando();
    switch (below(3)) {
      case 0: break;
      case 1: c.sfondo = std::optional<std::string>{}; break;
      default: c.sfondo = text();
    }
    for (std::size_t n = below(4); n > 0; --n) c.mappa[text()] = integer<std::uint32_t>();
    c.kem = byte_vector();
    c.ids = list<qv::Uuid>([&] { return uuid(); });
    c.segreto = bytes<32>();
    c.n_f = bytes<4>();
    c.percorso = list<qv::Key32>([&] { return bytes<32>(); });
    if (flag()) c.sigillo = sigillo();
    return c;
  }
};

template <class T>
void expect_round_trip(const T& value) {
  const std::string written = json::to_json(value);
  SCOPED_TRACE(written);
  auto from_text = json::from_json<T>(written);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_TRUE(*from_text == value);
  EXPECT_EQ(json::to_json(*from_text), written);
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    auto held = json::parse_value(written, form);
    ASSERT_TRUE(held) << held.error().text();
    auto from_value = json::from_value<T>(*held, form);
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(json::to_json(*from_value), written);
  }
}

constexpr int kRounds = 200;

TEST(JsonRoundTrip, EveryDescribedRecordWritesWhatItReads) {
  Gen gen(20261218);
  for (int i = 0; i < kRounds; ++i) {
    expect_round_trip(gen.campione());
    expect_round_trip(gen.cornice());
    expect_round_trip(gen.evento());
    expect_round_trip(gen.comando());
    expect_round_trip(gen.chiuso());
    expect_round_trip(gen.sigillo());
    expect_round_trip(gen.esito());
    expect_round_trip(gen.etichetta());
    expect_round_trip(gen.impostazioni());
    expect_round_trip(gen.realm());
    expect_round_trip(gen.address());
  }
}

TEST(JsonRoundTrip, HeldValuesWriteBackTheTextTheyCameFrom) {
  Gen gen(7);
  for (int i = 0; i < kRounds; ++i) {
    const std::string written = json::to_json(gen.cornice());
    auto held = json::parse_value(written, json::ValueForm::Buffered);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(json::to_json(*held), written);
  }
}

}  // namespace
