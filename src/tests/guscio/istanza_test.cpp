#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "sistema/guscio/istanza.hpp"
#include "strumenti.hpp"

namespace qv::desktop::guscio {
namespace {

TEST(Istanza, ASecondStartOnTheSameFolderTellsTheFirstAndEnds) {
  test::Cartella a, b;
  std::atomic<int> seconde{0};
  auto prima = claim_instance(a.path(), [&] { ++seconde; });
  ASSERT_TRUE(prima);

  auto seconda = claim_instance(a.path(), {});
  ASSERT_FALSE(seconda);
  EXPECT_TRUE(seconda.error());
  // The same folder named another way is the same instance.
  EXPECT_FALSE(claim_instance(a.path() / "." / "", {}));
  for (int i = 0; i < 500 && seconde < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seconde, 2);

  // Another folder runs an instance of its own.
  EXPECT_TRUE(claim_instance(b.path(), {}));

  // Once the first one ends, the folder can be taken again.
  prima->reset();
  EXPECT_TRUE(claim_instance(a.path(), {}));
}

// The runtime folder of the user, a temporary one for the test, set for its life.
class CartellaDiSessione {
 public:
  CartellaDiSessione() {
    if (const char* prima = std::getenv("XDG_RUNTIME_DIR")) prima_ = prima;
    std::filesystem::permissions(cartella_.path(), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", cartella_.path().c_str(), 1);
  }
  ~CartellaDiSessione() {
    if (prima_) {
      setenv("XDG_RUNTIME_DIR", prima_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  const std::filesystem::path& path() const { return cartella_.path(); }
  // The sockets in it.
  std::vector<std::filesystem::path> prese() const {
    std::vector<std::filesystem::path> fuori;
    for (const auto& voce : std::filesystem::directory_iterator(path())) {
      if (voce.is_socket()) fuori.push_back(voce.path());
    }
    return fuori;
  }

 private:
  test::Cartella cartella_;
  std::optional<std::string> prima_;
};

TEST(Istanza, TheSocketIsInTheUsersRuntimeFolderWithRightsForTheUserAlone) {
  CartellaDiSessione sessione;
  test::Cartella dati;
  auto prima = claim_instance(dati.path(), {});
  ASSERT_TRUE(prima);
  const auto prese = sessione.prese();
  ASSERT_EQ(prese.size(), 1u);
  EXPECT_EQ(std::filesystem::status(prese[0]).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto seconda = claim_instance(dati.path(), {});
  ASSERT_FALSE(seconda);
  EXPECT_TRUE(seconda.error());
  // Gone with the instance; a socket a crash left behind does not keep the folder taken.
  prima->reset();
  EXPECT_TRUE(sessione.prese().empty());
  {
    const int presa = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    std::strncpy(indirizzo.sun_path, prese[0].c_str(), sizeof indirizzo.sun_path - 1);
    ASSERT_EQ(bind(presa, reinterpret_cast<const sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    close(presa);
  }
  EXPECT_TRUE(claim_instance(dati.path(), {}));
}

TEST(Istanza, ARuntimeFolderOthersCanWriteIsNotUsed) {
  CartellaDiSessione sessione;
  std::filesystem::permissions(sessione.path(), std::filesystem::perms::all);
  test::Cartella dati;
  const auto presa = claim_instance(dati.path(), {});
  ASSERT_FALSE(presa);
  EXPECT_FALSE(presa.error());
  EXPECT_TRUE(sessione.prese().empty());
}

// The folder's own lock stops a second run whatever socket it finds: by the same path, by a link to
// the folder, and once the first run ends it is free again.
TEST(CartellaTenuta, ASecondHoldOfTheFolderByAnyPathIsRefusedUntilTheFirstEnds) {
  test::Cartella base;
  const auto dati = base.path() / "dati";
  const auto altra_via = base.path() / "altra-via";
  {
    const auto prima = hold_data_folder(dati);
    ASSERT_TRUE(prima) << prima.error();
    std::filesystem::create_directory_symlink(dati, altra_via);
    for (const auto& via : {dati, altra_via, dati / "." / ""}) {
      SCOPED_TRACE(via.string());
      const auto seconda = hold_data_folder(via);
      ASSERT_FALSE(seconda);
      EXPECT_EQ(seconda.error(), "la cartella dei dati " + via.string() +
                                     " e' in uso da un altro Morvane: questo non parte e non vi tocca niente");
    }
  }
  EXPECT_TRUE(hold_data_folder(altra_via));
}

// Whatever becomes of the lock file's name while a run holds the folder, a second run is refused
// in the same words; once the first ends the folder is free.
TEST(CartellaTenuta, ASecondHoldIsRefusedWithTheLockFileDeletedOrRenamedOver) {
  struct Sorte {
    const char* nome;
    void (*fai)(const std::filesystem::path& serratura);
  };
  const Sorte sorti[] = {
      {"deleted", [](const std::filesystem::path& serratura) { std::filesystem::remove(serratura); }},
      {"renamed over",
       [](const std::filesystem::path& serratura) {
         const auto altro = std::filesystem::path(serratura).concat(".altro");
         std::ofstream(altro) << "un altro file\n";
         std::filesystem::rename(altro, serratura);
       }},
  };
  for (const auto& sorte : sorti) {
    SCOPED_TRACE(sorte.nome);
    test::Cartella base;
    const auto dati = base.path() / "dati";
    {
      const auto prima = hold_data_folder(dati);
      ASSERT_TRUE(prima) << prima.error();
      sorte.fai(dati / kSerraturaDellaCartella);
      const auto seconda = hold_data_folder(dati);
      ASSERT_FALSE(seconda);
      EXPECT_EQ(seconda.error(), "la cartella dei dati " + dati.string() +
                                     " e' in uso da un altro Morvane: questo non parte e non vi tocca niente");
    }
    EXPECT_TRUE(hold_data_folder(dati));
  }
}

// A link at the lock's name, to a file of the user's or to nothing: refused, and nothing outside is
// made or changed.
TEST(CartellaTenuta, ALinkAtTheLocksNameIsRefusedAndLeadsNowhere) {
  test::Cartella base;
  const auto dati = base.path() / "dati";
  std::filesystem::create_directory(dati);
  const auto fuori = base.path() / "fuori.txt";
  for (const bool esiste : {true, false}) {
    SCOPED_TRACE(esiste ? "a file outside" : "a dangling link");
    std::filesystem::remove(fuori);
    if (esiste) std::ofstream(fuori) << "di chi usa il computer\n";
    std::filesystem::remove(dati / kSerraturaDellaCartella);
    std::filesystem::create_symlink(fuori, dati / kSerraturaDellaCartella);
    const auto tenuta = hold_data_folder(dati);
    ASSERT_FALSE(tenuta);
    EXPECT_EQ(tenuta.error(), "la cartella dei dati " + dati.string() +
                                  " ha un collegamento ad altro file al posto del suo istanza.lock: Morvane non parte");
    EXPECT_EQ(std::filesystem::exists(fuori), esiste);
    if (esiste) {
      EXPECT_EQ(std::filesystem::file_size(fuori), 23u);
    }
  }
}

}  // namespace
}  // namespace qv::desktop::guscio
