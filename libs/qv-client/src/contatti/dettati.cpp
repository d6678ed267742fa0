/*
 * Creates, answers and opens invites dictated as nine digits. On the dictating side new_dictation
 * draws the digits and a scalar k, seals the invite under a key derived from k·P, and records the
 * offer in OfferteDettate; answer_dictated_evaluation later finds that offer and multiplies the
 * received point by the same k. The typing side calls blind_dictated_digits, then
 * unblind_dictated_rows with the same r, then open_dictated_rows. Expired offers are dropped when
 * the table is queried or evaluated, not by a timer.
 */
#include "contatti/dettati.hpp"

#include <algorithm>
#include <array>

#include "contatti/normalizza.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/oprf.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kHashToGroup = "morvane/v1/oprf/hash-to-group";
constexpr std::string_view kAadLabel = "morvane/v1/invito-dettato";

constexpr std::array<std::array<std::uint8_t, 10>, 10> kDamm = {{
    {0, 3, 1, 7, 5, 9, 8, 6, 4, 2},
    {7, 0, 9, 2, 1, 5, 4, 8, 6, 3},
    {4, 2, 0, 6, 8, 7, 1, 3, 5, 9},
    {1, 7, 5, 0, 9, 8, 3, 4, 2, 6},
    {6, 1, 2, 3, 0, 4, 5, 9, 7, 8},
    {3, 6, 7, 4, 2, 0, 9, 5, 8, 1},
    {5, 8, 6, 9, 7, 2, 0, 1, 3, 4},
    {8, 9, 4, 5, 3, 6, 2, 0, 1, 7},
    {9, 4, 3, 8, 6, 1, 7, 2, 0, 5},
    {2, 5, 8, 1, 4, 3, 6, 7, 9, 0},
}};

// The Damm check: the running value picks the row and the next digit the column. For "12" it goes
// 0, 3, 5, so 5 is the check digit and "125" ends at 0. A single wrong digit or a swap of two
// different neighbours never ends at 0. The input must be ASCII digits only, since each one
// indexes the table unchecked.
std::uint8_t damm_value(std::string_view digits) {
  std::uint8_t value = 0;
  for (char d : digits) value = kDamm[value][static_cast<std::uint8_t>(d - '0')];
  return value;
}

// The nonce can stay constant because new_dictation draws a fresh scalar for each offer, so a
// derived key seals one invite. Sealing and opening must use the same value.
const Nonce12 kZeroNonce{};

std::size_t word_count(std::string_view normalized) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : normalized) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

}  // namespace

