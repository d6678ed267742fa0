// The group calls this device handles, filed in the call register on a real store: one entry per
// call, whatever order the steps come in.
#include "gruppi/chiamate_nel_registro.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../prova_client.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::client::test {
namespace {

using gruppi::ChiamataNelRegistro;
using gruppi::PassoNelRegistro;
using P = PassoNelRegistro;

// Base time in milliseconds; the cases add small offsets to it, so kT + 2'000 is two seconds
// later.
constexpr std::uint64_t kT = 1'700'000'000'000;

// One step as a case lists it. The defaults suit a step at kT, from another account, with no known
// join time; entrato_ms is given only on leaving.
struct Passo {
  std::string call_id;
  PassoNelRegistro passo;
  std::uint64_t ms = kT;
  bool mio_account = false;
  std::optional<std::uint64_t> entrato_ms = std::nullopt;
};

// Builds an expected entry, with the group and the first flag fixed as they are in the steps filed
// below. An empty durata means no duration was recorded, which is different from 0.
store::VoceDiGruppo voce(std::uint64_t n, std::string call_id, bool entrato, std::optional<std::uint32_t> durata,
                         bool ho_aperto_io, bool non_vista, std::uint64_t at_ms = kT) {
  return {n, "g1", std::move(call_id), at_ms, entrato, durata, true, ho_aperto_io, non_vista};
}

TEST(ChiamateNelRegistro, EachCallIsOneEntryThatItsStepsChange) {
  struct Caso {
    std::string nome;
    std::vector<Passo> passi;
    std::vector<store::VoceDiGruppo> voci;
  };
  // The duration runs from the join time if the step carries one, otherwise from the call's start,
  // in whole seconds rounded down: 63'999 - 2'000 = 61'999 ms gives 61. The entry keeps the time
  // of its first step, and non_vista stays true only while a call started by someone else has not
  // been joined.
  const std::vector<Caso> casi = {
      {"heard, not joined", {{"c1", P::Sentito}}, {voce(0, "c1", false, std::nullopt, false, true)}},
      {"heard, then joined here", {{"c1", P::Sentito}, {"c1", P::Entrato, kT + 5}}, {voce(0, "c1", true, std::nullopt, false, false)}},
      {"heard from this account's other device", {{"c1", P::Sentito, kT, true}}, {voce(0, "c1", false, std::nullopt, true, false)}},
      {"opened here, its own notice heard back", {{"c1", P::Aperto}, {"c1", P::Sentito, kT + 1}}, {voce(0, "c1", true, std::nullopt, true, false)}},
      {"joined without hearing the start", {{"c1", P::Entrato, kT + 9}}, {voce(0, "c1", true, std::nullopt, false, false, kT + 9)}},
      {"left 61.999 s after joining", {{"c1", P::Sentito}, {"c1", P::Entrato, kT + 2'000}, {"c1", P::Uscito, kT + 63'999, false, kT + 2'000}},
       {voce(0, "c1", true, 61, false, false)}},
      {"left with no join time: from the call's start", {{"c1", P::Aperto}, {"c1", P::Uscito, kT + 42'000}}, {voce(0, "c1", true, 42, true, false)}},
      {"a clock gone back gives no negative time", {{"c1", P::Entrato}, {"c1", P::Uscito, kT - 5'000, false, kT}}, {voce(0, "c1", true, 0, false, false)}},
      {"left a call never joined", {{"c1", P::Sentito}, {"c1", P::Uscito, kT + 10'000}}, {voce(0, "c1", false, std::nullopt, false, true)}},
      {"left a call never filed", {{"c1", P::Uscito, kT + 10'000}}, {}},
      {"two calls, two numbers", {{"c1", P::Sentito}, {"c2", P::Aperto, kT + 1}, {"c1", P::Sentito, kT + 2}},
       {voce(0, "c1", false, std::nullopt, false, true), voce(1, "c2", true, std::nullopt, true, false, kT + 1)}},
  };
  TemporaryFolder cartella;
  std::size_t i = 0;
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // A new database for each case, so numbering starts again from 0 and no entry carries over.
    auto store = store::store_open((cartella.path / ("r" + std::to_string(i++) + ".db")).string(), chiave_di_prova()).value();
    // Steps are filed in the order listed, since the cases depend on what is already in the
    // register.
    for (const auto& p : caso.passi)
      ASSERT_TRUE(gruppi::file_group_call(store, ChiamataNelRegistro{"g1", p.call_id, p.passo, true, p.mio_account, p.ms, p.entrato_ms}));
    const auto registro = store::call_register_group_load(store).value();
    EXPECT_EQ(registro.voci, caso.voci);
    // Numbers run from 0 without gaps, so the next one equals the count: a repeated step or a
    // leave for an unknown call must not use one up.
    EXPECT_EQ(registro.prossimo, caso.voci.size());
  }
}

}  // namespace
}  // namespace qv::client::test
