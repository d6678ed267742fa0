#pragma once
// The first step of every command task: its managed states and JSON arguments taken one by
// one, in declared order. The first that fails rejects the call with the shell's text, and the
// task stops there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandi/contesto.hpp"
#include "comandi/invocazione.hpp"
#include "comandi/stati.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

// "invalid args `{key}` for command `{name}`: {reason}".
std::string invalid_args_text(std::string_view comando, std::string_view chiave, std::string_view perche);

class Estrazione {
 public:
  explicit Estrazione(Invocazione invocazione);
  // The body's text and what was decoded from it are wiped: they may have held a passphrase.
  ~Estrazione();
  Estrazione(const Estrazione&) = delete;
  Estrazione& operator=(const Estrazione&) = delete;

  template <class T>
  T* stato(std::string_view chiave) {
    auto* trovato = applicazione_stati().template trova<T>();
    if (!trovato) rifiuta_stato(chiave);
    return trovato;
  }

  std::optional<std::string> text(std::string_view chiave);
  std::optional<std::optional<std::string>> text_opt(std::string_view chiave);
  // The text is copied into a buffer that wipes itself, and wiped in the body.
  std::optional<SecretString> secret(std::string_view chiave);
  std::optional<std::optional<SecretString>> secret_opt(std::string_view chiave);
  std::optional<bool> boolean(std::string_view chiave);
  std::optional<std::optional<bool>> boolean_opt(std::string_view chiave);
  std::optional<std::uint8_t> byte(std::string_view chiave);
  std::optional<std::optional<std::uint8_t>> byte_opt(std::string_view chiave);
  std::optional<std::uint32_t> u32(std::string_view chiave);
  std::optional<std::optional<std::uint32_t>> u32_opt(std::string_view chiave);
  std::optional<std::int32_t> i32(std::string_view chiave);
  std::optional<std::optional<std::int32_t>> i32_opt(std::string_view chiave);
  std::optional<std::uint64_t> u64(std::string_view chiave);
  std::optional<std::optional<std::uint64_t>> u64_opt(std::string_view chiave);
  std::optional<std::int64_t> i64(std::string_view chiave);
  std::optional<std::optional<std::int64_t>> i64_opt(std::string_view chiave);
  std::optional<std::vector<std::string>> texts(std::string_view chiave);
  std::optional<std::optional<std::vector<std::string>>> texts_opt(std::string_view chiave);
  std::optional<Bytes> bytes(std::string_view chiave);
  std::optional<std::optional<Bytes>> bytes_opt(std::string_view chiave);

  Contesto contesto() const;
  // The handler's value, as compact JSON text.
  void rispondi(const protocol::json::Value& valore);

 private:
  // A body's text read once, whole: each member of an object kept as its text, a string also
  // decoded. An object with a member whose value does not read rejects every argument with that
  // member's refusal; any other text is the empty object, which rejects every command with a
  // required argument as missing it.
  void index_members();
  // A member of the body's object.
  struct Membro {
    std::string chiave;
    // In the body's text.
    std::string_view valore;
    // A string's text, decoded, until an argument takes it.
    std::optional<std::string> testo;
  };
  // The member under the key, the last of equal keys: none when missing and the argument is
  // optional; the call is rejected when it is required and missing, or when the body is raw bytes.
  std::optional<Membro*> cerca(std::string_view chiave, bool opzionale);
  template <class T>
  std::optional<std::optional<T>> leggi(std::string_view chiave, bool opzionale);
  template <class T>
  std::optional<T> richiesto(std::string_view chiave);

  StatiGestiti& applicazione_stati() const;
  void rifiuta_stato(std::string_view chiave);
  void rifiuta_argomento(std::string_view chiave, std::string_view perche);

  struct RifiutoDelCorpo {
    std::string chiave;
    std::string perche;
  };

  Invocazione invocazione_;
  std::vector<Membro> membri_;
  std::optional<RifiutoDelCorpo> rifiuto_del_corpo_;
};

}  // namespace qv::desktop
