#pragma once
// Two engines of the direct-file tests that trade their signals without the service.

#include <string>
#include <utility>

#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"

namespace qv::client::test {

// One engine's signals for direct files handed to another's signal path, as from `come` on
// `dispositivo`, once they pass the check the receiving ingress makes; any other body only counts.
class Inoltra final : public PortaDiInvio {
 public:
  Inoltra(Engine& a, protocol::IdentityAddress come, Uuid dispositivo)
      : a_(a), come_(std::move(come)), dispositivo_(dispositivo) {}
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    const auto* segnale = std::get_if<protocol::FileDiretto>(&request.body.value);
    if (segnale && protocol::file_diretto_is_valid(*segnale)) {
      on_file_diretto_signal(a_, come_, dispositivo_, *segnale);
    }
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }

 private:
  Engine& a_;
  protocol::IdentityAddress come_;
  Uuid dispositivo_;
};

}  // namespace qv::client::test
