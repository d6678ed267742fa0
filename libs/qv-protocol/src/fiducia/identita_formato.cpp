/*
 * Decodes a signed name list from bytes. The outer frame holds a format byte, a body with its
 * length, and one to four key and signature pairs. The body is a record of tagged fields, and its
 * delegations and revocations are records of the same form nested inside it. Only layout, sizes
 * and text encoding are judged here, while the rules on content belong to check_name_list.
 * Decoding stops at the first error and returns no partial result.
 */
#include "qv/protocol/fiducia/identita_formato.hpp"

#include <array>
#include <optional>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "fiducia/identita_corpo.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kTroncato = "byte finiti prima del previsto";
constexpr std::string_view kInCoda = "byte in piu in coda";
constexpr std::string_view kFormato = "formato dell'elenco firmato";
constexpr std::string_view kTroppoGrande = "corpo troppo grande";
constexpr std::string_view kNumeroDiFirme = "numero di firme";
constexpr std::string_view kFuoriOrdine = "campi fuori ordine o ripetuti";
constexpr std::string_view kMancante = "campo obbligatorio mancante";
constexpr std::string_view kIntero = "intero di 8 byte";
constexpr std::string_view kNonUtf8 = "testo non UTF-8";
constexpr std::string_view kTroppiNomi = "troppi nomi";
constexpr std::string_view kTroppeVoci = "troppe voci";
constexpr std::string_view kTipoDiDelega = "tipo di delega";

constexpr std::size_t kMaxNomi = 32;
constexpr std::size_t kMaxVoci = 256;
constexpr std::size_t kMaxFirme = 4;
constexpr std::size_t kMaxTipo = 32;


// The values of the defined tags 1..N of one record; higher tags are skipped unread.
template <std::size_t N>
using Campi = std::array<std::optional<ByteView>, N + 1>;

// A field is a one-byte tag, a four-byte big-endian length and the value. Tags must rise strictly,
// which excludes repeats, and tag 0 as well because previous starts at 0. The returned views point
// into the input, which must outlive them.
template <std::size_t N>
std::expected<Campi<N>, ElencoMalFormato> read_fields(ByteView bytes) {
  Campi<N> fields;
  ByteReader in(bytes);
  unsigned previous = 0;
  while (!in.at_end()) {
    // Counted before the tag is read, so the test for 5 below covers the tag and its four length
    // bytes, and the length can then be read without a check. In 01 00 00 00 02 61 62, left is 7
    // and the value is the last two bytes.
    const std::size_t left = in.remaining();
    const unsigned tag = *in.u8();
    if (tag <= previous) return mal_formato(kFuoriOrdine);
    if (left < 5) return mal_formato(kTroncato);
    const auto length = *in.u32_be();
    auto value = in.take(length);
    if (!value) return mal_formato(kTroncato);
    // The array has one slot more than N, so the tag is the index and slot 0 stays empty. A higher
    // tag is dropped, but its order and length have been checked all the same.
    if (tag <= N) fields[tag] = *value;
    previous = tag;
  }
  return fields;
}

// Absent and empty differ: a field of length 0 is present and passes here.
std::expected<ByteView, ElencoMalFormato> required(const std::optional<ByteView>& field) {
  if (!field) return mal_formato(kMancante);
  return *field;
}

std::expected<std::uint64_t, ElencoMalFormato> integer(const std::optional<ByteView>& field) {
  QV_TRY(auto value, required(field));
  // One width only, so a number has a single encoding.
  if (value.size() != 8) return mal_formato(kIntero);
  return *ByteReader(value).u64_be();
}

std::expected<std::string, ElencoMalFormato> text(const std::optional<ByteView>& field) {
  QV_TRY(auto value, required(field));
  if (!is_utf8(value)) return mal_formato(kNonUtf8);
  return std::string(as_text(value));
}

std::expected<Bytes, ElencoMalFormato> bytes(const std::optional<ByteView>& field) {
  QV_TRY(auto value, required(field));
  return Bytes(value.begin(), value.end());
}

std::expected<TipoDelega, ElencoMalFormato> kind(const std::optional<ByteView>& field) {
  QV_TRY(auto value, required(field));
  // No UTF-8 check is needed, because read_delegation_kind admits only ASCII letters, digits and
  // hyphens.
  return read_delegation_kind(as_text(value));
}

std::expected<std::vector<std::string>, ElencoMalFormato> text_list(const std::optional<ByteView>& field) {
  QV_TRY(auto value, required(field));
  ByteReader in(value);
  auto count = in.u16_be();
  if (!count) return mal_formato(kTroncato);
  if (*count > kMaxNomi) return mal_formato(kTroppiNomi);
  std::vector<std::string> out;
  for (unsigned i = 0; i < *count; ++i) {
    auto length = in.u16_be();
    if (!length) return mal_formato(kTroncato);
    auto item = in.take(*length);
    if (!item) return mal_formato(kTroncato);
    if (!is_utf8(*item)) return mal_formato(kNonUtf8);
    out.emplace_back(as_text(*item));
  }
  // The count must account for the whole field; left-over bytes are refused, not ignored.
  if (!in.at_end()) return mal_formato(kInCoda);
  return out;
}

