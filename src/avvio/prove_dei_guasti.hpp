#pragma once
// Under --automation only: the tests make the program fail on purpose and move the fault
// reports' clock through a named pipe (`--prove-guasti FIFO`), one command a line:
//
//   invariante TEXT      an invariant breaks on the window thread, TEXT its message
//   eccezione TEXT       a worker thread throws TEXT and nothing catches it
//   orologio-avanti S    the fault reports' clock moves S seconds forward (the connections keep
//                        the real time)
//
// The pipe is opened once the program is set up: a writer's open returns only then.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/orologio_spostabile.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

struct InvarianteDaRompere {
  std::string testo;
  bool operator==(const InvarianteDaRompere&) const = default;
};
struct EccezioneDaLanciare {
  std::string testo;
  bool operator==(const EccezioneDaLanciare&) const = default;
};
struct OrologioAvanti {
  std::uint64_t secondi = 0;
  bool operator==(const OrologioAvanti&) const = default;
};
using ProvaDiGuasto = std::variant<InvarianteDaRompere, EccezioneDaLanciare, OrologioAvanti>;

// None for a line that is no command.
[[nodiscard]] std::optional<ProvaDiGuasto> read_fault_trigger(std::string_view riga);

// Reads the pipe on a thread of its own for the rest of the program's life.
void start_fault_triggers(std::filesystem::path tubo, guscio::Guscio& finestre,
                          std::shared_ptr<OrologioSpostabile> orologio);

}  // namespace qv::desktop
