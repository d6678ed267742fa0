#pragma once
// The websocket to the service: one text message at a time each way, over TLS checked by the
// verifier made from the trust settings.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/orologio.hpp"
#include "qv/trasporto/fiducia/fiducia.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"
#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto {

struct MessaggioDellaPresa {
  enum class Tipo : std::uint8_t { Testo, Binario, Chiusura, Errore, Fine };
  Tipo tipo = Tipo::Fine;
  // Testo: the text; Chiusura: the close reason; Errore: the failure's text.
  std::string testo{};

  bool operator==(const MessaggioDellaPresa&) const = default;
};

// One read and one write may be outstanding at once, from any thread.
class Presa {
 public:
  virtual ~Presa() = default;
  [[nodiscard]] virtual boost::asio::awaitable<MessaggioDellaPresa> leggi() = 0;
  // Fails with the failure's text.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<void, std::string>> scrivi(std::string testo) = 0;
  [[nodiscard]] virtual boost::asio::awaitable<void> chiudi() = 0;
};

// An open socket and the first message the service sent on it.
struct PresaAperta {
  std::unique_ptr<Presa> presa;
  MessaggioDellaPresa primo;
};

struct PresaMancata {
  // The time was up before the first message came.
  bool scaduta = false;
  TransportError errore = TransportError::closed();
};

// Opens the socket at the address ("wss://" or "ws://") and reads its first message, all
// within `entro`.
using ConnettoreDiPrese = std::function<boost::asio::awaitable<std::expected<PresaAperta, PresaMancata>>(
    const Fiducia& fiducia, std::string indirizzo, Durata entro)>;

ConnettoreDiPrese connettore_di_prese(std::shared_ptr<esecuzione::Orologio> orologio,
                                      std::shared_ptr<const RisolutoreDiNomi> risolutore = system_resolver());

}  // namespace qv::trasporto
