#pragma once
// The record codec: every wire and stored record reads and writes JSON through it.
//
// Describe a record once and read or write it in all three forms:
//
//   struct Porta {
//     Uuid id;
//     std::optional<std::string> nome;
//     Key32 chiave;
//     std::vector<Uuid> membri;
//     bool aperta = false;
//   };
//   template <> struct qv::protocol::json::Record<Porta> {
//     static constexpr std::string_view expecting = "struct Porta";  // as the error texts name it
//     static constexpr auto fields = Fields{
//         field("id", &Porta::id),                       // required
//         field("nome", &Porta::nome),                   // optional: null or absent is none
//         field("chiave", &Porta::chiave, with<ChiaveHex>),  // 32 bytes, "lunghezza errata"
//         field("membri", &Porta::membri, defaulted, omit_empty),
//         field("aperta", &Porta::aperta, defaulted),    // absent: its initialiser, false
//     };
//   };
//
//   std::string text = json::to_json(porta);             // compact, members in this order
//   auto a = json::from_json<Porta>(text);               // object or array form, whole text
//   auto b = json::from_value<Porta>(held, json::ValueForm::Buffered);
//   auto c = json::from_value<Porta>(tree, json::ValueForm::Parsed);
//
// Member types and their forms: std::string, bool, the integer types (range-checked),
// Uuid (36 lower-case characters; the other text forms read), Key32/Digest32 (hex of 32 bytes,
// "attesi 32 byte"), Sig64 (hex of 64, "attesi 64 byte"), Bytes (array of numbers; with<HexBytes>
// for hex), double (any JSON number), std::vector<T>, std::set<T>, std::map<std::string, T>,
// std::optional<T>, std::optional<std::optional<T>> (three-state), RealmId, IdentityAddress,
// nested records
// (inline with `flatten`, see record.hpp).
// Enumerations (enums.hpp): without data (UnitEnum<E>), tagged inside the object (Tagged<T>,
// with an optional catch-all such as `Ignoto`), keyed by the tag with data (Keyed<T>), tag and
// content side by side (Adjacent<T>) and untagged (Untagged<T>). Members with a form of their own (codec.hpp): HexBytes, ChiaveHex,
// HashHex, ChiaveDiVicinanzaHex, ByteArray<N>, Hex32List, LenientText, and Nullable<C>,
// ListWith<C>, MapWith<C>, Lenient<C> around any of them. Failures are JsonError values whose text() is
// the exact error text, with " at line L column C" when they arose while text was read.
// A large record declares its codec beside its description (DeclaredCodec, codec.hpp), so the
// files that read or write it call functions compiled once instead of its whole reader.

#include <string>
#include <string_view>

#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/json/codec.hpp"
#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/error.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/json/text_reader.hpp"
#include "qv/protocol/json/value.hpp"
#include "qv/protocol/json/value_reader.hpp"
#include "qv/protocol/json/writer.hpp"

namespace qv::protocol::json {

template <class T>
std::string to_json(const T& value) {
  Writer w;
  Codec<T>::write(w, value);
  return w.take();
}

// As to_json, but a text member that is not UTF-8 is refused, not replaced: for records whose
// texts come from outside and must be stored as given or not at all.
template <class T>
[[nodiscard]] Result<std::string> to_json_checked(const T& value) {
  Writer w;
  Codec<T>::write(w, value);
  if (const auto at = w.invalid_utf8_at()) return std::unexpected(invalid_utf8(*at));
  return w.take();
}

// The one way to write a record that holds keys: the text never leaves wiping storage.
template <class T>
SecretBytes to_json_secret(const T& value) {
  Writer w;
  Codec<T>::write(w, value);
  return w.take_secret();
}

// One value of T that fills the whole text, white space around it aside.
template <class T>
[[nodiscard]] Result<T> from_json(std::string_view text) {
  TextReader r(text);
  auto out = Codec<T>::read(r);
  if (!out) return out;
  if (auto end = r.end(); !end) return std::unexpected(std::move(end).error());
  return out;
}

template <class T>
[[nodiscard]] Result<T> from_value(const Value& value, ValueForm form) {
  ValueReader r(value, form);
  return Codec<T>::read(r);
}

// A whole text as a held value of the given form.
[[nodiscard]] Result<Value> parse_value(std::string_view text, ValueForm form = ValueForm::Parsed);

// A value as the held value of its JSON, as an enclosing record holds a member.
template <class T>
Value to_value(const T& value, ValueForm form) {
  // Text that the writer made always parses.
  return *parse_value(to_json(value), form);
}

// A held value as compact JSON, members in the order held (sorted for a parsed value).
std::string to_json(const Value& value);

}  // namespace qv::protocol::json
