// The carrier's folder of announcements is private to the user: one that others may enter is
// refused, a missing one is made private. In it the carrier reads only regular files no longer
// than an announcement, whatever else is planted there under an announcement's name.
#include "qv/vicini/vettore.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <map>
#include <string>

#include "prova_client.hpp"
#include "qv/client/diretto/vettore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/crypto/random.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/vicini/annuncio.hpp"

namespace qv::vicini {
namespace {

namespace fs = std::filesystem;

TEST(Vettore, OnlyAPrivateFolderCarriesTheAnnouncements) {
  test::TemporaryFolder cartella;
  auto client = client::test::apri(client::ClientConfig{});

  const fs::path nuova = cartella.path / "nuova";
  auto opened = Vettore::open(client, {nuova, {}, {}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NE((*opened)->porta(), 0);
  struct stat st{};
  ASSERT_EQ(::stat(nuova.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  opened->reset();

  for (const fs::perms aperta : {fs::perms::owner_all | fs::perms::group_exec, fs::perms::owner_all | fs::perms::others_all}) {
    const fs::path condivisa = cartella.path / ("condivisa" + std::to_string(static_cast<int>(aperta)));
    fs::create_directories(condivisa);
    fs::permissions(condivisa, aperta, fs::perm_options::replace);
    EXPECT_FALSE(Vettore::open(client, {condivisa, {}, {}}));
  }
}

// The bytes the calling thread has read so far, as the kernel counts them.
std::uint64_t read_by_this_thread() {
  std::ifstream io("/proc/thread-self/io");
  for (std::string campo; io >> campo;) {
    std::uint64_t valore = 0;
    io >> valore;
    if (campo == "rchar:") return valore;
  }
  ADD_FAILURE() << "no count of the bytes read";
  return 0;
}

void write_bytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Anyone who can write in the shared folder may leave there what they like under an
// announcement's name: the carrier follows no link, waits on no FIFO and reads no file whole,
// and goes on hearing the devices whose files are sound.
TEST(Vettore, TheCarrierReadsOnlyRegularFilesOfAnAnnouncementsSize) {
  test::TemporaryFolder cartella;
  client::ClientConfig config;
  config.consegna_diretta_accesa = true;
  auto client = client::test::apri(config);
  auto& engine = test_engine(client);
  {
    auto store = engine.store.lock();
    Key32 seme;
    seme.fill(1);
    Key32 dh;
    dh.fill(2);
    ASSERT_TRUE(store::identity_save(*store, {protocol::RealmId::public_realm(), Uuid::random()}, "anna", SecretKey32(seme),
                                     SecretKey32(dh)));
    ASSERT_TRUE(store::device_id_put(*store, Uuid::random()));
  }
  // Each device heard, with what the carrier's thread had read when it told so.
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::uint64_t> sentiti;
  const fs::path vicini = cartella.path / "vicini";
  auto vettore = Vettore::open(client, {vicini,
                                        [&](const std::string& nome) {
                                          const std::uint64_t letti = read_by_this_thread();
                                          std::lock_guard l(m);
                                          sentiti.emplace(nome, letti);
                                          cv.notify_all();
                                        },
                                        {},
                                        true});
  ASSERT_TRUE(vettore) << vettore.error();
  const auto chiavi = client::announcement_keys(engine);
  ASSERT_TRUE(chiavi);
  // Another device of the same account, sealed as its carrier seals it.
  const auto annuncio_di = [&](const Uuid& dispositivo) {
    const Annuncio a{protocol::address_to_text(chiavi->indirizzo), dispositivo, 4242, client::carrier_now_ms(engine) / 180'000};
    return seal_announcement(a, chiavi->mia, system_random());
  };
  const auto nome_di = [&](const Uuid& dispositivo) { return protocol::address_to_text(chiavi->indirizzo) + "#" + dispositivo.text(); };
  // What the carrier had read when it heard the device, once it has.
  const auto sentito = [&](const Uuid& dispositivo) -> std::optional<std::uint64_t> {
    std::unique_lock l(m);
    if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return sentiti.contains(nome_di(dispositivo)); })) return std::nullopt;
    return sentiti.at(nome_di(dispositivo));
  };
  const auto planted = [&](const std::string& file) {
    const Uuid dispositivo = Uuid::random();
    write_bytes(vicini / file, annuncio_di(dispositivo));
    return sentito(dispositivo);
  };

  const auto prima = planted("primo.annuncio");
  ASSERT_TRUE(prima);
  const Uuid dietro_il_link = Uuid::random();
  fs::create_directory(cartella.path / "fuori");
  write_bytes(cartella.path / "fuori" / "vero", annuncio_di(dietro_il_link));
  fs::create_symlink(cartella.path / "fuori" / "vero", vicini / "link.annuncio");
  ASSERT_EQ(::mkfifo((vicini / "fifo.annuncio").c_str(), 0600), 0);
  // Sixteen MiB that take no disk: a reader that reads it whole reads every byte.
  constexpr off_t kGrande = off_t{16} << 20;
  const int grande = ::open((vicini / "grande.annuncio").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(grande, 0);
  ASSERT_EQ(::ftruncate(grande, kGrande), 0);
  ::close(grande);

  // The third is planted once the second is heard: by then the carrier has gone over the whole
  // folder, the planted entries among it, at least once.
  EXPECT_TRUE(planted("secondo.annuncio")) << "the carrier stopped hearing";
  const auto dopo = planted("terzo.annuncio");
  EXPECT_TRUE(dopo) << "the carrier stopped hearing";

  {
    std::lock_guard l(m);
    EXPECT_FALSE(sentiti.contains(nome_di(dietro_il_link))) << "the carrier followed a link";
  }
  // A writer opens a FIFO without waiting only while a reader holds it open.
  const int scrittore = ::open((vicini / "fifo.annuncio").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const int perche = errno;
  if (scrittore >= 0) ::close(scrittore);
  EXPECT_TRUE(scrittore < 0 && perche == ENXIO) << "the carrier waits on a FIFO";
  if (dopo) {
    EXPECT_LT(*dopo - *prima, static_cast<std::uint64_t>(kGrande)) << "the carrier read a file whole";
  }
}

}  // namespace
}  // namespace qv::vicini
