// The upkeep of direct streams on a virtual clock, ticking every 250 ms: when a handshake, an
// idle or silent stream and an unanswered delivery are closed, what each close says to the
// peer, and when closed streams are forgotten and their rows fall back to the service.
#include "diretto/connessioni.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

constexpr std::uint64_t kStart = 1'000'000'000;

ConnessioneDiretta stream(std::uint64_t conn, FaseDiretta fase) {
  ConnessioneDiretta c;
  c.conn = conn;
  c.fase = fase;
  Key32 k{};
  k.fill(0x24);
  c.invio.chiave = SecretKey32(k);
  c.creata_ms = c.ultima_ricevuta_ms = c.ultima_consegna_ms = c.invio.ultimo_frame_ms = kStart;
  return c;
}

TavolaDiretta table_at_start() {
  TavolaDiretta t;
  t.ultima_spinta_ms = t.ultimo_controllo_chiave_ms = kStart;
  t.ultimo_periodo = kStart / kPeriodoDiAnnuncio;
  return t;
}

// What the peer reads of everything queued on the stream so far.
std::vector<FrameDiretto> frames_sent(const ConnessioneDiretta& c) {
  Bytes all;
  for (const auto& chunk : c.invio.da_scrivere) all.insert(all.end(), chunk.begin(), chunk.end());
  LetturaDiretta reader{*c.invio.chiave, 0, {}};
  auto frames = read_direct_frames(reader, all);
  EXPECT_TRUE(frames);
  return frames.value_or(std::vector<FrameDiretto>{});
}

struct Tick {
  std::uint64_t at;
  GiroDiretto giro;
};

// Ticks from the start, every 250 ms, up to `until` ms later.
std::vector<Tick> ticks_until(TavolaDiretta& t, std::uint64_t until, bool in_primo_piano = true, bool annunci = false) {
  std::vector<Tick> ticks;
  for (std::uint64_t at = kCadenzaDiretta; at <= until; at += kCadenzaDiretta) {
    ticks.push_back({at, upkeep_tick(t, kStart + at, in_primo_piano, annunci)});
  }
  return ticks;
}

// The ticks at which `conn` was announced closed, in ms after the start.
std::vector<std::uint64_t> closings(const std::vector<Tick>& ticks, std::uint64_t conn) {
  std::vector<std::uint64_t> at;
  for (const auto& tick : ticks) {
    for (auto c : tick.giro.da_chiudere) {
      if (c == conn) at.push_back(tick.at);
    }
  }
  return at;
}

