#pragma once
// What the client commands share: the body run against the open engine, and the engine's
// outcome in the form the reply builders take.

#include <expected>
#include <utility>

#include "comandi/dispatcher.hpp"
#include "comandi/motore.hpp"
#include "comandi/risposte.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/varco/guaio.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

template <class T>
[[nodiscard]] varco::Esito<T> esito(std::expected<T, qv::client::ClientError> r) {
  if (!r) return std::unexpected(guaio_from_client_error(r.error()));
  return std::move(*r);
}

// Nothing to return answers true.
[[nodiscard]] inline varco::Esito<bool> esito(const std::expected<void, qv::client::ClientError>& r) {
  if (!r) return std::unexpected(guaio_from_client_error(r.error()));
  return true;
}

// {"ok": object}, or the error of a text the object could not take.
protocol::json::Value ok_object(varco::Oggetto oggetto);

// A reply with the member "ok".
bool is_success(const protocol::json::Value& risposta);

// The name the profile gives, empty without one, or the error reply.
[[nodiscard]] std::expected<std::string, protocol::json::Value> profile_name(qv::client::Client& motore);

// The door links of first contact are not active: the profile's failure, else the policy refusal.
protocol::json::Value refuse_door_link(qv::client::Client& motore);

// The body's reply; the core's stored error while it is not ready, without running the body.
template <class Body>
protocol::json::Value with_engine(const Nucleo& nucleo, Body&& body) {
  auto aperto = open_engine(nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  return std::forward<Body>(body)(aperto->motore);
}

}  // namespace qv::desktop
