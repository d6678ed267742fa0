/*
 * Takes in sealed fault reports over POST and keeps them in memory until they are collected. Each
 * request is judged by its headers and size, then by the layout of its age header, read line by
 * line; the first fault found becomes the refusal. Envelopes are judged by shape alone and stored
 * still sealed, with the headers they came with. The key pair is made with the mailbox, which
 * gives out the identity text needed to open them. One mutex guards the stored list.
 */
#include "qv/servizio/guasti.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "qv/crypto/base64.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"

namespace qv::servizio {
namespace {

// The newline is part of the match, so a first line ending in "v10" does not pass.
constexpr std::string_view kIntestazioneAge = "age-encryption.org/v1\n";

// The characters go through unsigned char because std::tolower is undefined for negative values.
std::string lower_text(std::string_view t) {
  std::string out(t);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Encoding the bytes again and comparing leaves one accepted spelling for each value.
bool is_base64_of(std::string_view testo, std::size_t byte) {
  auto bytes = base64_decode(testo);
  return bytes && bytes->size() == byte && base64_encode(*bytes) == testo;
}

// The next line without its "\n"; none when the text ends first.
std::optional<std::string_view> next_line(std::string_view& resto) {
  // Without a newline the remaining text is left as it was.
  const auto fine = resto.find('\n');
  if (fine == std::string_view::npos) return std::nullopt;
  auto riga = resto.substr(0, fine);
  resto.remove_prefix(fine + 1);
  return riga;
}

// Returns the first fault, or none. Each line read is consumed, so the checks must follow the
// order of the format.
std::optional<std::string> age_fault(std::string_view busta) {
  if (!busta.starts_with(kIntestazioneAge)) return "non e' una busta age v1";
  auto resto = busta.substr(kIntestazioneAge.size());
  auto stanza = next_line(resto);
  if (!stanza || !stanza->starts_with("-> ")) return "manca la stanza del destinatario";
  // "-> X25519 " is 10 characters; the rest of the line must be the 32-byte ephemeral share.
  if (!stanza->starts_with("-> X25519 ") || !is_base64_of(stanza->substr(10), 32)) return "la stanza non e' X25519";
  // An X25519 stanza wraps a 16-byte file key: 32 bytes, one short line.
  auto corpo = next_line(resto);
  if (!corpo || !is_base64_of(*corpo, 32)) return "il corpo della stanza non e' una chiave avvolta";
  auto mac = next_line(resto);
  if (!mac) return "l'intestazione non finisce";
  // A second stanza would begin where the MAC line is due, so it is told apart before the general
  // MAC check.
  if (mac->starts_with("-> ")) return "una sola stanza, per un solo destinatario";
  if (!mac->starts_with("--- ") || !is_base64_of(mac->substr(4), 32)) return "manca il MAC dell'intestazione";
  // A nonce of 16 bytes, then at least one sealed piece with its tag.
  if (resto.size() < 16 + 16) return "manca il contenuto";
  return std::nullopt;
}

}  // namespace

// The whole content type is compared, whatever its case: one with a parameter after it is refused.
std::optional<std::string> envelope_fault(const Richiesta& r) {
  const auto tipo = r.intestazione("content-type");
  if (!tipo || lower_text(*tipo) != "application/octet-stream") return "il corpo e' application/octet-stream";
  for (auto nome : {"x-qv-utente", "x-qv-gettone", "authorization", "cookie"}) {
    if (r.intestazione(nome)) return std::string("un rapporto non porta l'intestazione ") + nome;
  }
  const auto n = r.corpo.size();
  // The sizes are exact: 10000 bytes are refused even when they hold a well-formed age file.
  if (n != 8192 && n != 16384 && n != 32768) return "la busta e' di 8192, 16384 o 32768 byte";
  return age_fault(r.corpo);
}

// The recipient is derived in the body, once the secret is set. Each mailbox draws its own, so
// another's identity does not open its envelopes.
CasellaDeiGuasti::CasellaDeiGuasti() : segreto_(system_random().array<32>()) {
  destinatario_ = bech32_encode("age", crypto::x25519_public(segreto_));
}

// Bech32 forbids mixed case, so prefix and data are raised together to the upper case age uses for
// identities.
std::string CasellaDeiGuasti::identita() const {
  auto testo = bech32_encode("age-secret-key-", segreto_.view());
  std::transform(testo.begin(), testo.end(), testo.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return testo;
}

Risposta CasellaDeiGuasti::ricevi(const Richiesta& r) {
  if (r.metodo != "POST") return rifiuto(405, "metodo", "i rapporti si mandano con POST");
  if (const auto fault = envelope_fault(r)) {
    const auto tipo = r.intestazione("content-type");
    // The fault is only text, so the status is worked out again from the request: 40000 bytes of
    // the right type give 413, 10000 give 400.
    const unsigned stato = !tipo || lower_text(*tipo) != "application/octet-stream" ? 415
                           : r.corpo.size() > 32768                               ? 413
                                                                                  : 400;
    return rifiuto(stato, "busta_non_valida", *fault);
  }
  // Locked only now, since the checks above read nothing but the request.
  std::lock_guard l(m_);
  ricevute_.push_back({r.corpo, r.intestazioni});
  return {200, "{}"};
}

std::vector<BustaRicevuta> CasellaDeiGuasti::consegna() {
  std::lock_guard l(m_);
  // Leaves an empty list behind, so each envelope is handed out once, in order of arrival.
  return std::exchange(ricevute_, {});
}

}  // namespace qv::servizio
