#pragma once
// One call of a command as the shell hands it over: moved whole into the command's task,
// which answers it once through its reply channel.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

class Applicazione;

// Success carries the text of one JSON value, a rejection a plain text.
using Risposta = std::expected<std::string, std::string>;

// The way back to the calling page.
class CanaleDiRisposta {
 public:
  virtual ~CanaleDiRisposta() = default;
  // Called once per invocation, under the ids the page chose.
  virtual void rispondi(std::uint32_t callback, std::uint32_t errore, Risposta risposta) = 0;
};

// What the shell resolved for this command and this window. Every entry is for pages of the
// application's own origin and holds one window pattern; no command reads it.
struct VocePermesso {
  bool solo_origine_propria = true;
  std::string finestra;
};

// A body's JSON text as the shell received it, not yet read: the command's arguments are read
// from it once the command is known.
struct TestoDelCorpo {
  std::string testo;
};

// The request body: raw bytes, or the text of a JSON value (in practice an object of arguments).
using Corpo = std::variant<Bytes, TestoDelCorpo>;

struct Invocazione {
  std::string comando;  // exactly as the page sent it
  Corpo argomenti;
  std::string finestra;  // the calling window's label: "principale" or "chiamata-..."
  std::uint32_t callback = 0;
  std::uint32_t errore = 0;
  std::unique_ptr<CanaleDiRisposta> canale;
  VocePermesso permesso;
  // The program's shell: its managed states and the runtime tasks start on; it outlives
  // every invocation.
  Applicazione* applicazione = nullptr;

  // Sends the reply and closes the channel: a second reply is dropped.
  void rispondi(Risposta risposta);
};

// The body of a call whose JSON text the shell received, kept as text until its arguments are
// read; malformed text is then the empty object, which rejects every command with a required
// argument as missing it.
Corpo corpo_from_json_text(std::string testo);

}  // namespace qv::desktop
