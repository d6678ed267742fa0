#pragma once
// Timed attachments past their time, once a session stands: each expires here, its local file
// goes once nothing names it, and the service copies of ours are deleted in the queue's
// order, each id leaving the queue only once the service has let it go.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace qv::client {

struct Engine;

// Ends at the first failure that may pass, leaving that id and the later ones for the next
// session. A blob already gone counts as deleted; one that is not ours is dropped, with a line.
boost::asio::awaitable<void> sweep_timed_blobs(std::weak_ptr<Engine> engine);

}  // namespace qv::client
