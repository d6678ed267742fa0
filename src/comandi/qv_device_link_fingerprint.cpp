/*
 * Answers the fingerprint of a device link code without opening the engine. The arguments are read
 * as JSON, the code is parsed, and a code that does not parse is turned by link_error into the
 * client's own error.
 */
#include "comandi/comandi.hpp"
#include "comandi/risposte.hpp"
#include "nucleo/client.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"

namespace qv::desktop {
namespace {

struct ArgomentiImpronta {
  std::string code;
};

qv::client::ClientError link_error(protocol::DeviceLinkCodeError errore) {
  using qv::client::Codice;
  // Two of the errors have a code of their own; the other two leave the switch and share
  // collegamento_illeggibile.
  switch (errore) {
    case protocol::DeviceLinkCodeError::DiPrima: return qv::client::errore<Codice::collegamento_di_prima>();
    case protocol::DeviceLinkCodeError::DiDopo: return qv::client::errore<Codice::collegamento_di_dopo>();
    case protocol::DeviceLinkCodeError::NonCodice:
    case protocol::DeviceLinkCodeError::Illeggibile: break;
  }
  return qv::client::errore<Codice::collegamento_illeggibile>();
}

}  // namespace
}  // namespace qv::desktop

// The specialisation belongs to the json namespace and must come before the from_json call that
// uses it, which is why qv::desktop is closed above and opened again below.
template <>
struct qv::protocol::json::Record<qv::desktop::ArgomentiImpronta> {
  static constexpr std::string_view expecting = "struct ArgomentiImpronta";
  static constexpr auto fields = Fields{field("code", &qv::desktop::ArgomentiImpronta::code)};
};

namespace qv::desktop {

std::string qv_device_link_fingerprint(const std::shared_ptr<Nucleo>&, std::string_view argomenti) {
  auto letti = protocol::json::from_json<ArgomentiImpronta>(argomenti);
  if (!letti) return reply_error(Guaio::di("argomento code mancante o non testo"));
  auto codice = protocol::parse_device_link_code(letti->code);
  if (!codice) return reply_error(guaio_of(link_error(codice.error())));
  return reply_ok_text(protocol::device_link_fingerprint(*codice));
}

}  // namespace qv::desktop
