#pragma once
// The session with the service, as the facade starts it.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace qv::client {

struct Engine;

class SessionLoop {
 public:
  virtual ~SessionLoop() = default;
  // Runs the session of that generation until it ends; at its end the running flag is
  // cleared and the interface told why.
  [[nodiscard]] virtual boost::asio::awaitable<void> run(std::shared_ptr<Engine> engine, std::uint64_t generation) = 0;
};

}  // namespace qv::client
