/*
 * Checks ProtocolError: its message for people, its diagnostic form, its equality and the way
 * other errors become one. Errors come from a bare Kind, from a factory that adds a payload, or
 * from a CryptoError, and the table holds both output forms for each. The later tests follow a
 * CryptoError up through QV_TRY and a JsonError through protocol_error_from_json. The first keeps
 * its details, while the second loses them on purpose of the conversion to a single kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>

#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {
namespace {

using K = ProtocolError::Kind;

// Both strings are compared in full, so a change of wording, spacing or quoting in either form
// fails the row.
struct TextCase {
  ProtocolError error;
  std::string text;
  std::string debug;
};

TEST(ProtocolError, TextsAndDiagnosticForms) {
  // The rows without a factory rely on implicit conversion from Kind or CryptoError. In the
  // diagnostic form string payloads are quoted and enum payloads are not. Invite errors nest: the
  // message is a fixed prefix plus the inner text, and the diagnostic form wraps the inner one, as
  // in InvalidInvite(Incompleto). Rovinato and Altro read alike as messages, so only the
  // diagnostic form tells them apart. The largest 64-bit size must print unsigned and in full. A
  // CryptoError keeps its own message without a prefix and gains only the Crypto(...) wrapper in
  // the diagnostic form.
  const TextCase cases[] = {
      {ProtocolError::invalid_username(UsernameRule::Punti),
       "username non valido: punti consecutivi o finali non ammessi", "InvalidUsername(Punti)"},
      {ProtocolError::invalid_username(UsernameRule::Lunghezza),
       "username non valido: lunghezza fuori da 3..=32 caratteri", "InvalidUsername(Lunghezza)"},
      {ProtocolError::invalid_username(UsernameRule::Caratteri),
       "username non valido: ammessi solo a-z, 0-9, punto e trattino basso", "InvalidUsername(Caratteri)"},
      {ProtocolError::invalid_username(UsernameRule::PrimaLettera),
       "username non valido: deve iniziare con una lettera", "InvalidUsername(PrimaLettera)"},
      {K::UntrustedPreKey, "bundle di prekey non fidato", "UntrustedPreKey"},
      {K::PreKeyMismatch, "incoerenza sulle prekey fra messaggio e materiale locale", "PreKeyMismatch"},
      {K::NoSendingChain, "nessuna catena di invio: attendere il primo messaggio della controparte",
       "NoSendingChain"},
      {K::NoReceivingChain, "nessuna catena di ricezione", "NoReceivingChain"},
      {K::MessageTooOld, "messaggio troppo vecchio o gia consumato", "MessageTooOld"},
      {K::TooManySkipped, "troppi messaggi saltati", "TooManySkipped"},
      {ProtocolError::unsupported_version(0), "versione di envelope non supportata: 0", "UnsupportedVersion(0)"},
      {ProtocolError::unsupported_version(255), "versione di envelope non supportata: 255",
       "UnsupportedVersion(255)"},
      {K::UnknownCapability, "capacita sconosciuta: il client non puo interpretare il messaggio",
       "UnknownCapability"},
      {ProtocolError::inconsistent_envelope("mittente diverso"), "busta incoerente: mittente diverso",
       "InconsistentEnvelope(\"mittente diverso\")"},
      {K::ArchiveDisclosureMismatch, "indicatore di archivio incoerente con i destinatari",
       "ArchiveDisclosureMismatch"},
      {K::FrankingMismatch, "franking non corrispondente", "FrankingMismatch"},
      {K::InvalidUtf8, "corpo non UTF-8", "InvalidUtf8"},
      {ProtocolError::attachment_too_large(std::numeric_limits<std::uint64_t>::max(), 1000),
       "allegato di 18446744073709551615 byte: oltre il limite di 1000",
       "AttachmentTooLarge { dichiarata: 18446744073709551615, massima: 1000 }"},
      {K::AttachmentMismatch, "allegato non corrispondente al riferimento", "AttachmentMismatch"},
      {K::CorruptState, "stato persistito corrotto", "CorruptState"},
      {ProtocolError::invalid_invite(InviteDecodeError::piu_nuovo()),
       "invito non valido: e stato prodotto da una versione piu nuova di Morvane: aggiorna l'app per aprirlo",
       "InvalidInvite(PiuNuovo)"},
      {ProtocolError::invalid_invite(InviteDecodeError::incompleto()),
       "invito non valido: controllo non corrisponde: link troncato o alterato", "InvalidInvite(Incompleto)"},
      {ProtocolError::invalid_invite(InviteDecodeError::rovinato("base64 non valido")),
       "invito non valido: base64 non valido", "InvalidInvite(Rovinato(\"base64 non valido\"))"},
      {ProtocolError::invalid_invite(InviteDecodeError::altro("prefisso sconosciuto")),
       "invito non valido: prefisso sconosciuto", "InvalidInvite(Altro(\"prefisso sconosciuto\"))"},
      {ProtocolError::untrusted_device_list("firma assente"),
       "elenco dei dispositivi non attendibile: firma assente", "UntrustedDeviceList(\"firma assente\")"},
      {ProtocolError::catena_account("anello mancante"), "catena dell'account non attendibile: anello mancante",
       "CatenaAccount(\"anello mancante\")"},
      {ProtocolError::untrusted_policy("firma"), "policy non attendibile: firma", "UntrustedPolicy(\"firma\")"},
      {ProtocolError::inconsistent_policy("dominio"), "policy incoerente: dominio", "InconsistentPolicy(\"dominio\")"},
      {ProtocolError::policy_widens("capacita"), "la policy amplierebbe invece di restringere: capacita",
       "PolicyWidens(\"capacita\")"},
      {ProtocolError::unsupported_policy("suite"), "policy non supportata: suite", "UnsupportedPolicy(\"suite\")"},
      {K::UnknownDevice, "dispositivo sconosciuto", "UnknownDevice"},
      {ProtocolError::kt_proof_failed("radice diversa"), "prova di key transparency non valida: radice diversa",
       "KtProofFailed(\"radice diversa\")"},
      {CryptoError::decryption_failed(), "decifratura fallita", "Crypto(DecryptionFailed)"},
      {CryptoError::invalid_length(32, 31), "lunghezza non valida: attesi 32 byte, ricevuti 31",
       "Crypto(InvalidLength { expected: 32, actual: 31 })"},
  };
  // The diagnostic form names the row when a message differs. The fmt output must be the same as
  // text(), not the diagnostic form.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

// Pins the numeric values of some kinds, so a kind inserted before KtProofFailed or moved across
// these points fails here. Crypto comes straight after KtProofFailed, at 25.
TEST(ProtocolError, NamesFollowDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(K::InvalidUsername), 0);
  EXPECT_EQ(static_cast<int>(K::KtProofFailed), 24);
  EXPECT_EQ(static_cast<int>(K::Crypto), 25);
  EXPECT_EQ(protocol_error_name(K::UnknownDevice), "UnknownDevice");
  EXPECT_EQ(protocol_error_name(K::Crypto), "Crypto");
}

// Fails on each call, so the caller below takes the error path.
std::expected<int, CryptoError> failing_crypto() { return std::unexpected(CryptoError::invalid_signature()); }

std::expected<int, ProtocolError> passes_crypto_up() {
  // On failure QV_TRY returns from this function at once, and the CryptoError turns into a
  // ProtocolError because the return type differs. The line after it runs only on success.
  QV_TRY(int value, failing_crypto());
  return value;
}

TEST(ProtocolError, CryptoFailurePassesUpUnchanged) {
  auto result = passes_crypto_up();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, K::Crypto);
  // The inner error must survive the conversion whole, not just the fact that cryptography failed.
  EXPECT_EQ(result.error().crypto, CryptoError::invalid_signature());
  EXPECT_EQ(result.error().text(), CryptoError::invalid_signature().text());
}

TEST(ProtocolError, AnUnreadableRecordIsCorruptStateWithoutTheReadersText) {
  using JK = json::JsonError::Kind;
  // One error of each sort: malformed text and early end, both with a position, and a data error
  // that has none.
  const json::JsonError cases[] = {
      {JK::Syntax, "expected value", 1, 7},
      {JK::Eof, "EOF while parsing an object", 3, 1},
      {JK::Data, "missing field `body`"},
  };
  for (const auto& c : cases) {
    const ProtocolError e = protocol_error_from_json(c);
    // Equality includes the payload, so this also proves that neither the reader's message nor its
    // position was carried over.
    EXPECT_EQ(e, ProtocolError(K::CorruptState)) << c.text();
    EXPECT_EQ(e.text(), "stato persistito corrotto") << c.text();
  }
}

// Same kind is not enough for equality; the payload has to match as well.
TEST(ProtocolError, EqualityLooksAtPayload) {
  EXPECT_EQ(ProtocolError::unsupported_version(3), ProtocolError::unsupported_version(3));
  EXPECT_NE(ProtocolError::unsupported_version(3), ProtocolError::unsupported_version(4));
  EXPECT_NE(ProtocolError(CryptoError::decryption_failed()), ProtocolError(CryptoError::invalid_signature()));
  // Both print the same message, since the inner text is a in each. They differ only in the inner
  // kind, so a comparison of messages would wrongly call them equal.
  EXPECT_NE(ProtocolError::invalid_invite(InviteDecodeError::rovinato("a")),
            ProtocolError::invalid_invite(InviteDecodeError::altro("a")));
}

}  // namespace
}  // namespace qv::protocol
