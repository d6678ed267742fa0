/*
 * Reads CBOR items into records and writes records back, both driven by one constexpr table of
 * fields per record. The first head chooses the path: read_record_into sends a map to read_map,
 * which finds fields by name, and an array or certain byte strings to read_array, which takes them
 * by position. Both hand each value to the read_value overload of the member's type, and
 * write_record mirrors this with write_value. A value's head is read before its reader is called,
 * so readers receive a token and take only what follows it. Failures travel up as texts, and the
 * first one ends the record.
 */
#pragma once
// One description per record serves its map form, its array form and its writing: each
// field's name, member, whether it is required or has a default, and when it is written.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/export/cbor.hpp"
#include "qv/export/intestazione.hpp"

namespace qv::esportazione::campi {

using cbor::Lettore;
using cbor::Tipo;
using cbor::Token;

// Consulted in reading only; what the writer leaves out is decided by Scrittura, so the two must
// be chosen together: a required field that is omitted in writing could not be read back.
enum class Presenza : std::uint8_t {
  Richiesto,
  // Absent is the member's default; an optional member's absent is also null.
  Predefinito,
};

// How a field is written. The three choices whose names begin with Se share one test in `written`:
// the field is left out while its member is the default. NullSeAssente keeps the field, and an
// empty optional then goes out as null.
enum class Scrittura : std::uint8_t {
  Sempre,
  SePresente,
  SeImpostato,
  NullSeAssente,
  SeNonPredefinito,
};

template <typename T, typename M>
struct Campo {
  std::string_view nome;
  // A pointer to member, so that the same entry serves to fill a record in reading and to take its
  // value in writing.
  M T::*membro;
  Presenza presenza;
  Scrittura scrittura;
};

template <typename T, typename... M>
struct Descrizione {
  // "struct variant Frame::Identity", "struct Intestazione".
  std::string_view atteso;
  std::tuple<Campo<T, M>...> campi;
  // The fields' names in their order, for the lookup of each name read.
  std::array<std::string_view, sizeof...(M)> nomi;
  // Bit i: the field i is required.
  std::uint32_t richiesti;
};

// Builds the name list and the mask of required fields from the entries, in the order given, which
// is also the order of the array form. With fields required, defaulted, required the mask is
// binary 101, that is 5.
template <typename T, typename... M>
constexpr Descrizione<T, M...> descrizione(std::string_view atteso, Campo<T, M>... campi) {
  // The mask here and the one of fields seen in read_map have 32 bits; one more field would have
  // no bit of its own.
  static_assert(sizeof...(M) <= 32);
  std::uint32_t richiesti = 0;
  std::uint32_t bit = 1;
  ((richiesti |= campi.presenza == Presenza::Richiesto ? bit : 0, bit <<= 1), ...);
  return {atteso, {campi...}, {campi.nome...}, richiesti};
}

// Names are short: compared in place rather than through a call to memcmp.
constexpr bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <typename T, typename M>
constexpr Campo<T, M> richiesto(std::string_view nome, M T::*membro, Scrittura s = Scrittura::Sempre) {
  return {nome, membro, Presenza::Richiesto, s};
}
// The writing rule has no default here, unlike in `richiesto`: each defaulted field must say when
// it is left out.
template <typename T, typename M>
constexpr Campo<T, M> predefinito(std::string_view nome, M T::*membro, Scrittura s) {
  return {nome, membro, Presenza::Predefinito, s};
}

// The names of an enumeration written as text.
template <typename E>
struct NomiDi;
template <>
struct NomiDi<Scopo> {
  static constexpr std::string_view atteso = "enum Scopo";
  // The names stand in the enumerators' order, because reading turns a position into the
  // enumerator and writing does the reverse: "gdpr_portability" at position 2 is
  // Scopo::GdprPortability. A new enumerator needs its name at the same position.
  static constexpr std::array<std::string_view, 4> nomi{"backup", "device_transfer", "gdpr_portability",
                                                        "compliance"};
};
template <>
struct NomiDi<TipoArtefatto> {
  static constexpr std::string_view atteso = "enum TipoArtefatto";
  static constexpr std::array<std::string_view, 3> nomi{"indice", "pacco", "rubrica"};
};

// Three names a, b and c give "`a`, `b` or `c`"; a single one stands alone.
template <typename N>
std::string one_of(const N& nomi) {
  std::string out;
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    if (i) out += i + 1 == nomi.size() ? " or " : ", ";
    out += fmt::format("`{}`", nomi[i]);
  }
  return out;
}

