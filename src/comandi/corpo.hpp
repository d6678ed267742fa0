#pragma once
// The road every client command's body takes once its states and arguments are read: the core
// check, then the body with the facade's client; the facade's failures as the interface's errors. The
// command's task already runs on the shell's worker pool, and a body that breaks off is
// answered by the dispatcher.

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comandi/dispatcher.hpp"
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "lib/controlli.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/varco/guaio.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

using varco::Esito;

// The body gets the facade's client and gives an `Esito`; not ready, the stored error instead.
template <class Body>
auto run_client_body(const Nucleo& nucleo, Body&& body) -> std::invoke_result_t<Body, qv::client::Client&> {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return std::unexpected(aperto.error());
  return std::forward<Body>(body)(aperto->client);
}

// The body's reply; the core's stored error while it is not ready, without running the body.
template <class Body>
protocol::json::Value with_client(const Nucleo& nucleo, Body&& body) {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  return std::forward<Body>(body)(aperto->client);
}

// A body (or a step of one) that breaks off answers its command's own stop text: an error with
// that text and no code, where the dispatcher would give every command the same one.
template <class Body>
auto stopping_with(std::string_view testo, Body&& body) -> std::invoke_result_t<Body> {
  using Risultato = std::invoke_result_t<Body>;
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception&) {
    if constexpr (std::is_same_v<Risultato, protocol::json::Value>) {
      return error_reply(testo);
    } else {
      return Risultato(std::unexpect, guaio_from_text(std::string(testo)));
    }
  }
}

template <class T>
Esito<T> dal_client(std::expected<T, client::ClientError> esito) {
  if (!esito) return std::unexpected(guaio_from_client_error(esito.error()));
  return std::move(*esito);
}

// A facade step with no value, as the command's true.
Esito<bool> dal_client(const std::expected<void, client::ClientError>& esito);

// {"ok": object}, or the error of a text the object could not take.
protocol::json::Value ok_object(varco::Oggetto oggetto);

// A reply with the member "ok".
bool is_success(const protocol::json::Value& risposta);

// The name the profile gives, empty without one, or the error reply.
[[nodiscard]] std::expected<std::string, protocol::json::Value> profile_name(qv::client::Client& client);

// The door links of first contact are not active: the profile's failure, else the policy refusal.
protocol::json::Value refuse_door_link(qv::client::Client& client);

// The conversation list as the invitation checks read it.
Esito<std::vector<qv::client::ConversationSummary>> chat_in_elenco(qv::client::Client& client);
// The address text of the chat a command sends in: the engine refuses a name with no chat and a
// chat still a request.
Esito<std::string> check_known_peer(qv::client::Client& client, std::string_view peer);
// A facade step with no value, as the command's true; false where the chat is still a request,
// which is told nothing.
Esito<bool> sent_unless_request(const std::expected<void, client::ClientError>& esito);

}  // namespace qv::desktop
