#pragma once
// What a handler sees of its call beside its arguments.

#include <string_view>

namespace qv::desktop {

class Applicazione;

struct Contesto {
  Applicazione& applicazione;
  std::string_view comando;
  // The calling window's label, for the commands that answer only the current call window.
  std::string_view finestra;
};

}  // namespace qv::desktop
