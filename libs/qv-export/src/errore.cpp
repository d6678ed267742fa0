/*
 * Turns an ExportError into the Italian sentence for its kind, filling in only the fields that
 * kind uses, such as version and highest for UnsupportedVersion.
 */
#include "qv/export/errore.hpp"

namespace qv::esportazione {

std::string ExportError::text() const {
  switch (kind) {
    case Kind::Io: return "errore di I/O: " + io.message();
    case Kind::NotAnArtefact: return "non e un artefatto morvane: firma iniziale assente";
    case Kind::UnsupportedVersion:
      return fmt::format("versione di formato {} non supportata: questa build legge fino alla {}", version, highest);
    case Kind::Undecodable: return fmt::format("frame non decodificabile alla posizione {}: {}", position, detail);
    case Kind::FrameTooLarge: return fmt::format("frame di {} byte: oltre il limite di {}", length, limit);
    case Kind::Truncated: return "artefatto troncato: " + detail;
    case Kind::CannotOpen: return "impossibile aprire l'artefatto: passphrase errata o contenuto alterato";
    case Kind::KeyMismatch: return detail;
    case Kind::Incoherent: return "artefatto incoerente: " + detail;
  }
  // The switch has no default, so this is reached only by a kind outside the listed enumerators,
  // which yields an empty text.
  return {};
}

}  // namespace qv::esportazione
