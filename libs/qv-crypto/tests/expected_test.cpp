/*
 * Checks that QV_CO_TRY and QV_CO_TRY_VOID, inside a coroutine, either go on after a successful
 * std::expected or end the coroutine with the error converted to its own error type. The coroutine
 * somma awaits three results through Pronto, which never suspends, and Subito holds what it
 * returned. Each row of the table makes a different await fail, or none, and the recorded steps
 * and the count of awaits show where somma stopped.
 */
#include "qv/crypto/expected.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv {
namespace {

// A coroutine that runs to its end at once and keeps what it returned.
template <class T>
struct Subito {
  struct promise_type {
    std::optional<T> esito;
    Subito get_return_object() { return Subito(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Staying suspended at the end keeps the frame, and esito in it, alive until Subito destroys
    // it. Without this the frame would be gone before risultato reads it.
    std::suspend_always final_suspend() noexcept { return {}; }
    // Taking any type lets co_return *p + 1 hand over a plain int, from which emplace builds the
    // expected.
    template <class U>
    void return_value(U&& u) {
      esito.emplace(std::forward<U>(u));
    }
    void unhandled_exception() { throw; }
  };
  explicit Subito(std::coroutine_handle<promise_type> h) : handle(h) {}
  // The source is left with a null handle, so the frame is destroyed once.
  Subito(Subito&& o) noexcept : handle(std::exchange(o.handle, {})) {}
  ~Subito() {
    if (handle) handle.destroy();
  }
  // Moves the result out, so it is meant to be called once, after the coroutine has returned a
  // value.
  T risultato() { return std::move(*handle.promise().esito); }
  std::coroutine_handle<promise_type> handle;
};

// What a co_await hands back, counting how often it was awaited.
template <class T>
struct Pronto {
  T valore;
  // A pointer, so that a moved Pronto still counts in the test's own variable.
  int* attese;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  T await_resume() {
    ++*attese;
    return std::move(valore);
  }
};

template <class T>
Pronto<T> pronto(T valore, int& attese) {
  return {std::move(valore), &attese};
}

// The caller's own error, made from the callee's.
struct Errore {
  // Explicit: a string error does not become an Errore without a deliberate conversion.
  explicit Errore(std::string t) : testo(std::move(t)) {}
  std::string testo;
};

using Dato = std::expected<std::unique_ptr<int>, std::string>;
using Vuoto = std::expected<void, std::string>;

Subito<std::expected<int, Errore>> somma(Dato primo, Vuoto controllo, std::expected<int, std::string> ignorato,
                                         int& attese, std::vector<std::string>& passi) {
  QV_CO_TRY(auto p, co_await pronto(std::move(primo), attese));
  passi.emplace_back("valore");
  QV_CO_TRY_VOID(co_await pronto(std::move(controllo), attese));
  passi.emplace_back("controllo");
  QV_CO_TRY_VOID(co_await pronto(std::move(ignorato), attese));
  passi.emplace_back("ignorato");
  // Reached only when all three awaits succeeded; 41 then gives 42.
  co_return *p + 1;
}

TEST(RitornoAnticipatoNelleCoroutine, TheFirstErrorEndsTheCoroutineConvertedToTheCallersError) {
  struct Caso {
    const char* nome;
    Dato primo;
    Vuoto controllo;
    std::expected<int, std::string> ignorato;
    // The value returned, or the error's text.
    std::variant<int, std::string> atteso;
    std::vector<std::string> passi;
    int attese;
  };
  Caso casi[] = {
      {"all through", std::make_unique<int>(41), {}, 7, 42, {"valore", "controllo", "ignorato"}, 3},
      {"the bound value fails", std::unexpected("primo"), {}, 7, std::string("primo"), {}, 1},
      {"a void check fails", std::make_unique<int>(41), std::unexpected("controllo"), 7, std::string("controllo"),
       {"valore"}, 2},
      {"a dropped value fails", std::make_unique<int>(41), {}, std::unexpected("ignorato"), std::string("ignorato"),
       {"valore", "controllo"}, 3},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.nome);
    int attese = 0;
    std::vector<std::string> passi;
    // The inputs are moved because Dato holds a unique_ptr. The temporary Subito lives until the
    // end of this statement, long enough for its result to be moved into esito.
    auto esito = somma(std::move(c.primo), std::move(c.controllo), std::move(c.ignorato), attese, passi).risultato();
    if (const auto* valore = std::get_if<int>(&c.atteso)) {
      ASSERT_TRUE(esito.has_value()) << esito.error().testo;
      EXPECT_EQ(*esito, *valore);
    } else {
      ASSERT_FALSE(esito.has_value());
      EXPECT_EQ(esito.error().testo, std::get<std::string>(c.atteso));
    }
    EXPECT_EQ(passi, c.passi);
    // Each expression is awaited once, and nothing after a failure.
    EXPECT_EQ(attese, c.attese);
  }
}

}  // namespace
}  // namespace qv
