#pragma once
// The HTTP client of link previews: web roots, plain http as well, no proxy, each name
// resolved once through the resolver and judged by the address rule, each connection made
// only to that answer, and every redirect judged before it is followed.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/regole/link/indirizzi.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"
#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto {

// The one layer that dials; tests put in one that dials nothing but loopback.
class ConnettoreAnteprime {
 public:
  virtual ~ConnettoreAnteprime() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, std::string>> connetti(
      boost::asio::ip::tcp::socket& socket, const IndirizzoDiRete& indirizzo) const = 0;
};

std::shared_ptr<const ConnettoreAnteprime> system_connector();

// The source address the system would use toward an IPv6 address: a datagram socket is
// connected, which sends nothing, and its local address read.
std::optional<regole::IpAddress> local_source_address(const regole::IpAddress& address);

struct TestaAnteprima {
  std::uint16_t status = 0;
  // Names in lower case; only values made of tab and 0x20..0x7E.
  Intestazioni headers;
  // The address that answered, after redirects.
  std::string final_url;
  // The exact body length the answer declared.
  std::optional<std::uint64_t> lunghezza;

  const std::string* header(std::string_view name) const;
};

// How the body ended.
enum class FineDelCorpo : std::uint8_t { Completo, Fermato, Interrotto, NonLetto };

struct RispostaAnteprima {
  TestaAnteprima testa;
  FineDelCorpo fine = FineDelCorpo::NonLetto;
};

struct LettoreAnteprima {
  // Before the body; false leaves it unread.
  std::function<bool(const TestaAnteprima&)> testa;
  // Each piece of the body as it arrives; false stops the reading.
  std::function<bool(ByteView)> pezzo;
};

struct OpzioniAnteprime {
  std::shared_ptr<esecuzione::Orologio> orologio;
  std::shared_ptr<const RisolutoreDiNomi> risolutore = system_resolver();
  std::shared_ptr<const ConnettoreAnteprime> connettore = system_connector();
  regole::LocalSourceProbe sonda = local_source_address;
  // DER roots trusted beside the system's web roots.
  std::vector<Bytes> radici_di_prova;
};

class PreviewFetcher {
 public:
  virtual ~PreviewFetcher() = default;
  virtual const regole::PreviewAddressRule& regola() const = 0;
  // One GET, redirects included, all within `limite`. A body broken on the way is not a
  // failure: the reader has had what came.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<RispostaAnteprima, std::string>> get(
      regole::Url url, std::string accept, esecuzione::Durata limite, LettoreAnteprima lettore) const = 0;
};

// The exemptions come from the service's base address, the NAT64 prefixes from the
// resolver's answer for "ipv4only.arpa".
[[nodiscard]] boost::asio::awaitable<std::expected<std::shared_ptr<const PreviewFetcher>, std::string>>
build_preview_fetcher(std::string base_address, OpzioniAnteprime opzioni);

}  // namespace qv::trasporto
