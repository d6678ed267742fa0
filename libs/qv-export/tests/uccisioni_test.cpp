// An export or an import in a child process, killed by SIGKILL at chosen points of its work:
// the child tells the test it has reached the point and waits there, so the kill lands where
// the case says. Afterwards the store opens as it was, nothing stands at the export's chosen
// name, and neither a killed export nor a killed import leaves rows or files once the store is
// opened again.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "importo/importo_di_prova.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/export/esportazione.hpp"
#include "qv/export/importo_della_cronologia.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
namespace fs = std::filesystem;

SecretKey32 store_key() {
  Key32 k;
  k.fill(3);
  return SecretKey32(k);
}

std::map<std::string, Bytes> files_in(const fs::path& folder) {
  std::map<std::string, Bytes> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  return out;
}

// The names in the folder but the database's own journals, which come and go with the connection.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal")) out.insert(name);
  }
  return out;
}

// A child forked from this threaded process can stop for good in the sanitizer's allocator, whose
// lock another thread held at the fork (GCC 12's AddressSanitizer takes none around `fork`): one
// that has neither reached its stop nor ended within this long is killed and forked again.
constexpr int kAttesaDelFiglioMs = 60'000;
constexpr int kFigliAlPiu = 3;

// Runs `work` in a child; `stop` tells the test and waits for the kill. The test fails if the
// child ends without reaching it.
void kill_at_stop(const std::function<void(const std::function<void()>& stop)>& work) {
  for (int figli = 1;; ++figli) {
    int canale[2];
    ASSERT_EQ(::pipe(canale), 0);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
      ::close(canale[0]);
      const std::function<void()> stop = [fd = canale[1]] {
        const char c = 'x';
        if (::write(fd, &c, 1) != 1) ::_exit(4);
        for (;;) ::pause();
      };
      work(stop);
      ::_exit(3);
    }
    ::close(canale[1]);
    pollfd attesa{canale[0], POLLIN, 0};
    int pronto = 0;
    do {
      pronto = ::poll(&attesa, 1, kAttesaDelFiglioMs);
    } while (pronto < 0 && errno == EINTR);
    char c = 0;
    const ssize_t letto = pronto > 0 ? ::read(canale[0], &c, 1) : -1;
    ::close(canale[0]);
    ::kill(figlio, SIGKILL);
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    if (pronto == 0 && figli < kFigliAlPiu) continue;
    ASSERT_EQ(letto, 1) << "the child ended without reaching its stop";
    EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL);
    return;
  }
}

