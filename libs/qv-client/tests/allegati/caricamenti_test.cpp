/*
 * Checks the in-memory register of uploads and the wrapper that makes a coroutine step
 * cancellable. An upload begins with a handle, shows in the list while it runs, and on completion
 * moves to the ready ones, where it is claimed for a destination and can be given back. Handles
 * also count holds on the attachment id, separately from the upload's number, so the tests drop
 * them at chosen moments to see what remains. Time and network play no part: progress, retries and
 * cancellations are reported by hand.
 */
#include "allegati/caricamenti.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::client {
namespace {

DatiCaricamento dati(std::string id, std::uint64_t totali = 500) {
  return {std::move(id), "foto.jpg", "image/jpeg", {TipoDestinazione::peer, "ada"}, totali};
}

// Shares its default destination with dati; the claiming test relies on that "ada".
Caricato pronto(std::string id, std::string destinazione = "ada") {
  Caricato c;
  c.allegato.id = std::move(id);
  c.destinazione = std::move(destinazione);
  return c;
}

TEST(Caricamenti, NumbersAreNeverReusedWithinARun) {
  Registro r;
  auto primo = start_upload(r, dati("a"));
  EXPECT_EQ(primo->numero(), 1u);
  cancel_upload(r, 1);
  primo.reset();
  // Number 1 is cancelled and its handle gone, yet the next upload gets 2, so a late call with the
  // old number cannot reach a different upload.
  EXPECT_EQ(start_upload(r, dati("b"))->numero(), 2u);
}

TEST(Caricamenti, AnIdStaysHeldUntilItsLastHolderGoes) {
  Registro r;
  auto a = start_upload(r, dati("x"));
  auto b = start_upload(r, dati("x"));
  {
    auto guardia = hold_attachment_id(r, "x");
    // Two handles and the guard make 3. Dropping both handles leaves 1, which still holds the id;
    // at 0 the entry is erased, not kept with a zero count.
    EXPECT_EQ(r.lock()->attivi.at("x"), 3u);
    a.reset();
    b.reset();
    EXPECT_TRUE(is_upload_in_progress(r, "x"));
  }
  EXPECT_FALSE(is_upload_in_progress(r, "x"));
  EXPECT_TRUE(r.lock()->attivi.empty());
}

TEST(Caricamenti, AReadyUploadCountsAsInProgress) {
  Registro r;
  auto h = start_upload(r, dati("x"));
  // False means the result was kept as ready; a cancelled upload gets true, as a later test shows.
  EXPECT_FALSE(complete_upload(*h, pronto("x")));
  h.reset();
  EXPECT_TRUE(is_upload_in_progress(r, "x"));
  // The two queries differ on purpose: a ready upload still protects its id but no longer shows as
  // running.
  EXPECT_TRUE(list_uploads_in_progress(r).empty());
}

TEST(Caricamenti, ProgressShowsOnThePlaintextScale) {
  Registro r;
  auto h = start_upload(r, dati("x", 500));
  EXPECT_TRUE(report_upload_progress(*h, 400));
  // Until the scale is set, the 400 bytes sent cannot be converted and the list shows 0.
  EXPECT_EQ(list_uploads_in_progress(r)[0].byte_mandati, 0u);
  h->set_scala(1000);
  report_upload_retry(*h, 3);
  EXPECT_EQ(list_uploads_in_progress(r)[0].fase, Fase::riprova);
  EXPECT_FALSE(report_upload_progress(*h, 400));
  const auto item = list_uploads_in_progress(r)[0];
  // 400 of 1000 bytes sent, on a plaintext of 500, is 400 * 500 / 1000 = 200. The report also ends
  // the retry state and sets the attempt back to 0.
  EXPECT_EQ(item.byte_mandati, 200u);
  EXPECT_EQ(item.fase, Fase::carica);
  EXPECT_EQ(item.tentativo, 0u);
  EXPECT_FALSE(report_upload_progress(*h, 300));
  // Progress may go backwards: 300 gives 150. The 5000 that follows would give 2500 and is capped
  // at the total of 500.
  EXPECT_EQ(list_uploads_in_progress(r)[0].byte_mandati, 150u);
  report_upload_progress(*h, 5000);
  EXPECT_EQ(list_uploads_in_progress(r)[0].byte_mandati, 500u);
}

TEST(Caricamenti, AReadyUploadIsClaimedOnceAndOnlyForItsDestination) {
  Registro r;
  auto h = start_upload(r, dati("x"));
  complete_upload(*h, pronto("x"));
  const auto n = h->numero();
  EXPECT_FALSE(claim_upload_entry(r, n, "bea", 0));
  // The last argument must match as well as the destination. A refused claim leaves the entry in
  // place for the right one.
  EXPECT_FALSE(claim_upload_entry(r, n, "ada", 1));
  EXPECT_TRUE(claim_upload_entry(r, n, "ada", 0));
  // While claimed, the entry is unknown to a second claim and to a cancellation; releasing it
  // makes both possible again.
  const auto doppio = claim_upload_entry(r, n, "ada", 0);
  ASSERT_FALSE(doppio);
  EXPECT_EQ(error_code(doppio.error()), "caricato_sconosciuto");
  EXPECT_TRUE(std::holds_alternative<NullaDaAnnullare>(cancel_upload(r, n)));
  release_claimed_upload(r, n);
  EXPECT_TRUE(claim_upload_entry(r, n, "ada", 0));
  release_claimed_upload(r, n);
  EXPECT_TRUE(std::holds_alternative<ProntoTolto>(cancel_upload(r, n)));
}

TEST(Caricamenti, ACancelledControlEntersNothingAndDropsTheFinishedUpload) {
  Registro r;
  auto controllo = std::make_shared<ControlloCaricamento>();
  controllo->annullato = true;
  auto h = open_upload_handle(r, 7, controllo, dati("x"));
  EXPECT_TRUE(list_uploads_in_progress(r).empty());
  // Cancelled before the handle was opened, the upload is never listed, but the handle still holds
  // the id.
  EXPECT_TRUE(is_upload_in_progress(r, "x"));
  EXPECT_TRUE(complete_upload(*h, pronto("x")));
  EXPECT_TRUE(r.lock()->pronti.empty());
}

TEST(Caricamenti, AParkedWaitingUploadResumesUnderItsNumber) {
  Registro r;
  auto prima = open_waiting_upload_handle(r, dati("x"));
  const auto n = prima->numero();
  EXPECT_TRUE(park_waiting_upload(*prima));
  prima.reset();
  EXPECT_TRUE(list_uploads_in_progress(r).empty());
  // Parked only once resumed: then the entry stays between attempts.
  r.lock()->parcheggiati["x"] = {n, std::make_shared<ControlloCaricamento>()};
  auto ripresa = open_waiting_upload_handle(r, dati("x"));
  // The number comes from the parcheggiati entry, so whoever knew the upload by it can still
  // cancel it between attempts.
  EXPECT_EQ(ripresa->numero(), n);
  EXPECT_TRUE(park_waiting_upload(*ripresa));
  ripresa.reset();
  const auto lista = list_uploads_in_progress(r);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].fase, Fase::riprova);
  EXPECT_EQ(lista[0].tentativo, 1u);
  const auto esito = cancel_upload(r, n);
  // No handle is left to notice the cancellation, so the outcome itself carries the attachment id.
  ASSERT_TRUE(std::holds_alternative<AttesaAnnullata>(esito));
  EXPECT_EQ(std::get<AttesaAnnullata>(esito).attachment_id, "x");
  EXPECT_TRUE(list_uploads_in_progress(r).empty());
}

