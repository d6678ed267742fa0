/*
 * Fetches a person's KeyPackages by trying access keys in turn until the service answers something
 * other than 404. The keys come from the store and from a declared hex key; the two fetch
 * functions differ only in the request they hand to a shared loop, which turns the last answer
 * into a result or a client error.
 */
#include "gruppi/pacchetti_serviti.hpp"

#include <algorithm>
#include <functional>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace asio = boost::asio;
using Servizio = std::expected<protocol::KeyPackagesResponse, trasporto::ErroreApi>;

std::expected<std::vector<Key32>, ClientError> access_keys_to_try(Engine& engine,
                                                                  const protocol::IdentityAddress& address,
                                                                  std::optional<std::string_view> declared_key) {
  std::vector<Key32> keys;
  {
    auto store = engine.store.lock();
    auto stored = store::peer_access_key_get(*store, address);
    if (!stored) return std::unexpected(client_error_from_store(stored.error()));
    if (*stored) keys.push_back(**stored);
  }
  if (declared_key) {
    const auto declared = from_hex_fixed<32>(*declared_key);
    // A declared key that does not read as 32 bytes is passed over without an error.
    if (declared && std::ranges::find(keys, *declared) == keys.end()) keys.push_back(*declared);
  }
  return keys;
}

namespace {

// With keys A and B, a 404 to A leads on to B, while a 403 or a failure of another kind to A ends
// the loop with that error.
bool not_found(const Servizio& r) {
  return !r && r.error().kind == trasporto::ErroreApi::Kind::Server && r.error().status == 404;
}

asio::awaitable<Result<protocol::KeyPackagesResponse>> trying_keys(std::vector<Key32> keys,
                                   std::function<asio::awaitable<Servizio>(std::optional<Key32>)> fetch) {
  std::optional<Servizio> last;
  // Without keys one request still goes out, carrying none, so `last` holds an answer when it is
  // read below.
  if (keys.empty()) {
    last = co_await fetch(std::nullopt);
  } else {
    for (const Key32& key : keys) {
      last = co_await fetch(key);
      if (!not_found(*last)) break;
    }
  }
  if (!*last) co_return std::unexpected(client_error_from_api(last->error()));
  co_return std::move(**last);
}

}  // namespace

asio::awaitable<Result<protocol::KeyPackagesResponse>> fetch_key_packages_by_username(Engine& engine, std::string username, std::vector<Key32> keys) {
  // Capturing by reference holds because this coroutine's frame owns `username` and awaits the
  // whole loop.
  co_return co_await trying_keys(std::move(keys), [&](std::optional<Key32> key) {
    return trasporto::fetch_key_packages_by_username(*engine.net, username, key);
  });
}

asio::awaitable<Result<protocol::KeyPackagesResponse>> fetch_key_packages_by_aci(Engine& engine, Uuid aci, std::vector<Key32> keys) {
  co_return co_await trying_keys(std::move(keys), [&](std::optional<Key32> key) {
    return trasporto::fetch_key_packages_by_aci(*engine.net, aci, key);
  });
}

}  // namespace qv::client
