/*
 * Bundles a fake transport, a virtual clock and an event loop so that a test can run client
 * coroutines without network traffic, then inspect finto for what was sent.
 */
#pragma once
// A NetClient over scripted transports on a virtual clock, with the names
// https://a.example, https://b.example and https://c.example and a held list of version 7.

#include <memory>

#include <boost/asio/io_context.hpp>

#include "qv/trasporto/api/net_client.hpp"
#include "trasporto_finto.hpp"

namespace qv::trasporto::prova {

struct ClientDiProva {
  explicit ClientDiProva(std::deque<Passo> copione = {}, bool announce = true) {
    finto = std::make_shared<TrasportoFinto>(*orologio, std::move(copione));
    protocol::ElencoDeiNomi lista;
    lista.versione = 7;
    // The factory at the end ignores the trust data and hands out the same fake each time, so the
    // test's own pointer sees the client's traffic.
    ImpostazioniDelClient imp{
        NameRotation{{}, {}, {"https://a.example", "https://b.example", "https://c.example"}, "https://a.example", {}, true},
        protocol::registry_from_list(lista),
        {},
        std::nullopt,
        announce,
        orologio,
        [f = finto](const Fiducia&) -> std::expected<std::shared_ptr<ClienteHttp>, std::string> { return f; },
    };
    client = std::move(*NetClient::create(std::move(imp)));
  }

  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::corri(ctx, *orologio, std::move(lavoro));
  }

  boost::asio::io_context ctx;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  std::shared_ptr<TrasportoFinto> finto;
  // Declared last, hence destroyed first, while the context and clock still exist.
  std::unique_ptr<NetClient> client;
};

// The match is exact and case-sensitive, and the first one wins. Null means absent; the pointer is
// into r and lasts no longer than its headers.
inline const std::string* header_of(const NativeRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

}  // namespace qv::trasporto::prova