template <typename Record>
std::expected<std::vector<Record>, ElencoMalFormato> record_list(
    const std::optional<ByteView>& field, std::expected<Record, ElencoMalFormato> (*read_item)(ByteView)) {
  QV_TRY(auto value, required(field));
  ByteReader in(value);
  auto count = in.u16_be();
  if (!count) return mal_formato(kTroncato);
  if (*count > kMaxVoci) return mal_formato(kTroppeVoci);
  // Works in two passes: all the lengths and the end of the field are checked before the first
  // record is decoded. A damaged layout is thus reported ahead of an error inside an item.
  std::vector<ByteView> items;
  for (unsigned i = 0; i < *count; ++i) {
    auto length = in.u32_be();
    if (!length) return mal_formato(kTroncato);
    auto item = in.take(*length);
    if (!item) return mal_formato(kTroncato);
    items.push_back(*item);
  }
  if (!in.at_end()) return mal_formato(kInCoda);
  std::vector<Record> out;
  for (auto item : items) {
    QV_TRY(auto record, read_item(item));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

std::expected<ElencoFirmato, ElencoMalFormato> read_signed_frame(ByteView bytes) {
  ByteReader in(bytes);
  auto format = in.u8();
  if (!format) return mal_formato(kTroncato);
  if (*format != 0x01) return mal_formato(kFormato);
  auto length = in.u32_be();
  if (!length) return mal_formato(kTroncato);
  // Tested before the body is taken or copied, so the announced length cannot ask for more than
  // the limit.
  if (*length > kMaxCorpoDellElenco) return mal_formato(kTroppoGrande);
  auto body = in.take(*length);
  if (!body) return mal_formato(kTroncato);
  auto count = in.u8();
  if (!count) return mal_formato(kTroncato);
  if (*count == 0 || *count > kMaxFirme) return mal_formato(kNumeroDiFirme);
  ElencoFirmato out{Bytes(body->begin(), body->end()), {}};
  for (unsigned i = 0; i < *count; ++i) {
    // Each pair takes 32 + 64 = 96 bytes. If the key is cut short, the pair is refused whatever
    // the second read gives.
    auto key = in.array<32>();
    auto signature = in.array<64>();
    if (!key || !signature) return mal_formato(kTroncato);
    out.firme.push_back({*key, *signature});
  }
  if (!in.at_end()) return mal_formato(kInCoda);
  return out;
}

std::expected<TipoDelega, ElencoMalFormato> read_delegation_kind(std::string_view text) {
  if (text.empty() || text.size() > kMaxTipo) return mal_formato(kTipoDiDelega);
  for (char c : text) {
    if (!name_character(c)) return mal_formato(kTipoDiDelega);
  }
  if (text == "spki-sha256") return TipoDelega::spki_sha256();
  // A well-formed but unknown kind is kept under its own text, so it does not make the whole list
  // unreadable. pinned_fingerprints passes over such delegations.
  return TipoDelega::altro(std::string(text));
}

std::expected<Delega, ElencoMalFormato> read_delega(ByteView bytes) {
  QV_TRY(auto fields, read_fields<5>(bytes));
  Delega out;
  QV_TRY(out.tipo, kind(fields[1]));
  // Written with the namespace because the parameter named bytes hides the helper function here.
  QV_TRY(out.impronta, qv::protocol::bytes(fields[2]));
  QV_TRY(out.macchina, text(fields[3]));
  QV_TRY(out.emessa, integer(fields[4]));
  QV_TRY(out.rinnovo, integer(fields[5]));
  return out;
}

std::expected<Revoca, ElencoMalFormato> read_revoca(ByteView bytes) {
  QV_TRY(auto fields, read_fields<3>(bytes));
  Revoca out;
  QV_TRY(out.tipo, kind(fields[1]));
  QV_TRY(out.impronta, qv::protocol::bytes(fields[2]));
  QV_TRY(out.quando, integer(fields[3]));
  return out;
}

std::expected<ElencoDeiNomi, ElencoMalFormato> decode_name_list_body(ByteView body) {
  // Repeated here because a body can also arrive through read_name_list_body without having passed
  // the frame's limit.
  if (body.size() > kMaxCorpoDellElenco) return mal_formato(kTroppoGrande);
  QV_TRY(auto fields, read_fields<7>(body));
  ElencoDeiNomi out;
  QV_TRY(out.versione, integer(fields[1]));
  QV_TRY(out.emesso, integer(fields[2]));
  QV_TRY(out.scade, integer(fields[3]));
  QV_TRY(out.nomi_di_servizio, text_list(fields[4]));
  QV_TRY(out.nomi_delle_macchine, text_list(fields[5]));
  // All seven fields are required, so a list with no delegations or revocations must still carry
  // the field, with a count of 0.
  QV_TRY(out.deleghe, record_list<Delega>(fields[6], &read_delega));
  QV_TRY(out.revoche, record_list<Revoca>(fields[7], &read_revoca));
  return out;
}

}  // namespace qv::protocol
