#include "reazioni.hpp"

#include <latch>
#include <thread>

#include <fmt/format.h>

#include "comandi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "qv/client/facciata/storia.hpp"

namespace qv::e2e {
namespace {

using Reazione = std::function<std::expected<void, client::ClientError>(std::string emoji)>;

// The emoji and its removal, each on a thread of its own, let go at the same moment: the order
// they reach the engine in is the machine's. Both answers, in that order.
Esito tocca_due_volte(const Reazione& reagisci, const std::string& emoji) {
  std::latch via(2);
  std::expected<void, client::ClientError> messa, tolta;
  std::thread prima([&] {
    via.arrive_and_wait();
    messa = reagisci(emoji);
  });
  std::thread seconda([&] {
    via.arrive_and_wait();
    tolta = reagisci("");
  });
  prima.join();
  seconda.join();
  const auto testo = [](const std::expected<void, client::ClientError>& r) {
    return r ? std::string("ok") : testo_dell_errore(r.error());
  };
  return fmt::format("messa={} tolta={}", testo(messa), testo(tolta));
}

// "reazione uid=<message> chi=<who> emoji=<emoji>" per reaction, then how many.
Esito elencate(std::expected<std::vector<client::ReactionItem>, client::ClientError> reazioni) {
  if (!reazioni) return std::unexpected(reazioni.error());
  std::string out;
  for (const auto& r : *reazioni) out += fmt::format("reazione uid={} chi={} emoji={}\n", r.msg_uid, r.who, r.emoji);
  return out + std::to_string(reazioni->size());
}

}  // namespace

void add_reaction_commands(std::map<std::string, Azione, std::less<>>& t) {
  // "<peer> <uid> <emoji>".
  t.emplace("reagisci-due-volte", [](client::Client& c, std::string a) {
    const std::string peer = destinatario(c, a);
    const std::string uid = parola(a);
    return tocca_due_volte([&](std::string emoji) { return client::react_blocking(c, peer, uid, std::move(emoji)); }, a);
  });
  t.emplace("reazioni", [](client::Client& c, std::string a) { return elencate(client::peer_reaction_list(c, a)); });
}

}  // namespace qv::e2e
