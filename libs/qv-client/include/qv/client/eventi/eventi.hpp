#pragma once
// What the engine tells the interface, and the bounded ring that holds it until the desktop's
// pump drains it.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/client/custodito.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

// An error as events carry it: the three faces the interface receives.
struct ErroreDellEvento {
  std::string testo;
  std::string codice;
  std::vector<std::string> dettagli;

  bool operator==(const ErroreDellEvento&) const = default;
};

ErroreDellEvento errore_dell_evento(const ClientError& e);

namespace eventi {
// The session ended, or did not start; with the reason when there is one.
struct Disconnected {
  std::optional<ErroreDellEvento> errore;
  bool operator==(const Disconnected&) const = default;
};
// A severance or a clear changed what the call register shows.
struct RegistroChiamateCambiato {
  bool operator==(const RegistroChiamateCambiato&) const = default;
};
// A contact's account key was replaced.
struct SafetyNumberChanged {
  std::string peer;
  std::string username;
  bool operator==(const SafetyNumberChanged&) const = default;
};
}  // namespace eventi

using ClientEvent = std::variant<eventi::Disconnected, eventi::RegistroChiamateCambiato, eventi::SafetyNumberChanged>;

ClientEvent disconnected_event_for_error(const ClientError& e);

// Pushing never waits for the reader; when the reader falls behind the oldest events go.
class EventRing {
 public:
  static constexpr std::size_t kCapienza = 1000;

  void push(ClientEvent event);
  // Every queued event, oldest first; the ring is then empty.
  std::vector<ClientEvent> drain();

 private:
  Custodito<std::deque<ClientEvent>> eventi_;
};

}  // namespace qv::client