// A name from the input, printable in an error text.
inline std::string printable(std::string_view name) {
  std::string out;
  // Works on bytes, not characters: a letter that takes two bytes in UTF-8 becomes two question
  // marks.
  for (unsigned char c : name) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

// One value: its first head after the tags, the last tag's number, and whether it is an
// element of a byte string read as an array of its bytes.
struct Valore {
  Token token;
  std::optional<std::uint64_t> tag;
  // Set by read_array on values it makes out of single bytes. The readers look at it to refuse
  // such a value, or to word the error differently.
  bool da_byte = false;
};

using cbor::ReadResult;

inline std::string invalid_type(const Token& t, std::string_view atteso) {
  return fmt::format("invalid type: {}, expected {}", cbor::describe(t), atteso);
}

// Takes a plain unsigned integer, or a byte string under tag 2, CBOR's form for big positive
// integers, when it fits in 64 bits. Tag 3 marks a negative one and gets the same error as a plain
// negative.
inline std::expected<std::uint64_t, std::string> read_unsigned(Lettore& r, const Valore& v) {
  const Token& t = v.token;
  if (t.tipo == Tipo::Unsigned) return t.valore;
  if (t.tipo == Tipo::Negative) return std::unexpected(std::string("unexpected negative integer"));
  if (v.tag && (t.tipo == Tipo::Bytes || t.tipo == Tipo::BytesIndef) && (*v.tag == 2 || *v.tag == 3)) {
    if (*v.tag == 3) return std::unexpected(std::string("unexpected negative integer"));
    auto bytes = r.bytes(t);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    std::uint64_t value = 0;
    std::size_t cifre = 0;
    for (std::uint8_t b : *bytes) {
      // Leading zeros do not count towards the eight bytes allowed: 00 00 01 00 has two
      // significant bytes and gives 256, while nine significant bytes are too large. An empty
      // string gives 0.
      if (cifre == 0 && b == 0) continue;
      if (++cifre > 8) return std::unexpected(std::string("integer too large"));
      value = (value << 8) | b;
    }
    return value;
  }
  return std::unexpected(invalid_type(t, "integer"));
}

// A template over the target so that a secret text is read straight into its SecretString, with no
// std::string made here on the way.
template <typename Text>
ReadResult read_text_into(Lettore& r, const Valore& v, Text& out) {
  const Token& t = v.token;
  if (v.da_byte) return std::unexpected(invalid_type(t, "a string"));
  if (t.tipo != Tipo::Text && t.tipo != Tipo::TextIndef) return std::unexpected(invalid_type(t, "string"));
  return r.text_into(t, out);
}

inline ReadResult read_value(Lettore& r, const Valore& v, std::string& out) { return read_text_into(r, v, out); }
inline ReadResult read_value(Lettore& r, const Valore& v, SecretString& out) { return read_text_into(r, v, out); }

inline ReadResult read_value(Lettore&, const Valore& v, bool& out) {
  if (v.token.tipo != Tipo::Bool) return std::unexpected(std::string("expected bool"));
  out = v.token.valore != 0;
  return {};
}

inline ReadResult read_value(Lettore& r, const Valore& v, std::uint64_t& out) {
  auto value = read_unsigned(r, v);
  if (!value) return std::unexpected(std::move(value).error());
  out = *value;
  return {};
}

template <typename U>
  requires(std::is_same_v<U, std::uint32_t> || std::is_same_v<U, std::uint16_t>)
ReadResult read_value(Lettore& r, const Valore& v, U& out) {
  auto value = read_unsigned(r, v);
  if (!value) return std::unexpected(std::move(value).error());
  // Checked before the cast, which would otherwise drop the high bits: 65536 for a 16-bit member
  // is an error, not 0.
  if (*value > std::numeric_limits<U>::max())
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", *value,
                                       std::is_same_v<U, std::uint32_t> ? "u32" : "u16"));
  out = static_cast<U>(*value);
  return {};
}

