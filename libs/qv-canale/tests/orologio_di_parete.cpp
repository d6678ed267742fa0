// The wall clock of this test program follows the bench's virtual clock while a bench stands:
// the SCTP and DTLS stacks read it themselves (see connessione.hpp), and a bench whose steps
// take microseconds would otherwise run far ahead of it. The stacks are shared libraries, so
// this definition stands in for the C library's for every caller in the process.

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "banco.hpp"

namespace qv::canale::test {

namespace {
using Micro = std::chrono::microseconds;

std::atomic<const Banco*> banco_in_corso{nullptr};
Micro inizio_del_banco{0};
Istante inizio_virtuale{0};
// How far the benches ran the clock ahead of the real one: between benches it runs at the real
// pace from there, so that it never goes back.
std::atomic<std::int64_t> anticipo{0};
std::atomic<std::int64_t> ultimo_detto{0};

Micro real_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + Micro(ts.tv_nsec / 1000);
}
}  // namespace

void follow_wall_clock(const Banco* banco) {
  if (banco) {
    inizio_del_banco = real_now() + Micro(anticipo.load());
    inizio_virtuale = banco->now;
  } else {
    anticipo.store(std::max(anticipo.load(), ultimo_detto.load() - real_now().count()));
  }
  banco_in_corso.store(banco);
}

}  // namespace qv::canale::test

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
  using namespace qv::canale::test;
  auto* banco = banco_in_corso.load();
  auto t = banco ? inizio_del_banco + std::chrono::duration_cast<Micro>(banco->now - inizio_virtuale)
                 : real_now() + Micro(anticipo.load());
  ultimo_detto.store(t.count());
  tv->tv_sec = static_cast<time_t>(t.count() / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(t.count() % 1000000);
  return 0;
}
