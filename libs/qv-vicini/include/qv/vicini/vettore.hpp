#pragma once
// The carrier of direct streams between the devices of one machine: TCP on 127.0.0.1 carries
// each stream's chunks as they are, and each device announces itself by a file in a private
// folder that the devices share, rewritten every three-minute period and whenever the engine
// asks, readable only under the proximity key. It listens to the engine's direct events itself
// and answers the "diretto_*" ones. It lets direct delivery run only while the application is in
// the foreground; the engine itself bars it while the account relays direct traffic through the
// service ("passa dal server").

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "qv/client/eventi/da_sollevare.hpp"

namespace qv::client {
class Client;
}

namespace qv::vicini {

struct ImpostazioniVicini {
  // Made private (0700) when missing; one that others may enter is refused.
  std::filesystem::path cartella;
  // Told each device newly heard, as "address#device".
  std::function<void(const std::string&)> sentito;
  // The direct events that are not the carrier's, for the interface.
  std::function<void(const client::EventoDaSollevare&)> inoltro;
  // Whether the application is in the foreground as the carrier opens.
  bool in_primo_piano = false;
};

class Vettore {
 public:
  // Listens at once and tells the engine it runs; it announces as soon as direct delivery may run.
  // The client outlives the carrier.
  [[nodiscard]] static std::expected<std::unique_ptr<Vettore>, std::string> open(client::Client& client,
                                                                                ImpostazioniVicini impostazioni);
  // Tells the engine there is no carrier, closes every stream and removes its announcement.
  ~Vettore();
  Vettore(const Vettore&) = delete;
  Vettore& operator=(const Vettore&) = delete;

  std::uint16_t porta() const;
  // The application came to the foreground or left it; the engine knows before this returns.
  void in_primo_piano(bool davanti);

  struct Interno;

 private:
  explicit Vettore(std::unique_ptr<Interno> interno);
  std::unique_ptr<Interno> interno_;
};

}  // namespace qv::vicini
