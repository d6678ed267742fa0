#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"

namespace qv::desktop::comandi {

// The digits are not in the reply: the interface asks for them.
protocol::json::Value qv_client_detta_invito(const Contesto&, argomenti::qv_client_detta_invito a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto nome = profile_name(client);
    if (!nome) return std::move(nome).error();
    auto cifre = qv::client::start_dictated_invite(client, *nome, a.nucleo.piattaforma.orologio->unix_ms());
    if (!cifre) return guaio_reply(guaio_from_client_error(cifre.error()));
    return ok_reply(protocol::json::Value{true});
  });
}

}  // namespace qv::desktop::comandi
