// A command's arguments read from any body the page may send: the first byte chooses a raw
// bytes body or JSON text, the rest is the body. Every notation is read under a few keys;
// nothing may crash, and each call gets at most one reply.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comandi/argomenti.hpp"
#include "comandi/dispatcher.hpp"
#include "seeds.hpp"

namespace {

class Guscio final : public qv::desktop::Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

class Canale final : public qv::desktop::CanaleDiRisposta {
 public:
  explicit Canale(int& risposte) : risposte_(risposte) {}
  void rispondi(std::uint32_t, std::uint32_t, qv::desktop::Risposta) override { ++risposte_; }

 private:
  int& risposte_;
};

template <class F>
void read_once(Guscio& guscio, const qv::desktop::Corpo& corpo, F leggi) {
  int risposte = 0;
  qv::desktop::Invocazione i;
  i.comando = "prova_comando";
  i.argomenti = corpo;
  i.canale = std::make_unique<Canale>(risposte);
  i.applicazione = &guscio;
  qv::desktop::Estrazione e(std::move(i));
  leggi(e);
  if (risposte > 1) __builtin_trap();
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
  Guscio guscio;
  for (std::string_view k : {"a", "b", "c", "d", "e", "f", "g"}) {
    read_once(guscio, corpo, [&](auto& e) { (void)e.text(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.text_opt(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.secret(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.secret_opt(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.boolean_opt(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.byte(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.u32_opt(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.i32(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.u64(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.i64_opt(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.texts(k); });
    read_once(guscio, corpo, [&](auto& e) { (void)e.bytes_opt(k); });
    // Every reader in a row, as a task would.
    read_once(guscio, corpo, [&](auto& e) {
      if (e.text_opt(k) && e.bytes_opt(k) && e.u64_opt(k)) (void)e.texts(k);
    });
  }
  return 0;
}