// The head of the next item, with the tags before it.
inline ReadResult read_head(Lettore& r, Valore& v) { return r.head_into(v.token, &v.tag); }

// Each item of the array or map that `t` opens, of a counted or an indefinite length, through
// `per_elemento` (an ReadResult()); the reader's level is put back after each item and after the last.
template <typename F>
ReadResult each_element(Lettore& r, const Token& t, F&& per_elemento) {
  // For a counted map the token's value is the number of pairs, so `per_elemento` must take a name
  // and its value in one call; for an array it takes one element.
  const bool indefinito = t.tipo == Tipo::ArrayIndef || t.tipo == Tipo::MapIndef;
  const std::size_t livello = r.livello();
  if (auto entered = r.enter(); !entered) return entered;
  for (std::uint64_t i = 0;; ++i) {
    if (!indefinito && i == t.valore) break;
    if (indefinito) {
      auto fine = r.at_break();
      if (!fine) return std::unexpected(std::move(fine).error());
      // The break has only been looked at so far; it is taken here, so that the reader stands
      // after the whole item when the loop ends.
      if (*fine) {
        (void)r.next();
        break;
      }
    }
    const std::size_t dentro = r.livello();
    if (auto fatto = per_elemento(); !fatto) return fatto;
    // Each item starts from the same level, whatever the one before it entered, so a long list
    // does not use up the nesting allowed.
    r.restore(dentro);
  }
  r.restore(livello);
  return {};
}

inline ReadResult read_value(Lettore& r, const Valore& v, std::vector<std::string>& out) {
  const Token& t = v.token;
  if (t.tipo == Tipo::Bytes && !v.da_byte) {
    // A byte string stands for the list of its bytes, none of which is a text.
    if (t.dati.empty()) return {};
    // The error speaks of the first byte as if it were a list element: a string starting with 0x41
    // is reported as the integer 65 where a text was expected.
    return std::unexpected(invalid_type(Token{Tipo::Unsigned, t.dati[0], 0, {}}, "string"));
  }
  if (t.tipo != Tipo::Array && t.tipo != Tipo::ArrayIndef) return std::unexpected(invalid_type(t, "array"));
  // Filled apart and moved at the end, so a failure halfway leaves `out` as it was.
  std::vector<std::string> list;
  auto letti = each_element(r, t, [&]() -> ReadResult {
    Valore elemento;
    if (auto read = read_head(r, elemento); !read) return read;
    std::string text;
    if (auto read = read_value(r, elemento, text); !read) return read;
    list.push_back(std::move(text));
    return {};
  });
  if (!letti) return letti;
  out = std::move(list);
  return {};
}

