#pragma once
// Sending one-to-one as the rest of the engine meets it. The other headers of the area sit
// beside its sources.

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::client {

class RinvioDiGruppo;

// What the area keeps of one engine in memory: the rows a running send has claimed, the copies
// kept for devices that have not answered yet, the send worker's flags, its lane and its
// attachment slot. Only the area's own sources reach it, through `stato_di`, which their private
// header defines.
class Invio {
 public:
  // A queued group row is sent again through `rinvio_di_gruppo`.
  explicit Invio(std::shared_ptr<RinvioDiGruppo> rinvio_di_gruppo);
  ~Invio();
  Invio(const Invio&) = delete;
  Invio& operator=(const Invio&) = delete;

  // The copies kept for the device while it had not answered its session, oldest first, taken
  // out so that a second report of it finds nothing to send again.
  std::deque<std::pair<std::string, protocol::MessageBody>> take_kept_copies(const Uuid& device);
  // The copies with these uids, kept again meanwhile, are kept no more.
  void forget_kept_copies(const Uuid& device, std::span<const std::string> uids);

 private:
  struct Stato;
  friend Stato& stato_di(Invio& invio);
  std::unique_ptr<Stato> stato_;
};

}  // namespace qv::client
