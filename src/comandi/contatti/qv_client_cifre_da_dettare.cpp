/*
 * Replies with the digits to read aloud, whole and split into groups, each with its spelled-out
 * form, along with the expiry and the number of attempts. A profile name is required first, since
 * the client call takes it.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_cifre_da_dettare(const Contesto&, argomenti::qv_client_cifre_da_dettare a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto nome = profile_name(client);
    // profile_name fails with a finished reply, so it needs no conversion, unlike the client error
    // below.
    if (!nome) return std::move(nome).error();
    auto cifre = qv::client::cifre_da_dettare(client, *nome, a.nucleo.piattaforma.orologio->unix_ms());
    if (!cifre) return guaio_reply(guaio_from_client_error(cifre.error()));
    protocol::json::Value::Array gruppi;
    // The groups keep the client's order, which is the order they are read in.
    for (const auto& gruppo : cifre->gruppi) {
      varco::Oggetto voce;
      voce.text("cifre", gruppo.cifre).text("compitate", gruppo.compitate);
      gruppi.push_back(*std::move(voce).take());
    }
    return ok_object(varco::Oggetto()
                         .text("cifre", cifre->cifre)
                         .text("compitate", cifre->compitate)
                         .put("gruppi", protocol::json::Value{std::move(gruppi)})
                         .u64("scade_ms", cifre->scade_ms)
                         .u64("tentativi", qv::client::kTentativiDettato));
  });
}

}  // namespace qv::desktop::comandi
