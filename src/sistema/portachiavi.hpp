#pragma once
// The session's Secret Service (the user's keyring) in place of DPAPI: a per-user key that
// the keyring keeps, under which our blobs are sealed. A copy of the data folder does not
// open where that keyring is not.

#include "sistema/dpapi.hpp"

namespace qv::desktop {

class Portachiavi final : public Dpapi {
 public:
  // A session bus is there to ask: without one, no Secret Service is looked for (asking
  // would try to start a bus of its own).
  static bool bus_di_sessione();

  // Reachable, with a keyring that answers.
  bool disponibile();

  [[nodiscard]] std::expected<Bytes, std::string> proteggi(ByteView chiaro) override;
  [[nodiscard]] std::expected<SecretBytes, std::string> svela(ByteView blob) override;
  Riparo riparo_del_blob(ByteView blob) override;
  Riparo riparo_nuovo() override { return Riparo::SecretService; }
};

}  // namespace qv::desktop