TEST(Caricamenti, RetryDelays) {
  // 0 is treated like 1, and from 6 on the delay stays at 30 seconds, however large the count.
  const std::pair<std::uint32_t, int> casi[] = {{0, 1}, {1, 1}, {2, 2}, {5, 15}, {6, 30}, {7, 30}, {100, 30}};
  for (const auto& [n, s] : casi) EXPECT_EQ(upload_retry_delay(n), std::chrono::seconds(s)) << n;
}

TEST(Caricamenti, UploadsAreListedInNumberOrder) {
  Registro r;
  // These handles take their number from the caller; opened as 3, 1, 2, they must be listed as 1,
  // 2, 3.
  auto a = open_upload_handle(r, 3, std::make_shared<ControlloCaricamento>(), dati("a"));
  auto b = open_upload_handle(r, 1, std::make_shared<ControlloCaricamento>(), dati("b"));
  auto c = open_upload_handle(r, 2, std::make_shared<ControlloCaricamento>(), dati("c"));
  std::vector<std::uint64_t> numeri;
  for (const auto& t : list_uploads_in_progress(r)) numeri.push_back(t.chiave);
  EXPECT_EQ(numeri, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(Caricamenti, AStepThatSucceedsAfterTheCancellationStillYieldsAnnullato) {
  Registro r;
  auto h = start_upload(r, dati("x"));
  boost::asio::io_context io;
  // The coroutine reaches its captures through the lambda object, so passo must stay alive until
  // io.run() returns; a temporary lambda would leave them dangling.
  auto passo = [&]() -> boost::asio::awaitable<std::expected<int, ClientError>> {
    cancel_upload(r, h->numero());
    co_return 5;
  };
  auto esito = boost::asio::co_spawn(io, run_cancellable_upload<int>(*h, passo()), boost::asio::use_future);
  io.run();
  const auto r1 = esito.get();
  ASSERT_FALSE(r1);
  // The step's 5 is discarded: a cancellation that came before the step ended wins over its
  // success.
  EXPECT_EQ(error_code(r1.error()), "annullato");
}

// Nothing else runs once the step has thrown: its failure does not wait for the cancellation.
TEST(Caricamenti, AStepThatThrowsEndsAtOnceWithItsOwnFailure) {
  Registro r;
  auto h = start_upload(r, dati("x"));
  boost::asio::io_context io;
  auto passo = []() -> boost::asio::awaitable<std::expected<int, ClientError>> {
    throw std::runtime_error("rotto");
    // Never reached, but it makes the lambda a coroutine; without it the exception would leave the
    // call to passo() itself, before the wrapper runs.
    co_return 5;
  };
  auto esito = boost::asio::co_spawn(io, run_cancellable_upload<int>(*h, passo()), boost::asio::use_future);
  io.run();
  // Checked before get(): if the wrapper were still waiting for a cancellation, run() would have
  // returned without a result and get() would block for ever.
  ASSERT_EQ(esito.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(esito.get(), std::runtime_error);
}

}  // namespace
}  // namespace qv::client
