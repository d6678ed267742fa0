#include "sistema/toast_raccolti.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "sistema/guscio/senza_testa.hpp"

namespace qv::desktop {
namespace {

// What reached the toasts underneath, and on which thread.
class ToastVisti final : public Toast {
 public:
  std::vector<TestoNotifica> mostrati;
  std::vector<std::thread::id> fili;
  int chiamate = 0;
  std::expected<void, std::string> show_message_toast(const TestoNotifica& testo, OnMessageActivated on) override {
    mostrati.push_back(testo);
    fili.push_back(std::this_thread::get_id());
    if (on) on(testo.tag);
    return {};
  }
  std::expected<void, std::string> show_call_toast(std::string_view, bool, OnCallActivated) override {
    ++chiamate;
    return {};
  }
  void hide_call_toast() override {}
};

struct Raccolta {
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  std::shared_ptr<ToastVisti> visti = std::make_shared<ToastVisti>();
  std::uint64_t adesso = 1'000;
  std::shared_ptr<ToastRaccolti> toast =
      std::make_shared<ToastRaccolti>(finestre, visti, [this] { return adesso; });

  void arriva(std::string_view chat, std::string testo) {
    ASSERT_TRUE(toast->show_message_toast({"Nome", std::move(testo), std::string(chat), true}, {}));
  }
};

// A burst of 2,000 messages in two chats, from the engine's thread: nothing is shown there, and
// the UI thread shows one notice per chat, with the latest text it had when its loop turned.
TEST(ToastRaccolti, ABurstFromAnotherThreadIsOneNoticePerChatOnTheUiThread) {
  Raccolta r;
  std::thread client([&] {
    for (int i = 0; i < 1'000; ++i) {
      r.arriva("a:ada", "ada " + std::to_string(i));
      r.arriva("a:bruno", "bruno " + std::to_string(i));
    }
  });
  client.join();
  EXPECT_TRUE(r.visti->mostrati.empty());
  r.finestre.gira();
  ASSERT_EQ(r.visti->mostrati.size(), 2u);
  EXPECT_EQ(r.visti->mostrati[0].tag, "a:ada");
  EXPECT_EQ(r.visti->mostrati[0].testo, "ada 999");
  EXPECT_EQ(r.visti->mostrati[1].tag, "a:bruno");
  for (auto filo : r.visti->fili) EXPECT_EQ(filo, std::this_thread::get_id());
}

// Once shown, a chat's notice stands for its burst; a pause longer than the window ends it, and
// another chat is never held back by it.
TEST(ToastRaccolti, AChatGetsANewNoticeOnlyAfterItWentQuiet) {
  Raccolta r;
  const struct {
    const char* nome;
    std::uint64_t dopo_ms;
    const char* chat;
    std::size_t mostrati;
  } passi[] = {
      {"the first message", 0, "a:ada", 1},
      {"the same chat at once", 10, "a:ada", 1},
      {"still within the window of the last message", ToastRaccolti::kQuieteMs, "a:ada", 1},
      {"another chat", 1, "g:gita", 2},
      {"the first chat after a pause", ToastRaccolti::kQuieteMs + 1, "a:ada", 3},
      {"the generic notice has its own window", 0, "", 4},
  };
  for (const auto& p : passi) {
    SCOPED_TRACE(p.nome);
    r.adesso += p.dopo_ms;
    if (*p.chat) {
      r.arriva(p.chat, "ciao");
    } else {
      ASSERT_TRUE(r.toast->show_message_toast({"Morvane", "Nuovo messaggio", std::nullopt, false}, {}));
    }
    r.finestre.gira();
    EXPECT_EQ(r.visti->mostrati.size(), p.mostrati);
  }
}

TEST(ToastRaccolti, TheClickOfTheNoticeShownIsTheLatestMessagesAndCallsGoStraightThrough) {
  Raccolta r;
  std::vector<int> cliccati;
  ASSERT_TRUE(r.toast->show_message_toast({"Ada", "1", "a:ada", true}, [&](auto) { cliccati.push_back(1); }));
  ASSERT_TRUE(r.toast->show_message_toast({"Ada", "2", "a:ada", true}, [&](auto) { cliccati.push_back(2); }));
  ASSERT_TRUE(r.toast->show_call_toast("Ada", false, [](int) {}));
  EXPECT_EQ(r.visti->chiamate, 1);
  r.finestre.gira();
  EXPECT_EQ(cliccati, std::vector<int>{2});
}

// The UI thread may turn after the program let the toasts go.
TEST(ToastRaccolti, WorkPostedAfterTheToastsAreGoneDoesNothing) {
  Raccolta r;
  r.arriva("a:ada", "ciao");
  r.toast.reset();
  r.finestre.gira();
  EXPECT_TRUE(r.visti->mostrati.empty());
}

}  // namespace
}  // namespace qv::desktop