// Accepts a byte string, or an array with one integer per byte. The array form goes through
// read_unsigned, so an element may itself be a tagged big integer as long as it is at most 255.
inline ReadResult read_value(Lettore& r, const Valore& v, Bytes& out) {
  const Token& t = v.token;
  if (t.tipo == Tipo::Bytes || t.tipo == Tipo::BytesIndef) {
    if (v.da_byte) return std::unexpected(invalid_type(t, "byte buffer"));
    auto bytes = r.bytes(t);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    out = std::move(*bytes);
    return {};
  }
  if (t.tipo != Tipo::Array && t.tipo != Tipo::ArrayIndef) return std::unexpected(invalid_type(t, "byte buffer"));
  Bytes bytes;
  auto letti = each_element(r, t, [&]() -> ReadResult {
    Valore elemento;
    if (auto read = read_head(r, elemento); !read) return read;
    auto value = read_unsigned(r, elemento);
    if (!value) {
      // A plain negative keeps its own message; every other failure, a big integer over 64 bits
      // included, is reported as a wrong type for a byte.
      if (elemento.token.tipo == Tipo::Negative) return std::unexpected(std::move(value).error());
      return std::unexpected(invalid_type(elemento.token, "u8"));
    }
    if (*value > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", *value));
    bytes.push_back(static_cast<std::uint8_t>(*value));
    return {};
  });
  if (!letti) return letti;
  out = std::move(bytes);
  return {};
}

template <typename E>
  requires std::is_enum_v<E>
ReadResult read_value(Lettore& r, const Valore& v, E& out) {
  const Token& t = v.token;
  if (t.tipo != Tipo::Text && t.tipo != Tipo::TextIndef) return std::unexpected(invalid_type(t, NomiDi<E>::atteso));
  auto text = r.text(t);
  if (!text) return std::unexpected(std::move(text).error());
  const auto& nomi = NomiDi<E>::nomi;
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    if (nomi[i] == *text) {
      // The position found is the enumerator's value, which holds because the names follow the
      // enumerators' order.
      out = static_cast<E>(i);
      return {};
    }
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", printable(*text), one_of(nomi)));
}

// Null and undefined make an optional field absent.
template <typename M>
ReadResult read_value(Lettore& r, const Valore& v, std::optional<M>& out) {
  if (v.token.tipo == Tipo::Null || v.token.tipo == Tipo::Undefined) {
    if (!v.da_byte) {
      out.reset();
      return {};
    }
  }
  // The value is made first and read in place; on failure it is dropped again, so no half-read
  // value is left looking present.
  auto read = read_value(r, v, out.emplace());
  if (!read) out.reset();
  return read;
}

// A field or kind name: a definite text or byte string of at most 4,096 bytes.
inline std::expected<std::string_view, std::string> read_name(Lettore& r, std::string_view atteso) {
  const std::size_t livello = r.livello();
  Token head;
  if (auto read = r.head_into(head); !read) return std::unexpected(std::move(read).error());
  r.restore(livello);
  if ((head.tipo != Tipo::Text && head.tipo != Tipo::Bytes) || head.dati.size() > cbor::kNomeMassimo)
    return std::unexpected(invalid_type(head, atteso));
  return as_text(head.dati);
}

// Binds one position to its member at compile time, which gives every field's reader the same
// signature and lets them share a table.
template <std::size_t I, typename T, typename D>
ReadResult read_member(Lettore& r, const D& d, T& out, const Valore& v) {
  return read_value(r, v, out.*(std::get<I>(d.campi).membro));
}

// The field at `indice`, through one table of readers, one per field.
template <typename T, typename D, std::size_t... I>
ReadResult read_field(Lettore& r, const D& d, T& out, std::size_t indice, const Valore& v, std::index_sequence<I...>) {
  using Lettura = ReadResult (*)(Lettore&, const D&, T&, const Valore&);
  static constexpr std::array<Lettura, sizeof...(I)> kLetture{&read_member<I, T, D>...};
  // No range check: the index must come from field_index, which returns only positions inside the
  // description.
  return kLetture[indice](r, d, out, v);
}

template <typename D>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(D::campi)>;
}

// The field named `nome`, looked for first at `atteso`: a writer puts the fields in their order.
template <typename T, typename... M>
std::optional<std::size_t> field_index(const Descrizione<T, M...>& d, std::string_view nome, std::size_t atteso) {
  constexpr std::size_t n = sizeof...(M);
  for (std::size_t k = 0; k < n; ++k) {
    // Starts at the expected position and wraps round: with five fields and 3 expected, it tries
    // 3, 4, 0, 1, 2. Every field is tried once at most, so the order of the names changes the cost
    // but not the result.
    const std::size_t i = atteso + k < n ? atteso + k : atteso + k - n;
    if (same_name(d.nomi[i], nome)) return i;
  }
  return std::nullopt;
}

template <typename T, typename... M>
ReadResult read_map(Lettore& r, const Descrizione<T, M...>& d, const Token& first, T& out) {
  constexpr std::size_t n = sizeof...(M);
  // Bit i: the field i was read.
  std::uint32_t visti = 0;
  std::size_t atteso = 0;
  auto letti = each_element(r, first, [&]() -> ReadResult {
    auto nome = read_name(r, "field identifier");
    if (!nome) return std::unexpected(std::move(nome).error());
    Valore v;
    if (auto read = read_head(r, v); !read) return read;
    if (auto indice = field_index(d, *nome, atteso)) {
      const std::uint32_t bit = std::uint32_t{1} << *indice;
      // Only described fields are tracked; an unknown name may occur twice, since its values are
      // skipped.
      if (visti & bit) return std::unexpected(fmt::format("duplicate field `{}`", *nome));
      visti |= bit;
      // The next name is expected to be the following field, or the first again after the last. A
      // field the writer left out costs one more comparison.
      atteso = *indice + 1 < n ? *indice + 1 : 0;
      return read_field(r, d, out, *indice, v, std::make_index_sequence<n>{});
    }
    // The value's head is already read, so the skip starts from its token. An archive with fields
    // this description lacks can thus still be read.
    return r.skip(v.token);
  });
  if (!letti) return letti;
  // The mask settles the usual case without visiting the fields. With required bits 101 and only
  // bit 0 seen, the test fails and the walk below names the first missing field in the
  // description's order.
  if ((visti & d.richiesti) == d.richiesti) return {};
  std::string missing;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... c) {
        ((missing.empty() && c.presenza == Presenza::Richiesto && !((visti >> i) & 1)
              ? (void)(missing = fmt::format("missing field `{}`", c.nome))
              : void(),
          ++i),
         ...);
      },
      d.campi);
  if (!missing.empty()) return std::unexpected(std::move(missing));
  return {};
}

