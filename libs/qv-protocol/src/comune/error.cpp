/*
 * Turns protocol errors into two texts: text() gives the Italian message for people and debug() a
 * form with the variant name and its values. Both start from the row of kKinds for the error's
 * kind, then add the payload that kind carries: a rule, a version, two sizes, an invite error, a
 * crypto error or a free detail. JSON read failures are folded into one of these kinds as well.
 */
#include "qv/protocol/comune/error.hpp"

#include <array>

namespace qv::protocol {
namespace {

struct KindInfo {
  std::string_view name;
  // For a variant with a payload, the prefix before it.
  std::string_view text;
};

// Indexed by the numeric value of ProtocolError::Kind, so rows must stand in the order of the
// enum. A row out of place would give an error another one's name and message. AttachmentTooLarge
// and Crypto have no text here because text() builds theirs from the payload.
constexpr std::array<KindInfo, 26> kKinds = {{
    {"InvalidUsername", "username non valido: "},
    {"UntrustedPreKey", "bundle di prekey non fidato"},
    {"PreKeyMismatch", "incoerenza sulle prekey fra messaggio e materiale locale"},
    {"NoSendingChain", "nessuna catena di invio: attendere il primo messaggio della controparte"},
    {"NoReceivingChain", "nessuna catena di ricezione"},
    {"MessageTooOld", "messaggio troppo vecchio o gia consumato"},
    {"TooManySkipped", "troppi messaggi saltati"},
    {"UnsupportedVersion", "versione di envelope non supportata: "},
    {"UnknownCapability", "capacita sconosciuta: il client non puo interpretare il messaggio"},
    {"InconsistentEnvelope", "busta incoerente: "},
    {"ArchiveDisclosureMismatch", "indicatore di archivio incoerente con i destinatari"},
    {"FrankingMismatch", "franking non corrispondente"},
    {"InvalidUtf8", "corpo non UTF-8"},
    {"AttachmentTooLarge", ""},
    {"AttachmentMismatch", "allegato non corrispondente al riferimento"},
    {"CorruptState", "stato persistito corrotto"},
    {"InvalidInvite", "invito non valido: "},
    {"UntrustedDeviceList", "elenco dei dispositivi non attendibile: "},
    {"CatenaAccount", "catena dell'account non attendibile: "},
    {"UntrustedPolicy", "policy non attendibile: "},
    {"InconsistentPolicy", "policy incoerente: "},
    {"PolicyWidens", "la policy amplierebbe invece di restringere: "},
    {"UnsupportedPolicy", "policy non supportata: "},
    {"UnknownDevice", "dispositivo sconosciuto"},
    {"KtProofFailed", "prova di key transparency non valida: "},
    {"Crypto", ""},
}};

// No range check: the kind must be one of the enumerators that has a row.
const KindInfo& info(ProtocolError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The kinds whose message ends with the free `detail`. Their rows in kKinds end in a colon and a
// space for that reason. A kind added with a detail must be listed here, or both texts would drop
// it without notice. InvalidUsername, UnsupportedVersion and InvalidInvite also have such a prefix
// but carry another payload, so text() and debug() treat them on their own.
bool carries_detail(ProtocolError::Kind kind) {
  using K = ProtocolError::Kind;
  switch (kind) {
    case K::InconsistentEnvelope:
    case K::UntrustedDeviceList:
    case K::CatenaAccount:
    case K::UntrustedPolicy:
    case K::InconsistentPolicy:
    case K::PolicyWidens:
    case K::UnsupportedPolicy:
    case K::KtProofFailed: return true;
    default: return false;
  }
}

}  // namespace

std::string_view username_rule_text(UsernameRule rule) {
  switch (rule) {
    case UsernameRule::Lunghezza: return "lunghezza fuori da 3..=32 caratteri";
    case UsernameRule::Caratteri: return "ammessi solo a-z, 0-9, punto e trattino basso";
    case UsernameRule::PrimaLettera: return "deve iniziare con una lettera";
    case UsernameRule::Punti: return "punti consecutivi o finali non ammessi";
  }
  // Reached only by a value outside the enumerators; the result is then an empty view.
  return {};
}

std::string_view username_rule_name(UsernameRule rule) {
  switch (rule) {
    case UsernameRule::Lunghezza: return "Lunghezza";
    case UsernameRule::Caratteri: return "Caratteri";
    case UsernameRule::PrimaLettera: return "PrimaLettera";
    case UsernameRule::Punti: return "Punti";
  }
  return {};
}

std::string InviteDecodeError::text() const {
  switch (kind) {
    case Kind::PiuNuovo:
      return "e stato prodotto da una versione piu nuova di Morvane: aggiorna l'app per aprirlo";
    case Kind::Incompleto: return "controllo non corrisponde: link troncato o alterato";
    // Both kinds show just their detail to the user; debug() is what tells them apart.
    case Kind::Rovinato:
    case Kind::Altro: return std::string(detail);
  }
  return {};
}

std::string InviteDecodeError::debug() const {
  switch (kind) {
    case Kind::PiuNuovo: return "PiuNuovo";
    case Kind::Incompleto: return "Incompleto";
    case Kind::Rovinato: return fmt::format("Rovinato(\"{}\")", detail);
    case Kind::Altro: return fmt::format("Altro(\"{}\")", detail);
  }
  return {};
}

// The view points into the static table, so it stays valid for the whole run.
std::string_view protocol_error_name(ProtocolError::Kind kind) { return info(kind).name; }

// All JSON failures become CorruptState, so the position and cause held by the JSON error do not
// survive; log them before converting if they are needed.
ProtocolError protocol_error_from_json(const json::JsonError& error) {
  using K = json::JsonError::Kind;
  switch (error.kind) {
    // Malformed text, text cut short and a value that does not fit the record all say that
    // the bytes are not a record this client wrote or was sent.
    case K::Syntax:
    case K::Eof:
    case K::Data: return ProtocolError::Kind::CorruptState;
  }
  return ProtocolError::Kind::CorruptState;
}

std::string ProtocolError::text() const {
  const auto& prefix = info(kind).text;
  switch (kind) {
    case Kind::InvalidUsername: return fmt::format("{}{}", prefix, username_rule_text(rule));
    case Kind::UnsupportedVersion: return fmt::format("{}{}", prefix, version);
    case Kind::AttachmentTooLarge:
      // The whole sentence is built here since the two sizes fall inside it, not after a prefix.
      return fmt::format("allegato di {} byte: oltre il limite di {}", dichiarata, massima);
    case Kind::InvalidInvite: return fmt::format("{}{}", prefix, invite.text());
    case Kind::Crypto: return crypto.text();
    default:
      // For example, InconsistentEnvelope with detail "x" gives "busta incoerente: x". The
      // remaining kinds return their fixed text alone.
      if (carries_detail(kind)) return fmt::format("{}{}", prefix, detail);
      return std::string(prefix);
  }
}

std::string ProtocolError::debug() const {
  const auto& name = info(kind).name;
  switch (kind) {
    case Kind::InvalidUsername: return fmt::format("{}({})", name, username_rule_name(rule));
    case Kind::UnsupportedVersion: return fmt::format("{}({})", name, version);
    case Kind::AttachmentTooLarge:
      // Doubled braces print as single ones: sizes 5 and 4 give "AttachmentTooLarge { dichiarata:
      // 5, massima: 4 }".
      return fmt::format("{} {{ dichiarata: {}, massima: {} }}", name, dichiarata, massima);
    case Kind::InvalidInvite: return fmt::format("{}({})", name, invite.debug());
    case Kind::Crypto: return fmt::format("{}({})", name, crypto.debug());
    default:
      // Uses the same test as text(), so a detail shows in both forms or in neither.
      if (carries_detail(kind)) return fmt::format("{}(\"{}\")", name, detail);
      return std::string(name);
  }
}

}  // namespace qv::protocol