// Length and character range are tested first, because damm_value would index outside its table on
// anything but digits.
bool damm_nine_digits_ok(std::string_view digits) {
  if (digits.size() != 9 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return damm_value(digits) == 0;
}

std::string new_dictated_digits(RandomSource& random) {
  std::string digits;
  while (digits.size() < 8) {
    std::uint8_t b = 0;
    random.fill(std::span(&b, 1));
    // The 250 accepted values give each digit exactly 25 bytes; keeping 250 to 255 as well would
    // favour 0 to 5. A rejected byte is simply drawn again.
    if (b <= 249) digits += static_cast<char>('0' + b % 10);
  }
  // The check digit is the running value itself: table[v][v] is 0 on the diagonal.
  digits += static_cast<char>('0' + damm_value(digits));
  return digits;
}

// Three normalized words decide before digits are counted. The check digit is not tested here, so
// NoveCifre only says that nine digits were found.
CodiceDigitato classify_dictated_code(std::string_view typed) {
  if (word_count(normalize_dictated_words(typed)) == 3) return CodiceDigitato::TreParole;
  return regole::ascii_digits(typed).size() == 9 ? CodiceDigitato::NoveCifre : CodiceDigitato::Nessuno;
}

// Binding the id into the authenticated data means an envelope sealed for one offer does not open
// under another row's id.
Bytes invito_dettato_aad(std::string_view id) {
  Bytes out = to_bytes(kAadLabel);
  // GCC 12 at -O2 takes the label's length for the vector's room and reports the append as past it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  out.insert(out.end(), id.begin(), id.end());
#pragma GCC diagnostic pop
  return out;
}

// Both sides must reach the same point P from the same digits, so changing the label or the order
// of the parts makes their codes incompatible.
Key32 dictated_point(std::string_view digits) {
  return crypto::ristretto_from_uniform(crypto::sha512_of_parts({as_bytes(kHashToGroup), as_bytes(digits)}));
}

SecretKey32 dictated_seal_key(std::string_view digits, const Key32& evaluated) {
  const std::array<Key32, 1> elements{evaluated};
  return crypto::oprf_finalize(as_bytes(digits), elements);
}

Bytes seal_dictated_invite(const SecretKey32& key, std::string_view id, std::string_view invite_text) {
  return crypto::aead_seal(key.expose(), kZeroNonce, invito_dettato_aad(id), as_bytes(invite_text));
}

// Computes r·P, which hides the digits from whoever evaluates it. A failed check digit returns
// before any point exists, so a mistyped code need not cost an attempt. The caller has to keep r,
// as unblinding needs it.
std::optional<Accecato> blind_dictated_digits(std::string_view digits, RandomSource& random) {
  if (!damm_nine_digits_ok(digits)) return std::nullopt;
  Accecato out{crypto::ristretto_scalar_random(random), {}};
  auto punto = crypto::ristretto_mul(out.r, dictated_point(digits));
  if (!punto) return std::nullopt;
  out.punto = *punto;
  return out;
}

// Multiplying by the inverse of r turns k·r·P into k·P, the element the invite was sealed with. A
// row with malformed hex or a point that cannot be multiplied is dropped and the rest go on; if r
// has no inverse the result is empty.
std::vector<protocol::RigaDettata> unblind_dictated_rows(const SecretKey32& r,
                                                         std::vector<protocol::RigaDettata> rows) {
  std::vector<protocol::RigaDettata> out;
  const auto inverse = crypto::ristretto_scalar_invert(r);
  if (!inverse) return out;
  for (auto& row : rows) {
    const auto valutato = from_hex_fixed<32>(row.valutato);
    if (!valutato) continue;
    const auto unblinded = crypto::ristretto_mul(*inverse, *valutato);
    if (!unblinded) continue;
    row.valutato = to_hex(*unblinded);
    out.push_back(std::move(row));
  }
  return out;
}

// Expects rows already unblinded. Each row yields its own key from the same digits, and the first
// envelope that authenticates and holds valid UTF-8 wins; a row that fails is skipped, since it
// may belong to a different code.
std::variant<std::string, CifreNonAprono> open_dictated_rows(std::string_view typed,
                                                            std::span<const protocol::RigaDettata> rows) {
  const std::string digits = regole::ascii_digits(typed);
  if (!damm_nine_digits_ok(digits)) {
    // Reached only when the digits fail the check, so nine digits here mean a wrong check digit,
    // not a wrong count.
    switch (classify_dictated_code(typed)) {
      case CodiceDigitato::NoveCifre: return CifreNonAprono::CifraNonTorna;
      case CodiceDigitato::TreParole: return CifreNonAprono::VersionePrecedente;
      case CodiceDigitato::Nessuno: return CifreNonAprono::NonSonoNove;
    }
  }
  for (const auto& row : rows) {
    const auto valutato = from_hex_fixed<32>(row.valutato);
    if (!valutato) continue;
    const auto busta = from_hex(row.busta);
    if (!busta) continue;
    const SecretKey32 key = dictated_seal_key(digits, *valutato);
    auto opened = crypto::aead_open(key.expose(), kZeroNonce, invito_dettato_aad(row.id), *busta);
    if (!opened || !regole::is_valid_utf8(*opened)) continue;
    return std::string(as_text(*opened));
  }
  return CifreNonAprono::NessunaRiga;
}

ClientError dictated_code_error(CifreNonAprono kind) {
  switch (kind) {
    case CifreNonAprono::CifraNonTorna: return errore<Codice::cifra_non_torna>();
    case CifreNonAprono::VersionePrecedente: return errore<Codice::cifre_da_versione_precedente>();
    case CifreNonAprono::NessunaRiga: return errore<Codice::cifre_non_aprono>();
    case CifreNonAprono::NonSonoNove: break;
  }
  return errore<Codice::cifre_non_sono_nove>();
}

void OfferteDettate::add(OffertaDettata offerta) {
  std::lock_guard lock(mutex_);
  // The id is copied out first because the offer it lives in is moved in the same call. An offer
  // with an existing id replaces the old one, attempt count included.
  std::string id = offerta.id;
  offerte_.insert_or_assign(std::move(id), std::move(offerta));
}

// The caller must already hold mutex_, which is not recursive. What remains has scade_ms greater
// than now_ms, so callers can subtract now_ms without wrapping.
void OfferteDettate::drop_dead(std::uint64_t now_ms) {
  std::erase_if(offerte_, [now_ms](const auto& entry) { return entry.second.scade_ms <= now_ms; });
}

// Picks the offer that expires last among those with enough time left. With offers ending in 40
// and 200 seconds and a minimum of 60 seconds, the second is returned; with a minimum of 300
// seconds, none is.
std::optional<CifreInCorso> OfferteDettate::current_dictation(std::uint64_t now_ms, std::uint64_t least_left_ms) {
  std::lock_guard lock(mutex_);
  drop_dead(now_ms);
  const OffertaDettata* best = nullptr;
  for (const auto& [id, offerta] : offerte_) {
    if (offerta.scade_ms - now_ms < least_left_ms) continue;
    if (!best || offerta.scade_ms > best->scade_ms) best = &offerta;
  }
  if (!best) return std::nullopt;
  return CifreInCorso{best->cifre, best->scade_ms};
}

// Speaks for the offer that expires last, whatever time it has left. With a limit of ten, three
// used attempts give 7.
std::optional<std::uint32_t> OfferteDettate::dictation_attempts_left(std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  drop_dead(now_ms);
  const auto last = std::ranges::max_element(offerte_, {}, [](const auto& e) { return e.second.scade_ms; });
  if (last == offerte_.end()) return std::nullopt;
  const std::uint32_t used = last->second.tentativi;
  return used >= kTentativiDettato ? 0 : kTentativiDettato - used;
}

std::optional<Key32> OfferteDettate::evaluate_dictation_attempt(std::string_view id, const Key32& element,
                                                               std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  drop_dead(now_ms);
  const auto it = offerte_.find(id);
  if (it == offerte_.end() || it->second.tentativi >= kTentativiDettato) return std::nullopt;
  // Counted before the multiplication, so an element that cannot be multiplied still spends an
  // attempt. Test and increment share one lock, which keeps concurrent requests within the limit.
  ++it->second.tentativi;
  auto evaluated = crypto::ristretto_mul(it->second.chiave_oprf, element);
  if (!evaluated) return std::nullopt;
  return *evaluated;
}

void OfferteDettate::remove_dictation(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (const auto it = offerte_.find(id); it != offerte_.end()) offerte_.erase(it);
}

void OfferteDettate::remove_by_digest(std::string_view digest) {
  std::lock_guard lock(mutex_);
  // Offers are keyed by id, so several may carry the same digest; all of them go.
  std::erase_if(offerte_, [digest](const auto& entry) { return entry.second.digest == digest; });
}

// The reply always echoes the request and the id. Its point stays empty when the hex is malformed,
// which spends no attempt, or when the offer is unknown, expired or used up.
protocol::ClientFrame::CodiceValutato answer_dictated_evaluation(OfferteDettate& offerte,
                                                                 const protocol::ServerFrame::ValutaCodice& frame,
                                                                 std::uint64_t now_ms) {
  protocol::ClientFrame::CodiceValutato out{frame.richiesta, frame.id, std::nullopt};
  if (const auto punto = from_hex_fixed<32>(frame.punto)) {
    if (const auto answer = offerte.evaluate_dictation_attempt(frame.id, *punto, now_ms)) out.punto = to_hex(*answer);
  }
  return out;
}

std::expected<NuovoDettato, ClientError> new_dictation(OfferteDettate& offerte, std::string digest,
                                                       std::string_view invite_text, std::uint64_t now_ms,
                                                       RandomSource& random) {
  NuovoDettato out{to_hex(random.array<16>()), new_dictated_digits(random), {}, now_ms + kVitaDettatoMs};
  SecretKey32 k;
  std::optional<Key32> evaluated;
  // A scalar whose product is refused is thrown away and another drawn, so the loop ends with k
  // and evaluated belonging together.
  while (!evaluated) {
    k = crypto::ristretto_scalar_random(random);
    if (auto punto = crypto::ristretto_mul(k, dictated_point(out.cifre))) evaluated = *punto;
  }
  out.busta = to_hex(seal_dictated_invite(dictated_seal_key(out.cifre, *evaluated), out.id, invite_text));
  // Checked before add, so an invite that is too long leaves no offer behind. The limit counts hex
  // characters: 4,000 of them are 2,000 sealed bytes.
  if (out.busta.size() > kMaxBustaDettataHex) return std::unexpected(errore<Codice::invito_dettato_troppo_lungo>());
  offerte.add({out.id, std::move(digest), out.cifre, std::move(k), out.scade_ms, 0});
  return out;
}

}  // namespace qv::client
