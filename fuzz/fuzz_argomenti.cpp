// A command's arguments read from any body the page may send: the first byte chooses a raw
// bytes body or JSON text, the rest is the body. Every notation is read under a few keys;
// nothing may crash, each call gets at most one reply, and a body read from its text answers
// as its tree does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "comandi/argomenti.hpp"
#include "comandi/dispatcher.hpp"
#include "qv/protocol/json.hpp"
#include "seeds.hpp"

namespace {

class Guscio final : public qv::desktop::Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

class Canale final : public qv::desktop::CanaleDiRisposta {
 public:
  Canale(int& risposte, std::optional<qv::desktop::Risposta>& risposta) : risposte_(risposte), risposta_(risposta) {}
  void rispondi(std::uint32_t, std::uint32_t, qv::desktop::Risposta risposta) override {
    ++risposte_;
    risposta_ = std::move(risposta);
  }

 private:
  int& risposte_;
  std::optional<qv::desktop::Risposta>& risposta_;
};

template <class F>
auto read_one(Guscio& guscio, const qv::desktop::Corpo& corpo, F& leggi) {
  std::optional<qv::desktop::Risposta> risposta;
  int risposte = 0;
  qv::desktop::Invocazione i;
  // The call window's signals are read from the body's text, every other command from its tree.
  i.comando = "desktop_segnale_chiamata";
  i.argomenti = corpo;
  i.canale = std::make_unique<Canale>(risposte, risposta);
  i.applicazione = &guscio;
  qv::desktop::Estrazione e(std::move(i));
  auto letto = leggi(e);
  if (risposte > 1) __builtin_trap();
  return std::pair(std::move(letto), std::move(risposta));
}

// Read from the body's text and from its tree, a reader gives the same value or the same refusal.
template <class F>
void read_once(Guscio& guscio, const qv::desktop::Corpo& corpo, const qv::desktop::Corpo& albero, F leggi) {
  if (read_one(guscio, corpo, leggi) != read_one(guscio, albero, leggi)) __builtin_trap();
}

}  // namespace


std::vector<qv::Bytes> qv::fuzz::seeds() {
  auto testo = [](std::string_view t) { return seed_with(1, as_bytes(t)); };
  return {testo(R"({"a":"x","b":true,"c":255,"d":[1,2],"e":["x"],"f":-5,"g":null})"), testo(R"({"a":3.0,"c":1e3})"),
          testo("[]"), seed_with(0, as_bytes("grezzo"))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qv::ByteView resto(data + 1, size - 1);
  const qv::desktop::Corpo corpo = data[0] == 0 ? qv::desktop::Corpo{qv::Bytes(resto.begin(), resto.end())}
                                                : qv::desktop::corpo_from_json_text(std::string(qv::as_text(resto)));
  auto valore = qv::protocol::json::parse_value(qv::as_text(resto), qv::protocol::json::ValueForm::Parsed);
  const qv::desktop::Corpo albero =
      data[0] == 0 ? corpo
                   : qv::desktop::Corpo{valore ? std::move(*valore) : qv::protocol::json::Value{qv::protocol::json::Value::Object{}}};
  Guscio guscio;
  for (std::string_view k : {"a", "b", "c", "d", "e", "f", "g"}) {
    read_once(guscio, corpo, albero, [&](auto& e) { return e.text(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.text_opt(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.secret(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.secret_opt(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.boolean_opt(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.byte(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.u32_opt(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.i32(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.u64(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.i64_opt(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.texts(k); });
    read_once(guscio, corpo, albero, [&](auto& e) { return e.bytes_opt(k); });
  }
  // Readers in a row, each key once, as a task reads its arguments: a text read leaves the body,
  // so a key is never read twice.
  read_once(guscio, corpo, albero, [&](auto& e) {
    if (e.text_opt("a") && e.bytes_opt("b") && e.u64_opt("c") && e.boolean_opt("d") && e.secret_opt("e") && e.i64_opt("f"))
      return e.texts("g");
    return std::optional<std::vector<std::string>>{};
  });
  return 0;
}
