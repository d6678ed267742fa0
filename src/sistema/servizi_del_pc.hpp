#pragma once
// What the desktop's own commands reach of this PC beside the managed states. A member left
// empty is a facility this run has not got (the command tests' shell has no windows), and the
// command answers as it does without it.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace qv::esecuzione {
class Orologio;
}

namespace qv::desktop {

namespace guscio {
class Guscio;
}
class Appunti;
class AvvioAutomatico;

struct ServiziDelPc {
  guscio::Guscio* finestre = nullptr;
  std::shared_ptr<Appunti> appunti;
  std::shared_ptr<AvvioAutomatico> avvio;
  std::shared_ptr<esecuzione::Orologio> orologio;
  // The tray icon, made at most once until it is taken away; failure: "vassoio: {error}".
  std::function<std::expected<void, std::string>()> crea_vassoio;
  // True when there was a tray to take away.
  std::function<bool()> togli_vassoio;
  // Whether this build's updater settings pass the release check.
  std::function<bool()> aggiornamenti_disponibili;
};

}  // namespace qv::desktop
