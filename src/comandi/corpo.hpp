#pragma once
// The road every client command's body takes once its states and arguments are read: the core
// check, then the body with the engine; the facade's failures as the interface's errors. The
// command's task already runs on the shell's worker pool, and a body that breaks off is
// answered by the dispatcher.

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comandi/motore.hpp"
#include "lib/controlli.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop {

using varco::Esito;

// The body gets the engine and gives an `Esito`; not ready, the stored error instead.
template <class Body>
auto run_client_body(const Nucleo& nucleo, Body&& body) -> std::invoke_result_t<Body, qv::client::Client&> {
  auto aperto = open_engine(nucleo);
  if (!aperto) return std::unexpected(aperto.error());
  return std::forward<Body>(body)(aperto->motore);
}

template <class T>
Esito<T> dal_motore(std::expected<T, client::ClientError> esito) {
  if (!esito) return std::unexpected(guaio_from_client_error(esito.error()));
  return std::move(*esito);
}

// A facade step with no value, as the command's true.
Esito<bool> fatto_dal_motore(const std::expected<void, client::ClientError>& esito);

// The conversation list as the request checks read it.
Esito<std::vector<ChatInElenco>> chat_in_elenco(qv::client::Client& motore);
// The list, then `check_peer_not_richiesta`: the name sent to is a chat and no request.
Esito<void> check_known_peer(qv::client::Client& motore, std::string_view peer);

}  // namespace qv::desktop
