#pragma once
// The plaintext an envelope seals: the message body and what the session sends beside it.
// Sealing writes it and opening reads it from this one description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

struct EnvelopePayload {
  std::string id;
  // JSON text whose objects have their members in ascending key order: the form the
  // franking covers. What the message says: wiped.
  SecretString body;
  std::optional<std::string> fallback;
  std::optional<KtGossip> gossip;
  // The side data (`DatiALato`), member by member: a payload may come in the array form, where
  // a record nested among the members has no place.
  std::optional<Key32> access_key;
  bool permesso = false;
  std::uint8_t fase = 0;
  std::optional<Profilo> profilo;
  // The members from here on are ignored when they do not read.
  std::optional<ChiaveDiVicinanza> vicinanza;
  std::optional<std::string> elenco_dei_miei;
  std::optional<TestaNelMessaggio> testa_catena;
  std::uint8_t file_diretti = 0;
  std::optional<PassaDalServer> passa_dal_server;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

// JSON text of any value, written as it stands; read back with its objects' members in
// ascending key order, the last of a repeated key kept.
struct KeyOrderedJson {
  using value_type = SecretString;
  [[nodiscard]] static Result<SecretString> read(TextReader& r) {
    // Written again without white space, the value is seldom longer than the rest of the
    // text it came from: a long one then grows no copy.
    Writer text;
    text.reserve(r.unread());
    auto value = r.read_any(ValueForm::Parsed);
    if (!value) return std::unexpected(std::move(value).error());
    write_value(text, *value);
    return std::move(text).release();
  }
  static void write(Writer& w, const SecretString& text) { w.raw(text); }
};

template <>
struct Record<EnvelopePayload> {
  using P = EnvelopePayload;
  static constexpr std::string_view expecting = "struct EnvelopePayload";
  static constexpr auto fields = Fields{
      field("id", &P::id, defaulted),
      field("body", &P::body, with<KeyOrderedJson>),
      field("fallback", &P::fallback, defaulted, omit_empty),
      field("gossip", &P::gossip, defaulted, omit_empty),
      field("access_key", &P::access_key, defaulted, omit_empty),
      field("permesso", &P::permesso, defaulted, omit_empty),
      field("fase", &P::fase, defaulted, omit_empty),
      field("profilo", &P::profilo, defaulted, omit_empty),
      field("vicinanza", &P::vicinanza, with<Lenient<Typed<std::optional<ChiaveDiVicinanza>>>>, defaulted, omit_empty),
      field("elenco_dei_miei", &P::elenco_dei_miei, with<LenientText>, defaulted, omit_empty),
      field("testa_catena", &P::testa_catena, with<TestaNelMessaggioLenient>, defaulted, omit_empty),
      field("file_diretti", &P::file_diretti, with<Lenient<Typed<std::uint8_t>>>, defaulted, omit_empty),
      field("passa_dal_server", &P::passa_dal_server, with<Lenient<Typed<std::optional<PassaDalServer>>>>, defaulted,
            omit_empty),
  };
};

}  // namespace qv::protocol::json
