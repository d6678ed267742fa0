#pragma once
// A transport that answers from a script on the virtual clock, and records what it was sent.

#include <deque>
#include <vector>

#include <boost/system/system_error.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::trasporto::prova {

struct Passo {
  // How long the attempt takes before its outcome.
  Durata durata{};
  std::expected<NativeResponse, TransportError> esito;
};

inline Passo rispondi(std::uint16_t status, std::string corpo = "", Durata durata = {}) {
  return {durata, NativeResponse{status, {}, Bytes(corpo.begin(), corpo.end())}};
}
inline Passo fallisci(TransportError e, Durata durata = {}) { return {durata, std::unexpected(std::move(e))}; }

struct Inviata {
  NativeRequest richiesta;
  Durata quando;
};

class TrasportoFinto final : public ClienteHttp {
 public:
  TrasportoFinto(esecuzione::Orologio& orologio, std::deque<Passo> copione)
      : orologio_(orologio), inizio_(orologio.adesso()), copione_(std::move(copione)) {}

  boost::asio::awaitable<std::expected<NativeResponse, TransportError>> native_request(NativeRequest r) override {
    inviate.push_back({r, orologio_.adesso() - inizio_});
    if (copione_.empty()) co_return NativeResponse{200, {}, {}};
    auto passo = std::move(copione_.front());
    copione_.pop_front();
    // Given up while it runs, it ends as a real transport does: in a failure, not a throw.
    try {
      co_await esecuzione::sleep_for(orologio_, passo.durata);
    } catch (const boost::system::system_error& e) {
      co_return std::unexpected(TransportError::failed(e.what()));
    }
    co_return passo.esito;
  }

  std::vector<Inviata> inviate;

 private:
  esecuzione::Orologio& orologio_;
  esecuzione::Istante inizio_;
  std::deque<Passo> copione_;
};

}  // namespace qv::trasporto::prova
