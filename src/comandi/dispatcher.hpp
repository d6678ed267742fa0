#pragma once
// The shell's one command handler. `dispatch_command` matches the name among the interface's
// commands, starts that command's task on the shell's runtime and returns at once; the task
// takes the command's managed states and arguments (comandi/argomenti.hpp), runs its handler
// and replies once.
//
// A handler is a plain function in comandi/<name>.cpp, in namespace qv::desktop::comandi,
// declared by the generated comandi/tabella.hpp (which the file includes) from the line of
// comandi/comandi.def:
//
//   protocol::json::Value qv_client_connect(const Contesto& contesto, argomenti::qv_client_connect a);
//
// `a` holds the command's managed states by reference and its JSON arguments by value, under
// their parameter names; the returned value is the reply ({"ok": ...} or the error object,
// from the reply builders of qv-varco), which the task writes as compact JSON and sends as a
// success. The handler runs on a task of the shell's runtime: work that blocks goes to the
// blocking pool. A command whose file does not exist yet answers its area's text from the
// table; adding the file (and reconfiguring) wires it in.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "comandi/invocazione.hpp"
#include "comandi/stati.hpp"
#include "qv/protocol/json/value.hpp"
#include "sistema/servizi_del_pc.hpp"

namespace qv::desktop {

class Estrazione;

// The program's shell as commands see it.
class Applicazione {
 public:
  virtual ~Applicazione() = default;
  // Starts the task on the shell's shared runtime and returns at once; nothing waits for it
  // and nothing cancels it.
  virtual void avvia(std::move_only_function<void()> compito) = 0;
  // For a task that waits on the user or on a long transfer: where the program can, on a
  // thread of its own, so that no other command waits behind it.
  virtual void avvia_a_parte(std::move_only_function<void()> compito) { avvia(std::move(compito)); }

  StatiGestiti stati;
  ServiziDelPc pc;
};

inline constexpr std::size_t kComandi = 218;

struct VoceComando {
  std::string_view nome;
  void (*esegui)(Estrazione&);
};

// The generated table, in ascending byte order of the names.
extern const std::array<VoceComando, kComandi> kTabellaDeiComandi;

// True when the name is one of the commands, byte for byte: its task has been started with
// the invocation moved into it. False otherwise, the invocation dropped; the shell then
// rejects the call with `command_not_found_text`.
bool dispatch_command(Invocazione invocazione);

std::string command_not_found_text(std::string_view nome);

// The reply of a plain-text error: {"error": text}.
protocol::json::Value error_reply(std::string_view testo);

}  // namespace qv::desktop
