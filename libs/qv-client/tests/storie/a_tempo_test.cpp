// The sweep of timed attachments killed half-way: once after the expiry was committed and
// before the service let the blob go, once after it did. The killed sweep is this test binary
// again, on the same store and the same test service; the next sweep finishes the work.
#include "qv/client/storie.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

#include "../dispositivi/con_servizio.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/client/prova/motore.hpp"

extern char** environ;

namespace qv::client::test {
namespace {

constexpr const char* kCartella = "MORVANE_PROVA_A_TEMPO";
constexpr const char* kServizio = "MORVANE_PROVA_A_TEMPO_SERVIZIO";
const std::string kBlob = "blob-a-tempo";
const std::string kCancella = "/v1/blobs/" + kBlob + "/cancella";

ClientConfig config_in(const std::filesystem::path& cartella, const std::string& servizio) {
  auto config = config_for(servizio, cartella / "magazzino.db");
  config.media_path = cartella / "media";
  return config;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SpazzataUccisa, DISABLED_RunsUntilItIsKilled) {
  const char* cartella = std::getenv(kCartella);
  const char* servizio = std::getenv(kServizio);
  if (!cartella || !servizio) GTEST_SKIP() << "run by SpazzataATempo";
  Client client = open_trusting(config_in(cartella, servizio), read_file(std::filesystem::path(cartella) / "ca.pem"));
  run(client, sweep_timed_blobs(test_shared_engine(client)));
  ADD_FAILURE() << "the sweep ended without being stopped";
}

struct SpazzataATempo : ::testing::TestWithParam<bool> {
  SpazzataATempo() {
    std::filesystem::create_directories(cartella.path / "media");
    std::ofstream(cartella.path / "ca.pem") << servizio.ca_pem();
  }

  Client open() { return open_trusting(config_in(cartella.path, servizio.indirizzo()), servizio.ca_pem()); }

  // Our own sent photo, its blob at the service and its file here, past its time.
  std::int64_t plant(Client& client) {
    auto account = create_own_account(servizio, client, "anna");
    Engine& engine = test_engine(client);
    auto uploaded = run(client, trasporto::upload_blob(*engine.net, kBlob, account.address, account.seed, Bytes(32, 7)));
    EXPECT_TRUE(uploaded);
    std::ofstream(*media_path(engine.media, kBlob)) << "foto";
    store::NewMessage m;
    m.peer = {protocol::RealmId::public_realm(), Uuid::random()};
    m.outgoing = true;
    m.at_ms = engine.orologio->unix_ms() - 10'000;
    m.state = "inviato";
    m.body = "guarda";
    m.uid = "u1";
    m.attachment = protocol::AttachmentRef{};
    m.attachment->id = kBlob;
    m.attachment->key = std::string(64, 'a');
    m.attachment->size = 4;
    m.attachment->mime = "image/jpeg";
    m.attachment->scade_alle_ms = engine.orologio->unix_ms() - 1;
    auto id = store::store_message(*engine.store.lock(), m, {}, m.at_ms);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  // The sweep in a child that the service's spy kills as the deletion arrives (refused, so
  // the blob stays) or once it was handled.
  void kill_sweep_at_deletion(bool after_deletion) {
    std::atomic<pid_t> figlio{0};
    if (!after_deletion) servizio.stato().controlli().imponi({kCancella, 503, "", "", 1});
    servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
      if (r.percorso == kCancella && gestita == after_deletion && figlio != 0) ::kill(figlio, SIGKILL);
    });
    const std::string filtro = "--gtest_filter=SpazzataUccisa.DISABLED_RunsUntilItIsKilled";
    std::vector<std::string> argomenti = {"/proc/self/exe", filtro, "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(setenv(kCartella, cartella.path.c_str(), 1), 0);
    ASSERT_EQ(setenv(kServizio, servizio.indirizzo().c_str(), 1), 0);
    pid_t pid = 0;
    const int avviato = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    figlio = pid;
    unsetenv(kCartella);
    unsetenv(kServizio);
    ASSERT_EQ(avviato, 0);
    int stato = 0;
    ASSERT_EQ(waitpid(pid, &stato, 0), pid);
    servizio.stato().controlli().spia({});
    ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << "the child was not killed: " << stato;
  }

  std::size_t deletions() {
    const auto viste = servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count(viste, "POST " + kCancella));
  }

  servizio::Servizio servizio;
  TemporaryFolder cartella;
};

TEST_P(SpazzataATempo, AKilledSweepIsFinishedByTheNextOne) {
  const bool after_deletion = GetParam();
  std::int64_t riga = 0;
  {
    Client client = open();
    riga = plant(client);
  }
  kill_sweep_at_deletion(after_deletion);
  EXPECT_EQ(servizio.stato().blob_tenuto(kBlob).has_value(), !after_deletion);

  Client client = open();
  Engine& engine = test_engine(client);
  // Expired for good by the killed sweep: the message is kept without its photo.
  const auto row = store::message_load(*engine.store.lock(), riga);
  ASSERT_TRUE(row && *row);
  EXPECT_FALSE((*row)->attachment);
  ASSERT_TRUE((*row)->a_tempo);
  EXPECT_TRUE((*row)->a_tempo->scaduto);

  run(client, sweep_timed_blobs(test_shared_engine(client)));
  EXPECT_FALSE(servizio.stato().blob_tenuto(kBlob));
  EXPECT_FALSE(std::filesystem::exists(*media_path(engine.media, kBlob)));
  EXPECT_TRUE(store::timed_removals_read(*engine.store.lock()).value().empty());
  // The killed request and one more: refused then done, or done then found gone.
  EXPECT_EQ(deletions(), 2u);
  run(client, sweep_timed_blobs(test_shared_engine(client)));
  EXPECT_EQ(deletions(), 2u);
}

INSTANTIATE_TEST_SUITE_P(DopoIlCommitODopoIlServizio, SpazzataATempo, ::testing::Bool());

}  // namespace
}  // namespace qv::client::test
