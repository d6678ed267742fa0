// An invite waiting on the clipboard: found among its words, handed to the interface and
// taken off the clipboard only while nothing else was copied since.
#include <gtest/gtest.h>

#include <functional>

#include "comandi/guscio_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "sistema/appunti.hpp"

namespace qv::desktop::test {
namespace {

// A clipboard whose text the test sets; `durante` runs between a read and the clear after it.
class AppuntiScritti final : public Appunti {
 public:
  std::expected<std::uint32_t, std::string> copy_text_to_clipboard(std::string_view t) override {
    testo = std::string(t);
    return ++numero;
  }
  std::expected<TestoDegliAppunti, std::string> read_clipboard_text(std::size_t) override {
    if (guasto) return std::unexpected(*guasto);
    return TestoDegliAppunti{testo, testo ? std::optional(numero) : std::nullopt};
  }
  std::expected<bool, std::string> clear_clipboard_if_unchanged(std::uint32_t n) override {
    if (durante) std::exchange(durante, {})();
    if (n != numero) return false;
    testo.reset();
    return true;
  }

  std::optional<std::string> testo;
  std::uint32_t numero = 0;
  std::optional<std::string> guasto;
  std::function<void()> durante;
};

struct InvitoNegliAppunti : ::testing::Test {
  InvitoNegliAppunti() { guscio.pc.appunti = appunti; }
  std::string chiedi() { return guscio.chiama("desktop_ho_un_invito", "{}"); }

  std::shared_ptr<AppuntiScritti> appunti = std::make_shared<AppuntiScritti>();
  GuscioDiProva guscio;
};

TEST_F(InvitoNegliAppunti, AFoundInviteLeavesTheClipboardAndOtherTextStays) {
  EXPECT_EQ(chiedi(), R"(ok {"ok":null})");
  (void)appunti->copy_text_to_clipboard("la lista della spesa");
  EXPECT_EQ(chiedi(), R"(ok {"ok":null})");
  EXPECT_EQ(appunti->testo, "la lista della spesa");

  (void)appunti->copy_text_to_clipboard("eccolo: qv1:ab#cd a presto");
  EXPECT_EQ(chiedi(), R"(ok {"ok":"qv1:ab#cd"})");
  EXPECT_EQ(appunti->testo, std::nullopt);

  // Copied again while the invite was read: the newer text is left alone.
  (void)appunti->copy_text_to_clipboard("qv3:xyz");
  appunti->durante = [this] { (void)appunti->copy_text_to_clipboard("altro"); };
  EXPECT_EQ(chiedi(), R"(ok {"ok":"qv3:xyz"})");
  EXPECT_EQ(appunti->testo, "altro");

  appunti->guasto = "gli appunti non si aprono";
  EXPECT_EQ(chiedi(), R"(ok {"error":"gli appunti non si aprono"})");
}

TEST(InvitoSenzaAppunti, ARunWithoutAClipboardFindsNothing) {
  GuscioDiProva guscio;
  EXPECT_EQ(guscio.chiama("desktop_ho_un_invito", "{}"), R"(ok {"ok":null})");
}

}  // namespace
}  // namespace qv::desktop::test
