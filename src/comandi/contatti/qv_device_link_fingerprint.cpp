/*
 * Turns a device link code into its fingerprint text, working from the argument alone: no client
 * is opened, so it answers even while the core is not ready. A code that does not parse is
 * answered with a client error chosen by link_error.
 */
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/client.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"

namespace qv::desktop::comandi {
namespace {

qv::client::ClientError link_error(protocol::DeviceLinkCodeError errore) {
  using qv::client::Codice;
  switch (errore) {
    case protocol::DeviceLinkCodeError::DiPrima: return qv::client::errore<Codice::collegamento_di_prima>();
    case protocol::DeviceLinkCodeError::DiDopo: return qv::client::errore<Codice::collegamento_di_dopo>();
    // A text that is no code and a code that cannot be read share the error after the switch.
    case protocol::DeviceLinkCodeError::NonCodice:
    case protocol::DeviceLinkCodeError::Illeggibile: break;
  }
  return qv::client::errore<Codice::collegamento_illeggibile>();
}

}  // namespace

protocol::json::Value qv_device_link_fingerprint(const Contesto&, argomenti::qv_device_link_fingerprint a) {
  auto codice = protocol::parse_device_link_code(a.code);
  if (!codice) return guaio_reply(guaio_from_client_error(link_error(codice.error())));
  return ok_reply_text(protocol::device_link_fingerprint(*codice));
}

}  // namespace qv::desktop::comandi
