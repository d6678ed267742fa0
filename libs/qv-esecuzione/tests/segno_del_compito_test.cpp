/*
 * Checks that a flag held by `entro` around one awaitable reads true in the work awaited inside it
 * and on both sides of `both`, and false before, after and in a task spawned meanwhile. `compito`
 * drives `segnato`; they and the spawned task write their readings into one `Visti`, compared once
 * the context has run dry.
 */
#include "qv/esecuzione/segno_del_compito.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/tempo.hpp"

namespace qv::esecuzione {
namespace {

namespace asio = boost::asio;

// The optionals keep a reading that was not taken apart from one that came out false.
struct Visti {
  std::optional<bool> prima;
  std::vector<bool> dentro;
  std::optional<bool> altro_compito;
  std::optional<bool> dopo;
};

asio::awaitable<bool> piu_a_fondo(const SegnoDelCompito& segno) { co_return co_await segno.vale(); }

// Filling `altro_compito` is what ends the posting loop in `segnato`, so this reading is taken
// while `entro` still holds there.
asio::awaitable<void> nel_compito_a_parte(const SegnoDelCompito& segno, Visti& v) {
  v.altro_compito = co_await segno.vale();
}

asio::awaitable<void> segnato(const SegnoDelCompito& segno, Visti& v) {
  v.dentro.push_back(co_await piu_a_fondo(segno));
  // The first side runs on a strand beside this one.
  auto [primo, secondo] = co_await both(piu_a_fondo(segno), piu_a_fondo(segno));
  v.dentro.push_back(primo);
  v.dentro.push_back(secondo);
  // Another task, started while the flag holds here.
  spawn_task(co_await asio::this_coro::executor, nel_compito_a_parte(segno, v));
  while (!v.altro_compito) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<void> compito(SegnoDelCompito& segno, Visti& v) {
  v.prima = co_await segno.vale();
  co_await segno.entro(segnato(segno, v));
  v.dopo = co_await segno.vale();
}

TEST(SegnoDelCompito, HoldsForItsWorkAndItsBranchesAndNothingElse) {
  asio::io_context ctx;
  SegnoDelCompito segno;
  Visti v;
  asio::co_spawn(ctx, compito(segno, v), asio::detached);
  ctx.run();
  EXPECT_EQ(v.prima, false);
  EXPECT_EQ(v.dentro, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(v.altro_compito, false);
  EXPECT_EQ(v.dopo, false);
}

}  // namespace
}  // namespace qv::esecuzione
