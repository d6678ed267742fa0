/*
 * Maps each kind of export failure onto a client code, so that callers can tell a full disk, a cut
 * archive or a wrong passphrase apart; kinds without a code of their own become a generic backup
 * error that carries the text.
 */
#include "qv/export/errore_del_client.hpp"

#include <cerrno>

namespace qv::esportazione {

client::ClientError client_error_from_export(const ExportError& error) {
  using client::Codice;
  using client::errore;
  using K = ExportError::Kind;
  switch (error.kind) {
    case K::Io:
      // The two specific I/O causes are tested before the generic return, which would otherwise
      // swallow them.
      if (error.io == std::errc::no_space_on_device) return errore<Codice::disco_pieno>();
      // An archive that ends while a read still wants bytes is one cut short.
      if (error.io.value() == ENODATA && error.io.category() == std::generic_category())
        return errore<Codice::archivio_troncato>();
      return errore<Codice::backup>(error.text());
    case K::NotAnArtefact: return errore<Codice::backup_non_e_un_artefatto>();
    case K::UnsupportedVersion: return errore<Codice::backup_versione_piu_nuova>();
    case K::Truncated: return errore<Codice::archivio_troncato>();
    case K::CannotOpen: return errore<Codice::backup_passphrase_non_apre>();
    case K::Undecodable:
    case K::FrameTooLarge:
    case K::KeyMismatch:
    case K::Incoherent: return errore<Codice::backup>(error.text());
  }
  return errore<Codice::backup>(error.text());
}

}  // namespace qv::esportazione
