#pragma once
// The carrier of direct streams to the devices beside this one. On Linux the streams are TCP on
// 127.0.0.1 and each device announces itself in a folder of the user's runtime directory
// ($XDG_RUNTIME_DIR), which only the user may enter.

#include <expected>
#include <memory>
#include <string>

namespace qv::client {
class Client;
}

namespace qv::desktop {

class Vicini {
 public:
  virtual ~Vicini() = default;
  // Which carrier runs and where it announces, for the log.
  virtual std::string quale() const = 0;
  // The program came to the foreground or left it: it delivers directly only in it.
  virtual void in_primo_piano(bool davanti) = 0;
};

// The engine of `client` delivers over it from now on; the carrier may outlive the client.
[[nodiscard]] std::expected<std::unique_ptr<Vicini>, std::string> open_neighbours(qv::client::Client& client,
                                                                                 bool davanti);

}  // namespace qv::desktop