// `at` is the position of the required field that found no element, and `n` the number of fields
// described.
inline std::string invalid_length(std::size_t at, std::string_view atteso, std::size_t n) {
  return fmt::format("invalid length {}, expected {} with {} element{}", at, atteso, n, n == 1 ? "" : "s");
}

// The array form: from a CBOR array, or from a byte string read as the array of its bytes.
template <typename T, typename... M>
ReadResult read_array(Lettore& r, const Descrizione<T, M...>& d, const Token& first, ByteView octets, T& out) {
  constexpr std::size_t n = sizeof...(M);
  const bool da_byte = first.tipo != Tipo::Array && first.tipo != Tipo::ArrayIndef;
  const std::size_t livello = r.livello();
  if (auto entered = r.enter(); !entered) return entered;
  // Elements taken, while `indice` counts fields visited: the two part when the input ends early
  // and the remaining fields are only checked for being required.
  std::uint64_t letti = 0;
  ReadResult esito{};
  std::size_t indice = 0;
  auto one = [&](const auto& campo) {
    // The fold below visits every field and cannot be left early, so after a failure the remaining
    // calls return here and the first error is kept.
    if (!esito) return;
    const std::size_t at = indice++;
    bool piu = false;
    if (da_byte) {
      piu = letti < octets.size();
    } else if (first.tipo == Tipo::Array) {
      piu = letti < first.valore;
    } else {
      // The break is looked at and not taken, so once reached it answers the same for each field
      // still to come, and these keep their defaults or fail as required.
      auto fine = r.at_break();
      if (!fine) {
        esito = std::unexpected(std::move(fine).error());
        return;
      }
      piu = !*fine;
    }
    if (!piu) {
      if (campo.presenza == Presenza::Richiesto) esito = std::unexpected(invalid_length(at, d.atteso, n));
      return;
    }
    Valore v;
    const std::size_t dentro = r.livello();
    if (da_byte) {
      // Each byte stands for an unsigned integer, so it can fill a numeric field; a text field
      // refuses it.
      v.token = Token{Tipo::Unsigned, octets[letti], 0, {}};
      v.da_byte = true;
    } else {
      if (auto read = r.head_into(v.token, &v.tag); !read) {
        esito = std::move(read);
        return;
      }
    }
    ++letti;
    esito = read_value(r, v, out.*(campo.membro));
    // Put back even when the value failed; the error itself waits in `esito`.
    r.restore(dentro);
  };
  std::apply([&](const auto&... c) { (one(c), ...); }, d.campi);
  r.restore(livello);
  return esito;
}

// A record: a map, or an array unless the record is a header. A tagged record is refused.
// Read into `out`, a record as its type makes it; after a failure `out` holds part of the input.
template <typename T, typename... M>
ReadResult read_record_into(Lettore& r, const Descrizione<T, M...>& d, const Token& first, bool anche_array, T& out) {
  if (first.tipo == Tipo::Map || first.tipo == Tipo::MapIndef) return read_map(r, d, first, out);
  if (anche_array && (first.tipo == Tipo::Array || first.tipo == Tipo::ArrayIndef))
    return read_array(r, d, first, {}, out);
  if (anche_array && first.tipo == Tipo::BytesIndef) {
    // The chunks are joined into a buffer that lives until read_array returns, since the elements
    // are read out of it by index.
    auto bytes = r.bytes(first);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return read_array(r, d, first, *bytes, out);
  }
  // Only a byte string longer than the name limit is read as an array: one of 5,000 bytes goes on,
  // one of 4,096 is refused as a wrong type.
  if (anche_array && first.tipo == Tipo::Bytes && first.dati.size() > cbor::kNomeMassimo)
    return read_array(r, d, first, first.dati, out);
  return std::unexpected(invalid_type(first, d.atteso));
}