TEST(Connessioni, HandshakeLimits) {
  struct Case {
    const char* name;
    bool known;
    bool lunga;
    std::uint64_t closed_at;
  };
  const Case cases[] = {
      {"unknown peer", false, false, 2'250},
      {"unknown peer, longer handshake", false, true, 5'250},
      {"known peer", true, false, 5'250},
  };
  for (const auto& c : cases) {
    auto t = table_at_start();
    auto s = stream(1, FaseDiretta::Ciao);
    s.stretta_lunga = c.lunga;
    if (c.known) s.remota = IdentitaDiretta{};
    t.connessioni.emplace(1, std::move(s));
    const auto ticks = ticks_until(t, 10'000);
    // Closed, then forgotten two seconds after the next tick saw it closed.
    EXPECT_EQ(closings(ticks, 1), (std::vector<std::uint64_t>{c.closed_at, c.closed_at + 2'250})) << c.name;
    EXPECT_TRUE(t.connessioni.empty()) << c.name;
  }
}

TEST(Connessioni, IdleStreamsAndWhatTheyAreTold) {
  struct Case {
    const char* name;
    bool in_primo_piano;
    std::uint32_t in_arrivo;
    std::uint64_t last_received_at;
    std::uint64_t closed_at;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"background, idle", false, 0, 0, 250, {R"({"t":"basta","perche":"fondo"})"}},
      {"foreground, idle", true, 0, 0, 30'250,
       {R"({"t":"battito"})", R"({"t":"basta","perche":"quiete"})"}},
      // Busy with a delivery it received, but its peer long silent: closed without a word.
      {"silent peer", true, 1, 0, 60'250, {R"({"t":"battito"})", R"({"t":"battito"})"}},
  };
  for (const auto& c : cases) {
    auto t = table_at_start();
    auto s = stream(7, FaseDiretta::Aperta);
    s.in_arrivo = c.in_arrivo;
    t.connessioni.emplace(7, std::move(s));
    const auto ticks = ticks_until(t, c.closed_at, c.in_primo_piano);
    EXPECT_EQ(closings(ticks, 7), std::vector<std::uint64_t>{c.closed_at}) << c.name;
    std::vector<std::string> texts;
    for (const auto& f : frames_sent(t.connessioni.at(7))) texts.push_back(protocol::serialize_frame_diretto(f));
    EXPECT_EQ(texts, c.frames) << c.name;
  }
}

TEST(Connessioni, HeartbeatsEveryTwentySecondsWhileBusy) {
  auto t = table_at_start();
  auto s = stream(3, FaseDiretta::Aperta);
  s.in_arrivo = 1;
  t.connessioni.emplace(3, std::move(s));
  std::vector<std::uint64_t> written;
  for (std::uint64_t at = kCadenzaDiretta; at <= 50'000; at += kCadenzaDiretta) {
    t.connessioni.at(3).ultima_ricevuta_ms = kStart + at;
    for (auto c : upkeep_tick(t, kStart + at, true, false).da_scrivere) {
      if (c == 3) written.push_back(at);
    }
  }
  EXPECT_EQ(written, (std::vector<std::uint64_t>{20'250, 40'500}));
}

TEST(Connessioni, AnUnansweredDeliveryClosesItsStreamAndItsRowsFallBack) {
  auto t = table_at_start();
  auto s = stream(4, FaseDiretta::Aperta);
  s.in_attesa = {{0, 101}, {1, 102}};
  t.connessioni.emplace(4, std::move(s));
  t.in_volo[101] = {true, 4, kStart + 5'000};
  t.in_volo[102] = {true, 4, kStart + 6'000};
  // Held back for a stream that never came.
  t.in_volo[103] = {false, std::nullopt, kStart + 3'000};

  std::vector<std::pair<std::uint64_t, std::int64_t>> fell_back;
  std::vector<Tick> ticks;
  for (std::uint64_t at = kCadenzaDiretta; at <= 8'000; at += kCadenzaDiretta) {
    if (t.connessioni.contains(4)) t.connessioni.at(4).ultima_ricevuta_ms = kStart + at;
    auto giro = upkeep_tick(t, kStart + at, true, false);
    // As the caller does under the same lock: the rows handed back leave the table.
    for (auto riga : giro.da_restituire) {
      fell_back.emplace_back(at, riga);
      t.in_volo.erase(riga);
    }
    ticks.push_back({at, std::move(giro)});
  }
  // 103 at its deadline, 101 at its own, closing the stream with 102 still pending; 102 at its
  // deadline too, the stream already closed and not announced again; the stream forgotten 2 s
  // after it was first seen closed.
  EXPECT_EQ(fell_back, (std::vector<std::pair<std::uint64_t, std::int64_t>>{{3'000, 103}, {5'000, 101}, {6'000, 102}}));
  EXPECT_EQ(closings(ticks, 4), (std::vector<std::uint64_t>{5'000, 7'000}));
  EXPECT_TRUE(t.in_volo.empty());
}

TEST(Connessioni, ForgettingHandsBackItsPendingRowsAndDetachesTheRest) {
  auto t = table_at_start();
  auto s = stream(5, FaseDiretta::Aperta);
  s.invio.chiusa = true;
  s.in_attesa = {{0, 202}};
  t.connessioni.emplace(5, std::move(s));
  t.in_volo[202] = {true, 5, kStart + 60'000};
  // Not pending on the stream any more, its deadline not yet come: it keeps it, with no stream.
  t.in_volo[201] = {true, 5, kStart + 60'000};
  const auto ticks = ticks_until(t, 2'500);
  EXPECT_EQ(closings(ticks, 5), std::vector<std::uint64_t>{2'250});
  EXPECT_EQ(ticks[8].giro.da_restituire, std::vector<std::int64_t>{202});
  ASSERT_TRUE(t.in_volo.contains(201));
  EXPECT_FALSE(t.in_volo.at(201).conn);
  EXPECT_TRUE(t.in_volo.at(201).via_connessione);
}

TEST(Connessioni, ACloseAtDeadlineAndAClosedStreamAreAnnouncedOnceEach) {
  auto t = table_at_start();
  auto s = stream(6, FaseDiretta::Aperta);
  s.in_arrivo = 1;
  s.chiudi_entro_ms = kStart + 1'000;
  t.connessioni.emplace(6, std::move(s));
  const auto ticks = ticks_until(t, 10'000);
  EXPECT_EQ(closings(ticks, 6), (std::vector<std::uint64_t>{1'000, 3'250}));
  EXPECT_TRUE(t.connessioni.empty());
}

// A tick reads the clock before it takes the streams' lock: what was opened or heard from in
// between carries a later time than the tick's, and is not taken for long silent.
TEST(Connessioni, ATickThatReadTheClockBeforeAStreamsLatestTimeLeavesItAlone) {
  auto t = table_at_start();
  const std::uint64_t later = kStart + 5;
  auto busy = stream(4, FaseDiretta::Aperta);
  busy.in_arrivo = 1;
  auto greeting = stream(5, FaseDiretta::Ciao);
  greeting.remota = IdentitaDiretta{};
  for (auto* c : {&busy, &greeting}) c->creata_ms = c->ultima_ricevuta_ms = c->ultima_consegna_ms = c->invio.ultimo_frame_ms = later;
  t.connessioni.emplace(4, std::move(busy));
  t.connessioni.emplace(5, std::move(greeting));
  t.ultima_spinta_ms = t.ultimo_controllo_chiave_ms = later;
  const auto giro = upkeep_tick(t, kStart + 1, true, false);
  EXPECT_TRUE(giro.da_chiudere.empty());
  EXPECT_TRUE(giro.da_scrivere.empty()) << "no heartbeat is due";
  EXPECT_TRUE(giro.da_spingere.empty()) << "the last push is not a second old";
  EXPECT_FALSE(giro.controlla_la_chiave);
  for (const std::uint64_t conn : {4u, 5u}) EXPECT_FALSE(t.connessioni.at(conn).invio.chiusa) << conn;
}

TEST(Connessioni, CadencesOfPushingAnnouncingAndTheKeyAge) {
  auto t = table_at_start();
  auto busy = stream(8, FaseDiretta::Aperta);
  busy.in_arrivo = 1;
  auto full = stream(9, FaseDiretta::Aperta);
  for (std::uint64_t n = 0; n < kConsegneInAttesa; ++n) full.in_attesa[n] = static_cast<std::int64_t>(n);
  t.connessioni.emplace(8, std::move(busy));
  t.connessioni.emplace(9, std::move(full));
  std::vector<std::uint64_t> pushes;
  std::vector<std::uint64_t> announced;
  std::vector<std::uint64_t> key_checks;
  const std::uint64_t base = kStart - kStart % kPeriodoDiAnnuncio + kPeriodoDiAnnuncio - 1'000;
  t.ultima_spinta_ms = t.ultimo_controllo_chiave_ms = base;
  t.ultimo_periodo = base / kPeriodoDiAnnuncio;
  for (std::uint64_t at = kCadenzaDiretta; at <= 62'000; at += kCadenzaDiretta) {
    for (auto& [conn, c] : t.connessioni) c.ultima_ricevuta_ms = c.invio.ultimo_frame_ms = base + at;
    const auto giro = upkeep_tick(t, base + at, true, true);
    for (auto conn : giro.da_spingere) {
      EXPECT_EQ(conn, 8u) << "a stream with 32 deliveries pending is not pushed";
      if (at <= 3'000) pushes.push_back(at);
    }
    if (giro.annuncia) announced.push_back(at);
    if (giro.controlla_la_chiave) key_checks.push_back(at);
  }
  EXPECT_EQ(pushes, (std::vector<std::uint64_t>{1'000, 2'000, 3'000}));
  EXPECT_EQ(announced, std::vector<std::uint64_t>{1'000});
  EXPECT_EQ(key_checks, std::vector<std::uint64_t>{60'250});
}

}  // namespace
}  // namespace qv::client::test
