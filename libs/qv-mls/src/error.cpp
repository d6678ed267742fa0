/*
 * Turns an MlsError into an Italian sentence, fixed for some kinds and completed for others with
 * the detail text or the generation numbers stored in the error.
 */
#include "qv/mls/error.hpp"

namespace qv::mls {

std::string MlsError::text() const {
  // There is no default case, so compilers that warn about unhandled enumerators can point here
  // when a kind is added.
  switch (kind) {
    case Kind::Decode: return fmt::format("codifica TLS non valida: {}", what);
    case Kind::Encode: return fmt::format("impossibile codificare: {}", what);
    case Kind::InvalidSignature: return "firma MLS non valida";
    case Kind::InvalidMembershipTag: return "membership tag non valido";
    case Kind::DecryptionFailed: return "decifratura del messaggio MLS fallita";
    case Kind::WrongGroup: return "messaggio di un altro gruppo";
    case Kind::WrongEpoch: return "messaggio di un'altra epoca";
    case Kind::UnsupportedWireFormat: return "wire format non supportato";
    case Kind::InvalidSender: return "mittente non valido";
    case Kind::GenerationConsumed: return "generazione gia usata";
    case Kind::GenerationTooOld:
      // The two numbers are the generation asked for and the bound it broke: generation 5 with
      // limit 32 reads "generazione 5 troppo vecchia (finestra di 32)".
      return fmt::format("generazione {} troppo vecchia (finestra di {})", generation, limit);
    case Kind::GenerationTooFar:
      return fmt::format("generazione {} troppo avanti (distanza massima {})", generation, limit);
    case Kind::InvalidPadding: return "padding non nullo";
    case Kind::ApplicationNotPrivate: return "dati applicativi fuori da un PrivateMessage";
    case Kind::InvalidTree: return fmt::format("albero di ratchet non valido: {}", what);
    case Kind::InvalidCommit: return fmt::format("commit non valido: {}", what);
    case Kind::InvalidKeyPackage: return fmt::format("KeyPackage non valido: {}", what);
    case Kind::InvalidWelcome: return fmt::format("Welcome non valido: {}", what);
    // The stored text is the whole message here, with no prefix to say where it came from.
    case Kind::Crypto: return what;
    case Kind::UseAfterEviction: return "questo membro e stato tolto dal gruppo: il gruppo non si usa piu";
  }
  // Reached only when kind holds a value that no case names; the text is then empty.
  return {};
}

}  // namespace qv::mls
