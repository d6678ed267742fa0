/*
 * Runs first-contact arithmetic on a worker pool that is built at the first call and shared by
 * later ones.
 */
#include "chiavi/lavoro_del_primo_contatto.hpp"

#include <boost/asio/post.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"

namespace qv::client {

esecuzione::WorkerPool& first_contact_pool() {
  static esecuzione::WorkerPool pool("morvane-contatti", kFirstContactHelpers);
  return pool;
}

void work_out_safety_number_half_ahead(protocol::IdentityAddress address, protocol::IdentityPublic identity) {
  // The task owns its address and identity, so it can outlive the call that posted it.
  boost::asio::post(first_contact_pool().executor(), [address = std::move(address), identity = std::move(identity)] {
    (void)protocol::safety_number_half(address, identity);
  });
}

}  // namespace qv::client
