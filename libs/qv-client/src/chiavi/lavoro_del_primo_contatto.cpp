#include "chiavi/lavoro_del_primo_contatto.hpp"

#include <boost/asio/post.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"

namespace qv::client {

// Beside the caller's thread: a peer with more devices than four has them opened in turns.
std::size_t first_contact_helpers() { return 3; }

esecuzione::WorkerPool& first_contact_pool() {
  static esecuzione::WorkerPool pool("morvane-contatti", first_contact_helpers());
  return pool;
}

void work_out_safety_number_half_ahead(protocol::IdentityAddress address, protocol::IdentityPublic identity) {
  boost::asio::post(first_contact_pool().executor(), [address = std::move(address), identity = std::move(identity)] {
    (void)protocol::safety_number_half(address, identity);
  });
}

}  // namespace qv::client
