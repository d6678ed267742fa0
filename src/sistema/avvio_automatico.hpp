#pragma once
// Starting the program when the user signs in, with the switch "--avvio" that tells such a
// start from one by the user.

#include <expected>
#include <filesystem>
#include <string>

namespace qv::desktop {

class AvvioAutomatico {
 public:
  virtual ~AvvioAutomatico() = default;
  // Switching on replaces any earlier entry; switching off an absent one succeeds.
  // Failure: "avvio: {reason}", and nothing has changed.
  [[nodiscard]] virtual std::expected<void, std::string> set_autostart(bool acceso) = 0;
};

// The session's XDG autostart entry "{kIdApplicazione}.desktop", whose Exec starts the
// program with "--avvio" as its only argument.
class AvvioXdg final : public AvvioAutomatico {
 public:
  AvvioXdg(std::filesystem::path cartella, std::filesystem::path programma);
  // The user's autostart folder ($XDG_CONFIG_HOME, else ~/.config) and the running program.
  [[nodiscard]] static std::expected<AvvioXdg, std::string> of_this_user();

  const std::filesystem::path& voce() const { return voce_; }
  [[nodiscard]] std::expected<void, std::string> set_autostart(bool acceso) override;

 private:
  std::filesystem::path cartella_;
  std::filesystem::path programma_;
  std::filesystem::path voce_;
};

// The Exec value that runs `programma` with "--avvio", quoted and escaped as desktop entries
// require; none when the path holds a control character that an entry cannot carry.
[[nodiscard]] std::expected<std::string, std::string> autostart_exec(const std::filesystem::path& programma);

}  // namespace qv::desktop
