#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

}  // namespace
}  // namespace qv::desktop::guscio
