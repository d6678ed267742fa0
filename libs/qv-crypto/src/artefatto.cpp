/*
 * Turns an artefact error into the Italian message shown to the user. The kind selects which other
 * fields are read, so whoever builds an error must fill the fields its case uses.
 */
#include "qv/crypto/artefatto.hpp"

namespace qv::crypto {

std::string ArtefattoError::text() const {
  switch (kind) {
    case Kind::Io: return "errore di I/O: " + io.message();
    case Kind::FirmaAssente: return "non e un artefatto morvane: firma iniziale assente";
    case Kind::VersioneNonSupportata:
      return fmt::format("versione di formato {} non supportata: questa build legge fino alla {}", version,
                         highest);
    case Kind::FrameIllegibile:
      return fmt::format("frame non decodificabile alla posizione {}: {}", position, owned_detail);
    case Kind::FrameTroppoGrande: return fmt::format("frame di {} byte: oltre il limite di {}", size, limit);
    case Kind::Troncato: return fmt::format("artefatto troncato: {}", detail);
    case Kind::PassphraseErrata:
      return "impossibile aprire l'artefatto: passphrase errata o contenuto alterato";
    case Kind::Uso: return std::string(detail);
    case Kind::Incoerente: return fmt::format("artefatto incoerente: {}", detail);
  }
  // Reached only if kind holds a value outside the listed cases; the result is then an empty
  // string.
  return {};
}

}  // namespace qv::crypto
