/*
 * Finds a group link in text, decodes it and builds the card that describes it.
 * find_group_link_in_text gives the canonical form, read_group_link decodes that form, and
 * group_link_card puts its digest on the card. One digest is kept for the whole process:
 * remember_card_digest sets it, and card_digest_matches accepts a link only if the digest given is
 * both the link's own and the one remembered. So nothing matches until a digest has been
 * remembered.
 */
#include "lib/link_di_gruppo.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <unicode/uchar.h>

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {
namespace {

using qv::client::Codice;
using qv::client::errore;

// Hashed together with the link, so a bare SHA-256 of the link is not the card's digest.
constexpr std::string_view kEtichettaScheda = "morvane/desktop/v1/scheda-del-link-di-gruppo";
constexpr std::size_t kMaxGruppo = 128;
constexpr std::size_t kMaxUnitaWeb = 2000;

// The range leaves out the space (32) and DEL (127). Bytes of non-ASCII characters fail too,
// whether char is signed or not.
bool visible_ascii(std::string_view testo) {
  return std::ranges::all_of(testo, [](char c) { return c >= 33 && c <= 126; });
}

// The cast is needed because isxdigit is undefined for negative values. Empty text passes, so
// callers that need digits must test for emptiness themselves.
bool hex_digits(std::string_view testo) {
  return std::ranges::all_of(testo, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Only an escaped ":" or "#" may stand in a link.
bool escapes_allowed(std::string_view testo) {
  for (std::size_t i = testo.find('%'); i != std::string_view::npos; i = testo.find('%', i + 1)) {
    // Two characters must follow the "%": "%3a" passes with size 3, while a cut "%3" is refused.
    if (i + 2 >= testo.size()) return false;
    const auto coppia = regole::ascii_lower(testo.substr(i + 1, 2));
    if (coppia != "3a" && coppia != "23") return false;
  }
  return true;
}

bool is_link_space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The refusal that names what kind of group link the text was; a reading link is no refusal
// of its own here.
qv::client::ClientError why_refused(std::string_view canonico) {
  auto letto = protocol::parse_group_link(canonico);
  if (!letto) {
    const auto codice = qv::client::client_error_from_protocol(letto.error()).codice();
    if (codice == Codice::link_invito_piu_nuovo) return errore<Codice::link_invito_piu_nuovo>();
    if (codice == Codice::link_invito_incompleto) return errore<Codice::link_invito_incompleto>();
  }
  return errore<Codice::link_non_valido>();
}

// None when either filter leaves nothing to show; the card then carries null for that name.
std::optional<std::string> filtered_name(std::string_view nome) {
  auto pulito = regole::clean_visible_text(nome);
  if (!pulito) return std::nullopt;
  auto sicuro = qv::client::safe_group_link_text(*pulito);
  if (sicuro.empty()) return std::nullopt;
  return sicuro;
}

// The last remembered digest, none at first. Reads and writes of `impronta` take `mutex`.
struct UltimaScheda {
  std::mutex mutex;
  std::optional<std::string> impronta;
};

UltimaScheda& ultima_scheda() {
  static UltimaScheda u;
  return u;
}

}  // namespace

// This body runs before the string member is destroyed, so its bytes are still owned when they are
// overwritten.
TestoDaCancellare::~TestoDaCancellare() { secure_wipe(testo_.data(), testo_.size()); }

std::expected<std::string, qv::client::ClientError> find_group_link_in_text(std::string_view testo) {
  const auto non_valido = std::unexpected(errore<Codice::link_non_valido>());
  if (testo.size() > kMaxTestoDiGruppo) return non_valido;
  const auto pulito = regole::trim_white_space(testo);
  if (pulito.empty() || !visible_ascii(pulito) || !escapes_allowed(pulito)) return non_valido;
  // The lower-case copy serves only to recognise the scheme; the parser gets the text with its own
  // case.
  const auto minuscolo = regole::ascii_lower(pulito);
  if (minuscolo.starts_with("http:") || minuscolo.starts_with("https:")) {
    const auto cancelletto = pulito.find('#');
    if (cancelletto == std::string_view::npos) return non_valido;
    // Only the part up to and including "#" is classified, so the length of the fragment does not
    // count towards the web link limit.
    if (classify_web_link(pulito.substr(0, cancelletto + 1)) != LinkWeb::Nostro) return non_valido;
  } else if (!minuscolo.starts_with("morvane:") && !minuscolo.starts_with("qvg")) {
    return non_valido;
  }
  auto canonico = protocol::parse_shared_link(pulito);
  if (!canonico || !visible_ascii(*canonico)) return non_valido;
  const std::string_view c = *canonico;
  if (c.starts_with(protocol::kGroupLinkLongPrefix)) {
    const auto corpo = c.substr(protocol::kGroupLinkLongPrefix.size());
    if (corpo.empty()) return std::unexpected(errore<Codice::link_invito_incompleto>());
    // Only the digits are checked here. A body of odd length, such as "abc", passes and is refused
    // later by read_group_link as incomplete.
    if (!hex_digits(corpo)) return non_valido;
    return std::move(*canonico);
  }
  // A door link reads as one of a newer version, which it is not: it is refused as no link.
  if (protocol::is_door_group_link(c)) return non_valido;
  if (c.starts_with("qvg")) return std::unexpected(why_refused(c));
  return non_valido;
}

std::expected<protocol::GroupLink, qv::client::ClientError> read_group_link(std::string_view canonico) {
  // The min keeps substr from throwing on text shorter than the prefix. The prefix is skipped
  // without being compared, so the caller must pass the canonical form from
  // find_group_link_in_text.
  const auto corpo = canonico.substr(std::min(canonico.size(), protocol::kGroupLinkLongPrefix.size()));
  if (corpo.size() > kMaxTestoDiGruppo) return std::unexpected(errore<Codice::link_non_valido>());
  const auto incompleto = std::unexpected(errore<Codice::link_invito_incompleto>());
  if (corpo.size() % 2 != 0 || !hex_digits(corpo)) return incompleto;
  auto decodificato = from_hex(corpo);
  if (!decodificato) return incompleto;
  const SecretBytes byte(decodificato->begin(), decodificato->end());
  // Wiped as soon as the copy is made, before any return below could leave this plain buffer
  // behind.
  secure_wipe(decodificato->data(), decodificato->size());
  auto valore = protocol::json::parse_value(as_text(byte), protocol::json::ValueForm::Parsed);
  if (!valore) return incompleto;
  // The first member with the key decides: if its value is no string the field counts as missing,
  // even if a later duplicate is one. The pointers lead into `valore`, which must outlive them.
  const auto campo = [&](std::string_view chiave) -> const std::string* {
    if (const auto* membri = valore->get_if<protocol::json::Value::Object>()) {
      for (const auto& m : *membri) {
        if (m.key == chiave) return m.value.get_if<std::string>();
      }
    }
    return nullptr;
  };
  const auto* gruppo = campo("gruppo");
  const auto* nome = campo("nome");
  const auto* gettone = campo("gettone");
  const auto* invito = campo("invito");
  if (!gruppo || !nome || !gettone || !invito) return incompleto;
  // A missing field is an incomplete link, but a group id that is empty, too long or not hex makes
  // the link invalid.
  if (gruppo->empty() || gruppo->size() > kMaxGruppo || !hex_digits(*gruppo)) {
    return std::unexpected(errore<Codice::link_non_valido>());
  }
  auto letto = protocol::parse_invite(*invito);
  if (!letto) return std::unexpected(qv::client::client_error_from_protocol(letto.error()));
  return protocol::GroupLink{*gruppo, *nome, *gettone, std::move(*letto)};
}

// A quick hint, not a check: either marker anywhere in the text, in any case, is enough.
bool may_hold_group_link(std::string_view testo) {
  if (testo.size() > kMaxTestoDiGruppo) return false;
  const auto minuscolo = regole::ascii_lower(testo);
  return minuscolo.find("qvg1") != std::string::npos || minuscolo.find("qvg2") != std::string::npos;
}

LinkWeb classify_web_link(std::string_view testo) {
  if (!testo.starts_with("https://") && !testo.starts_with("http://")) return LinkWeb::NonAccettabile;
  std::size_t unita = 0;
  for (std::size_t i = 0; i < testo.size();) {
    const char32_t c = regole::next_code_point(testo, i);
    // Counts UTF-16 units: a character above U+FFFF takes two, so "a" and one emoji make 3. The
    // loop has no step of its own and relies on next_code_point to advance `i`.
    unita += c > 0xFFFF ? 2 : 1;
    if (regole::is_c0_or_c1(c) || c == 0x7F || is_link_space(c) || regole::is_format(c) ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL) ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      return LinkWeb::NonAccettabile;
    }
  }
  if (unita > kMaxUnitaWeb) return LinkWeb::NonAccettabile;
  const auto parti = regole::split_web_url(testo);
  if (!parti || parti->host.empty() || parti->backslash_after_authority) return LinkWeb::NonAccettabile;
  if (!parti->port.empty()) {
    // Five digits at most keep stoul from throwing, and it runs only once they are known to be
    // digits. "65535" passes; "70000" is refused by the range.
    const bool cifre = parti->port.size() <= 5 && std::ranges::all_of(parti->port, [](char c) { return c >= '0' && c <= '9'; });
    if (!cifre || std::stoul(std::string(parti->port)) > 65535) return LinkWeb::NonAccettabile;
  }
  return regole::is_own_web_link(testo) ? LinkWeb::Nostro : LinkWeb::Altrui;
}

std::string card_digest(std::string_view canonico) {
  return to_hex(crypto::sha256_of_parts({as_bytes(kEtichettaScheda), as_bytes(canonico)}));
}

varco::Oggetto group_link_card(const protocol::GroupLink& link, const ControlloInvito& controllo, std::string_view canonico,
                               bool gia_dentro, bool fra_le_richieste) {
  const auto chi = filtered_name(link.invito.display_name);
  // The reserved test reads the raw name, while the card shows the filtered one. At most one of
  // "chi" and "nome_istituzionale" is filled, so a reserved name does not appear as an ordinary
  // person.
  const bool istituzionale = protocol::is_reserved_username(link.invito.display_name);
  varco::Oggetto scheda;
  scheda.text_or_null("nome", filtered_name(link.nome))
      .text_or_null("chi", istituzionale ? std::nullopt : chi)
      .text_or_null("nome_istituzionale", istituzionale ? chi : std::nullopt)
      .text("codice", controllo.codice)
      .flag("scaduto", controllo.scaduto)
      .flag("gia_dentro", gia_dentro)
      .flag("fra_le_richieste", fra_le_richieste)
      .text("impronta", card_digest(canonico));
  return scheda;
}

void remember_card_digest(std::string_view impronta) {
  std::lock_guard lock(ultima_scheda().mutex);
  // Replaces the previous digest: after cards A and B are remembered in turn, A's digest no longer
  // matches.
  ultima_scheda().impronta = std::string(impronta);
}

bool card_digest_matches(std::string_view canonico, std::string_view impronta) {
  const auto attesa = card_digest(canonico);
  std::optional<std::string> ultima;
  {
    // The digest is copied under the lock and compared after it is released.
    std::lock_guard lock(ultima_scheda().mutex);
    ultima = ultima_scheda().impronta;
  }
  // Both compared whole, whatever the first difference.
  const bool di_questo = attesa.size() == impronta.size() && equal_ct(as_bytes(attesa), as_bytes(impronta));
  const bool mostrata = ultima && ultima->size() == impronta.size() && equal_ct(as_bytes(*ultima), as_bytes(impronta));
  // The first test ties the digest to this link, the second to the last card remembered; either
  // alone would accept a digest that fails the other.
  return di_questo && mostrata;
}

}  // namespace qv::desktop
