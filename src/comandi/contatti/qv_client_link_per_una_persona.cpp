#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

// No door link is active, and an invite whose key nobody is given would only take a place in
// the list of invites given: nothing is registered.
protocol::json::Value qv_client_link_per_una_persona(const Contesto&, argomenti::qv_client_link_per_una_persona a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    if (auto nome = profile_name(client); !nome) return std::move(nome).error();
    return ok_object(varco::Oggetto().put("link", protocol::json::Value{}).flag("attiva", false));
  });
}

}  // namespace qv::desktop::comandi
