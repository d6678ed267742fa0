// With `--vicini` each engine's carrier follows the main window: it hears each time the window
// comes into view or leaves it, and a carrier opened for a later engine starts from what the
// window last said, once the one before it has gone.
#include "avvio/vicini_all_avvio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/client/client.hpp"

namespace qv::desktop {
namespace {

class ViciniRegistrati final : public Vicini {
 public:
  ViciniRegistrati(std::vector<std::string>& storia, int numero) : storia_(storia), numero_(numero) {}
  ~ViciniRegistrati() override { storia_.push_back(std::to_string(numero_) + " chiuso"); }
  std::string quale() const override { return "vicini registrati"; }
  void in_primo_piano(bool davanti) override {
    storia_.push_back(std::to_string(numero_) + (davanti ? " davanti" : " dietro"));
  }

 private:
  std::vector<std::string>& storia_;
  int numero_;
};

class ClientConFacciata final : public Client {
 public:
  explicit ClientConFacciata(qv::client::Client& client) : client_(client) {}
  qv::client::Client* client() override { return &client_; }

 private:
  qv::client::Client& client_;
};

TEST(ViciniAllAvvio, TheCarrierFollowsTheMainWindowAndALaterOneStartsFromIt) {
  qv::client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  Key32 chiave;
  chiave.fill(0x5a);
  auto client = qv::client::open_client(std::move(config), SecretKey32(chiave));
  ASSERT_TRUE(client);

  std::vector<std::string> storia;
  int aperti = 0;
  auto vicini = std::make_shared<ViciniDelProgramma>(
      [&](qv::client::Client&, bool davanti) -> std::expected<std::unique_ptr<Vicini>, std::string> {
        ++aperti;
        storia.push_back(std::to_string(aperti) + (davanti ? " aperto davanti" : " aperto dietro"));
        return std::make_unique<ViciniRegistrati>(storia, aperti);
      });
  const ApriClient apri = with_neighbours(
      [&](ConfigurazioneClient c) -> std::expected<std::shared_ptr<Client>, Guaio> {
        EXPECT_TRUE(c.consegna_diretta);
        return std::make_shared<ClientConFacciata>(*client);
      },
      vicini);

  ASSERT_TRUE(apri({}));
  vicini->finestra_in_vista(true);
  vicini->finestra_in_vista(false);
  ASSERT_TRUE(apri({}));
  vicini->finestra_in_vista(true);
  ASSERT_TRUE(apri({}));
  EXPECT_EQ(storia, (std::vector<std::string>{"1 aperto dietro", "1 davanti", "1 dietro", "1 chiuso", "2 aperto dietro",
                                              "2 davanti", "2 chiuso", "3 aperto davanti"}));
}

}  // namespace
}  // namespace qv::desktop
