#pragma once
// The test service on loopback TLS with a NetClient that trusts its CA, run on the system
// clock; and the prekeys an account's device publishes there.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/trasporto/api/net_client.hpp"
#include "qv/trasporto/api/prechiavi.hpp"
#include "support_di_prova.hpp"

namespace qv::trasporto::prova {

std::unique_ptr<NetClient> client_per(const std::string& indirizzo, const std::string& ca_pem);

struct ServizioVero {
  ServizioVero();
  ~ServizioVero();

  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    auto esito = boost::asio::co_spawn(ctx, std::move(lavoro), boost::asio::use_future);
    ctx.restart();
    while (esito.wait_for(std::chrono::seconds(0)) != std::future_status::ready) ctx.run_one();
    return esito.get();
  }

  // The signed prekey, a last-resort KEM prekey and one one-time pair of the account's device i.
  [[nodiscard]] std::expected<protocol::KeyCountResponse, ErroreApi> pubblica(NetClient& c, const servizio::prova::AccountDiProva& a,
                                                                std::size_t i);

  servizio::Servizio servizio;
  boost::asio::io_context ctx;
  std::unique_ptr<NetClient> client;
};

}  // namespace qv::trasporto::prova
