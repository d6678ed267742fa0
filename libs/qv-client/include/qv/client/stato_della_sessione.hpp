#pragma once
// What the session shares with the other tasks: its mailbox (the one road into the loop), the
// session sender slot, the session-frame directory and whether the service can be reached.
//
// Lock order: each member has its own lock, held only for a copy or a small update, never two
// at once, never together with the store mutex and never across an await.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/custodito.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client {

namespace posta {
// The session generation moved on.
struct Stop {};
struct SondaRichiesta {};
struct FiduciaCambiata {};
struct Battito {};
// The probe written `numero`-th has had its 6 seconds.
struct SondaScaduta {
  std::uint64_t numero = 0;
};
// Time to try again the deliveries the store could not take.
struct RiprovaConsegne {};
}  // namespace posta

// A `send` frame whose outbox entry is written, with that entry's id: the session writes it and
// settles the entry by that id, reading nothing back from the outbox.
struct VoceInUscita {
  std::int64_t id = 0;
  protocol::Uscita::Socket entry;
  // Handed by the seal that queued it, after the commit: the entry stands, with no attempt yet.
  bool appena_in_coda = false;
};

// Everything the loop waits for arrives here, one item at a time: the frames other tasks hand
// the session, the signals, the timers' ticks and the socket's messages.
using VoceDellaPosta = std::variant<protocol::ClientFrame, VoceInUscita, posta::Stop, posta::SondaRichiesta, posta::FiduciaCambiata,
                                    posta::Battito, posta::SondaScaduta, posta::RiprovaConsegne,
                                    trasporto::MessaggioDellaPresa>;

class CasellaDellaSessione {
 public:
  // False once the session has closed it: the item is not taken.
  bool metti(VoceDellaPosta voce);
  [[nodiscard]] boost::asio::awaitable<VoceDellaPosta> prendi();
  // The frames still queued, oldest first, those of outbox entries among them; afterwards
  // nothing more is taken in.
  std::deque<protocol::ClientFrame> chiudi();
  bool chiusa() const;
  // Nothing waits to be taken.
  bool vuota() const;

 private:
  mutable std::mutex mutex_;
  std::deque<VoceDellaPosta> voci_;
  bool chiusa_ = false;
  esecuzione::Notifica segnale_;
};

// The message a `send` frame handed to the session carries.
struct MessaggioDelFrame {
  std::string uid;
  std::optional<std::int64_t> riga;
};

struct LineaDellaSessione {
  // The sending end of the running session; empty while none is established.
  esecuzione::Custodito<std::shared_ptr<CasellaDellaSessione>> sender;
  // Raised when the service could not be reached, cleared by an established session.
  std::atomic<bool> offline{false};
  // The session-frame directory, by client_id.
  esecuzione::Custodito<std::map<std::string, MessaggioDelFrame>> directory;
};

}  // namespace qv::client