template <typename T, typename... M>
std::expected<T, std::string> read_record(Lettore& r, const Descrizione<T, M...>& d, const Token& first,
                                          bool anche_array) {
  // Fields absent from the input are not touched in reading, so their defaults come from this
  // fresh record. A caller of read_record_into must pass one in the same state, or old values
  // would remain.
  T out{};
  if (auto read = read_record_into(r, d, first, anche_array, out); !read) return std::unexpected(std::move(read).error());
  return out;
}

// Writing.

template <typename M>
struct IsOptional : std::false_type {};
template <typename M>
struct IsOptional<std::optional<M>> : std::true_type {};

// For an optional only absence is the default: an optional bool holding false is written, while a
// plain false may be left out. Texts, lists and byte buffers are default when empty.
template <typename M>
bool is_default(const M& v) {
  if constexpr (IsOptional<M>::value)
    return !v.has_value();
  else if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>)
    return v == M{};
  else
    return v.empty();
}

template <typename M>
bool written(const M& v, Scrittura s) {
  switch (s) {
    case Scrittura::Sempre:
    case Scrittura::NullSeAssente: return true;
    case Scrittura::SePresente:
    case Scrittura::SeImpostato:
    case Scrittura::SeNonPredefinito: return !is_default(v);
  }
  return true;
}

template <typename B>
void write_value(cbor::BasicScrittore<B>& w, const std::string& v) { w.text(v); }
// Passed on as a view, so no ordinary string with the secret's text is made here.
template <typename B>
void write_value(cbor::BasicScrittore<B>& w, const SecretString& v) { w.text(std::string_view(v.data(), v.size())); }
// bool also satisfies std::is_unsigned_v; this overload wins over the unsigned one because it is
// the more specialized, and keeps a flag from being written as an integer.
template <typename B>
void write_value(cbor::BasicScrittore<B>& w, bool v) { w.boolean(v); }
template <typename B, typename U>
  requires std::is_unsigned_v<U>
void write_value(cbor::BasicScrittore<B>& w, U v) { w.unsigned_int(v); }
template <typename B>
void write_value(cbor::BasicScrittore<B>& w, const std::vector<std::string>& v) {
  w.array(v.size());
  for (const auto& s : v) w.text(s);
}
template <typename B>
void write_value(cbor::BasicScrittore<B>& w, const Bytes& v) { w.bytes(v); }
template <typename B, typename E>
  requires std::is_enum_v<E>
void write_value(cbor::BasicScrittore<B>& w, E v) { w.text(NomiDi<E>::nomi[static_cast<std::size_t>(v)]); }
// Null goes out only when the field's rule writes it though absent. Overloads for the contained
// types must be declared above this one: argument lookup covers the namespaces of the arguments,
// and this one is not among them.
template <typename B, typename M>
void write_value(cbor::BasicScrittore<B>& w, const std::optional<M>& v) {
  if (v)
    write_value(w, *v);
  else
    w.null();
}

template <typename B, typename T, typename... M>
void write_record(cbor::BasicScrittore<B>& w, const Descrizione<T, M...>& d, const T& v) {
  std::size_t count = 0;
  // CBOR's definite map head gives the number of pairs before the pairs themselves, so the fields
  // are counted first. Both passes must use the same test: if six of fourteen fields pass, the
  // head says 6 and exactly six pairs have to follow.
  std::apply([&](const auto&... c) { ((count += written(v.*(c.membro), c.scrittura) ? 1 : 0), ...); }, d.campi);
  w.map(count);
  std::apply(
      [&](const auto&... c) {
        ((written(v.*(c.membro), c.scrittura) ? (void)(w.text(c.nome), write_value(w, v.*(c.membro))) : void()), ...);
      },
      d.campi);
}

}  // namespace qv::esportazione::campi
