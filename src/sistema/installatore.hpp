#pragma once
// Running a downloaded installer as the program exits.

#include <expected>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

class Installatore {
 public:
  virtual ~Installatore() = default;
  // True while the system shuts down: an installer started now would be cut off.
  virtual bool shutting_down() = 0;
  // Starts the installer, under the file name it was signed for, in its passive mode, and
  // returns at once: the program is exiting. Failure: the reason.
  [[nodiscard]] virtual std::expected<void, std::string> start_installer(std::string_view nome, ByteView installatore) = 0;
};

// Our stand-in: the installers are Windows programs, so here nothing is started, and the
// caller is told so.
class InstallatoreSostituto final : public Installatore {
 public:
  bool shutting_down() override { return false; }
  [[nodiscard]] std::expected<void, std::string> start_installer(std::string_view nome, ByteView installatore) override;
};

}  // namespace qv::desktop
