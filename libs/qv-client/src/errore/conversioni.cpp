/*
 * Turns failures of the protocol, the store and the server API into ClientError, the type the rest
 * of the client reports. Store and API errors that wrap a protocol error are handed to
 * client_error_from_protocol, so a bad username or invite gets the same code whichever layer met
 * it. What finds no specific code ends in a general one for its layer: protocollo, magazzino or
 * rete.
 */
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

namespace {
// These bounds only fill the text of the length error; nothing here checks a name against them.
constexpr std::uint64_t kUsernameMinimo = 3;
constexpr std::uint64_t kUsernameMassimo = 32;
}  // namespace

ClientError client_error_from_protocol(const protocol::ProtocolError& e) {
  using K = protocol::ProtocolError::Kind;
  if (e.kind == K::InvalidUsername) {
    switch (e.rule) {
      case protocol::UsernameRule::Lunghezza: return errore<Codice::username_lunghezza>(kUsernameMinimo, kUsernameMassimo);
      case protocol::UsernameRule::Caratteri: return errore<Codice::username_caratteri>();
      case protocol::UsernameRule::PrimaLettera: return errore<Codice::username_prima_lettera>();
      case protocol::UsernameRule::Punti: return errore<Codice::username_punti>();
    }
  }
  if (e.kind == K::InvalidInvite) {
    switch (e.invite.kind) {
      case protocol::InviteDecodeError::Kind::PiuNuovo: return errore<Codice::link_invito_piu_nuovo>();
      case protocol::InviteDecodeError::Kind::Incompleto: return errore<Codice::link_invito_incompleto>();
      case protocol::InviteDecodeError::Kind::Rovinato: return errore<Codice::link_invito_rovinato>();
      case protocol::InviteDecodeError::Kind::Altro: break;
    }
  }
  // Reached by other kinds, by InviteDecodeError's Altro and by a rule outside the switch; the
  // whole error goes along so that its detail is kept.
  return errore<Codice::protocollo>(e);
}

ClientError client_error_from_store(const store::StoreError& e) {
  using K = store::StoreError::Kind;
  switch (e.kind) {
    case K::CannotOpen: return errore<Codice::magazzino_non_si_apre>();
    case K::SchemaTooNew: return errore<Codice::magazzino_piu_nuovo>();
    case K::Damaged: return errore<Codice::magazzino_guasto>(e);
    case K::Protocol:
      // The wrapped error is optional: without it the failure is reported as a general store
      // error.
      if (e.protocol) return client_error_from_protocol(*e.protocol);
      break;
    default: break;
  }
  return errore<Codice::magazzino>(e);
}

ClientError client_error_from_api(const trasporto::ErroreApi& e) {
  using K = trasporto::ErroreApi::Kind;
  if (e.kind == K::Server) return errore<Codice::server>(e.status, e.testo);
  // These carry their numbers, not a text: a split log must never read as a lost connection.
  if (e.kind == K::RegistroRipartito) return errore<Codice::registro_ripartito>(e.dichiarate, e.verificate);
  if (e.kind == K::OrologioIndietro) return errore<Codice::orologio_indietro>(e.dichiarate);
  if (e.kind == K::Protocollo && e.errore_di_protocollo) return client_error_from_protocol(*e.errore_di_protocollo);
  // Every other kind is the client error of the same code, with its text when the row has one.
  auto codice = codice_by_name(e.codice());
  if (!codice) return errore<Codice::rete>(e.testo);
  std::vector<Campo> campi;
  // The number of fields must suit the code's row in kCampiDegliErrori: an empty row gets none,
  // any other gets the text as its one field. If with_fields refuses that, the error becomes rete
  // with the same text.
  if (!kCampiDegliErrori[static_cast<std::size_t>(*codice)].empty()) campi.emplace_back(e.testo);
  if (auto mapped = ClientError::with_fields(*codice, std::move(campi))) return *mapped;
  return errore<Codice::rete>(e.testo);
}

ClientError device_list_error(const protocol::ProtocolError& e) {
  // Wrapped as an API error first, so that the code is chosen by the rules for API errors and not
  // directly by those for protocol errors.
  return client_error_from_api(trasporto::ErroreApi::elenco_dispositivi(e));
}

}  // namespace qv::client