// A store on a file with a contact, messages and a file a message names, through the import.
class KilledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_.cartella = dati_.path / "media";
    fs::create_directories(*media_.cartella);
    auto file = protocol::seal_attachment(Bytes(300'000, 9), "f.jpg", "image/jpeg", "f1", std::nullopt);
    ASSERT_TRUE(file);
    cifrato_ = file->ciphertext;
    auto& frames = frames_;
    frames = {Frame(own_identity()), Frame(contact(1))};
    for (int i = 0; i < 20; ++i) frames.push_back(Frame(message(1, fmt::format("messaggio {}", i), fmt::format("u{}", i))));
    Message with_file = message(1, "guarda", "uf");
    with_file.allegato = protocol::json::to_json(file->reference);
    frames.push_back(Frame(with_file));
    for (std::size_t at = 0; at < cifrato_.size(); at += 100'000) {
      const auto end = std::min(cifrato_.size(), at + 100'000);
      frames.push_back(Frame(Media{"f1", at, Bytes(cifrato_.begin() + static_cast<std::ptrdiff_t>(at),
                                                    cifrato_.begin() + static_cast<std::ptrdiff_t>(end))}));
    }
    frames.push_back(Frame(MediaChiuso{"f1", cifrato_.size(), to_hex(crypto::sha256(cifrato_))}));
    archive_ = archive_of(frames);
    auto store = open_store(dati_.path);
    Key32 seed;
    seed.fill(1);
    ASSERT_TRUE(store::identity_save(store, parsed(0), "anna", SecretKey32(seed), SecretKey32(seed)));
    auto target = media_folder_target(media_);
    ASSERT_TRUE(import_artefact_from_bytes(store, archive_, request(target.get())));
  }

  static store::Store open_store(const fs::path& folder) {
    auto opened = store::store_open((folder / "morvane.qvdb").string(), store_key());
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
  }

  static RichiestaDiImporto request(BersaglioAllegati* allegati, AvanzamentoDellImporto avanzamento = {}) {
    RichiestaDiImporto r;
    r.passphrase = kPassphrase;
    r.scope = {ImportScope::Kind::SiblingHistory, kOwn};
    r.now_ms = 1'700'000'500'000;
    r.allegati = allegati;
    r.avanzamento = std::move(avanzamento);
    r.derive = derive_quickly;
    return r;
  }

  // The store and its media folder as the engine opens them, which settles a cut import.
  static std::pair<std::string, std::map<std::string, Bytes>> reopened(const fs::path& folder) {
    client::ClientConfig config;
    config.service_base_url = "https://127.0.0.1:9/";
    config.database_path = folder / "morvane.qvdb";
    config.media_path = folder / "media";
    auto c = client::open_client(std::move(config), store_key(), {});
    if (!c) throw std::runtime_error(client::error_text(c.error()));
    return {dump_of(*test_engine(*c).store.lock()), files_in(folder / "media")};
  }

  qv::test::TemporaryFolder dati_;
  client::MediaStore media_;
  Bytes cifrato_;
  std::vector<Frame> frames_;
  Bytes archive_;
};

TEST_F(KilledTest, AKilledExportLeavesNothingAtItsNameAndTheStoreAsItWas) {
  const auto dump_now = [&] {
    auto store = open_store(dati_.path);
    return std::pair{dump_of(store), files_in(*media_.cartella)};
  };
  const auto before = dump_now();
  const auto names_before = names_in(dati_.path);
  struct Punto {
    std::string what;
    std::function<bool(std::uint64_t fatti, std::uint64_t totale)> here;
  };
  const std::vector<Punto> punti{
      {"after the first item", [](std::uint64_t fatti, std::uint64_t) { return fatti == 1; }},
      {"at half", [](std::uint64_t fatti, std::uint64_t totale) { return fatti == totale / 2; }},
      {"after the last item, before the end frame", [](std::uint64_t fatti, std::uint64_t totale) { return fatti == totale; }},
  };
  const fs::path diario = dati_.path / client::kDiarioDelleEsportazioni;
  std::vector<qv::test::TemporaryFolder> fuori(punti.size());
  for (std::size_t i = 0; i < punti.size(); ++i) {
    const auto& punto = punti[i];
    const fs::path scelto = fuori[i].path / "archivio.qvx";
    kill_at_stop([&](const std::function<void()>& stop) {
      auto store = open_store(dati_.path);
      auto writer = ExportWriter::create(Scopo::Backup, 2, kPassphrase, 1'700'000'000'000, derive_quickly);
      if (!writer || !writer->to_file(scelto, diario)) ::_exit(5);
      (void)export_account(store, media_, *writer, [&](std::uint64_t fatti, std::uint64_t totale) {
        if (punto.here(fatti, totale)) stop();
      });
      (void)std::move(*writer).finish();
    });
    EXPECT_FALSE(fs::exists(scelto)) << punto.what;
    // The one file left is the temporary sibling, and it reads as an archive cut short.
    const auto left = files_in(fuori[i].path);
    ASSERT_EQ(left.size(), 1u) << punto.what;
    EXPECT_TRUE(left.begin()->first.starts_with("archivio.qvx.parziale-")) << punto.what;
    {
      qv::test::TemporaryFolder altro;
      auto other = open_store(altro.path);
      auto got = import_artefact_from_file(other, fuori[i].path / left.begin()->first, request(nullptr));
      ASSERT_FALSE(got) << punto.what;
      EXPECT_EQ(got.error().codice(), client::Codice::archivio_troncato) << punto.what;
    }
    auto names = names_in(dati_.path);
    EXPECT_EQ(names.erase(std::string(client::kDiarioDelleEsportazioni)), 1u) << punto.what;
    EXPECT_EQ(names, names_before) << punto.what;
    EXPECT_EQ(dump_now(), before) << punto.what;
  }
  // The next start removes what each kill left, and the list that named it.
  (void)reopened(dati_.path);
  for (std::size_t i = 0; i < punti.size(); ++i) EXPECT_TRUE(fs::is_empty(fuori[i].path)) << punti[i].what;
  EXPECT_FALSE(fs::exists(diario));
}

// A disk that takes no more than a few frames: the export fails and leaves no file, at its name
// or beside it. The file size limit stands in for the full disk, whose write fails the same way.
TEST_F(KilledTest, AnExportThatCannotWriteLeavesNoFile) {
  qv::test::TemporaryFolder fuori;
  const fs::path scelto = fuori.path / "archivio.qvx";
  kill_at_stop([&](const std::function<void()>& stop) {
    auto store = open_store(dati_.path);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limite{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limite) != 0) ::_exit(6);
    auto writer = ExportWriter::create(Scopo::Backup, 2, kPassphrase, 1'700'000'000'000, derive_quickly);
    if (!writer || !writer->to_file(scelto)) ::_exit(5);
    const auto written = export_account(store, media_, *writer, {});
    if (written) ::_exit(7);
    { auto dropped = std::move(*writer); }
    stop();
  });
  EXPECT_TRUE(fs::is_empty(fuori.path));
}

