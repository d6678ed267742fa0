/*
 * Accepts an invite from nine dictated digits. The length is checked first, then the form, and
 * only a text that passes both reaches the client; each refusal carries its own error code.
 */
#include "comandi/corpo.hpp"
#include "comandi/invito_messo_da_parte.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/regole/testo/incolla.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::size_t kMaxCifreDigitate = 96;

// Called only for a text that is_dictated_code has refused, so nine digits at this point are
// reported as a check digit that does not fit.
qv::client::ClientError why_not_digits(std::string_view testo) {
  using qv::client::Codice;
  switch (qv::client::classify_dictated_code(testo)) {
    case qv::client::CodiceDigitato::TreParole: return qv::client::errore<Codice::cifre_da_versione_precedente>();
    case qv::client::CodiceDigitato::NoveCifre: return qv::client::errore<Codice::cifra_non_torna>();
    case qv::client::CodiceDigitato::Nessuno: break;
  }
  return qv::client::errore<Codice::cifre_non_sono_nove>();
}

}  // namespace

protocol::json::Value qv_client_accetta_cifre_dettate(const Contesto&, argomenti::qv_client_accetta_cifre_dettate a) {
  // Done before the client body, so the invite set aside is gone even when the digits are then
  // refused.
  forget_invito_messo_da_parte();
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    // A text of 97 bytes or more is answered without being classified.
    if (a.testo.size() > kMaxCifreDigitate) {
      return guaio_reply(guaio_from_client_error(qv::client::errore<qv::client::Codice::cifre_non_sono_nove>()));
    }
    if (!regole::is_dictated_code(a.testo)) return guaio_reply(guaio_from_client_error(why_not_digits(a.testo)));
    auto peer = qv::client::accetta_cifre_dettate(client, a.testo, a.nucleo.piattaforma.orologio->unix_ms());
    if (!peer) return guaio_reply(guaio_from_client_error(peer.error()));
    return ok_object(varco::Oggetto().text("peer", *peer));
  });
}

}  // namespace qv::desktop::comandi