TEST_F(KilledTest, AKilledImportLeavesNoRowAndNoFileAndACommittedOneAllOfThem) {
  qv::test::TemporaryFolder altro;
  client::MediaStore media{altro.path / "media"};
  fs::create_directories(*media.cartella);
  ASSERT_TRUE(client::write_media_file_atomic(media, "gia", Bytes(40, 2)));
  {
    auto store = open_store(altro.path);
    ASSERT_TRUE(import_artefact_from_bytes(store, archive_of({Frame(own_identity()), Frame(contact(2))}), request(nullptr)));
  }
  const auto before = reopened(altro.path);
  const auto places = frame_places(archive_);
  // The archive's bytes up to the end of the frame at that index; the stop is at the first report
  // that has read that far.
  const auto read_through = [&](std::size_t frame) { return std::uint64_t{places[frame + 1].end}; };
  const std::size_t media_frame = 23;
  ASSERT_TRUE(std::holds_alternative<Media>(frames_[media_frame]));
  struct Punto {
    std::string what;
    std::uint64_t letti;
  };
  const std::vector<Punto> punti{
      {"after the identity", read_through(0)},
      {"at half the messages", read_through(11)},
      {"with a piece of the file open", read_through(media_frame)},
      {"after the file entered", read_through(places.size() - 3)},
  };
  const fs::path archivio = altro.path / "archivio.qvx";
  std::ofstream(archivio, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive_.data()), static_cast<std::streamsize>(archive_.size()));
  for (const auto& punto : punti) {
    kill_at_stop([&](const std::function<void()>& stop) {
      auto store = open_store(altro.path);
      auto target = media_folder_target(media);
      (void)import_artefact_from_file(store, archivio, request(target.get(), [&](std::uint64_t letti) {
                                        if (letti >= punto.letti) stop();
                                      }));
    });
    auto after = reopened(altro.path);
    EXPECT_EQ(after.first, before.first) << punto.what;
    EXPECT_EQ(after.second, before.second) << punto.what;
  }
  // Killed once the import has committed: everything is there.
  kill_at_stop([&](const std::function<void()>& stop) {
    auto store = open_store(altro.path);
    auto target = media_folder_target(media);
    if (import_artefact_from_file(store, archivio, request(target.get()))) stop();
  });
  const auto after = reopened(altro.path);
  EXPECT_NE(after.first, before.first);
  EXPECT_EQ(after.second.at("f1"), cifrato_);
  EXPECT_FALSE(after.second.contains(std::string(client::kDiarioDelBackup)));
}

}  // namespace
}  // namespace qv::esportazione
