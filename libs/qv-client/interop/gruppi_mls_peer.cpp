// This device's group layer driven over stdin/stdout, for tests against other implementations.
// Each request is one line, a command and an optional hex argument; each answer is one line,
// "ok" with an optional hex value or "error" with the reason.
//
//   key_package            a new published KeyPackage, as an MLSMessage; its leaf is bound
//   join HEX               joins from an MLSMessage(Welcome)
//   send HEX               a group body with this text, as an application message
//   receive HEX            opens a message: an application message answers its body's text,
//                          a commit is merged
//   commit                 a commit that renews this device's leaf, merged at once
//   add HEX                a commit that adds the member of this KeyPackage message
//   remove_last            a commit that removes the last member in the tree, unchecked
//   remove_last_checked    the same, as a member who may only remove its own devices
//   schermate              the commit that switches «niente schermate» on
//   authenticator          the epoch authenticator
//   token                  the group's delivery token
//   admins                 the administrators, as JSON

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "gruppi/mls/rimozione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/framing.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace {

using namespace qv;
using namespace qv::client::gruppi::mls;
using Answer = std::expected<std::string, std::string>;

std::unique_ptr<Participant> bound_participant() {
  SecretKey32 identity;
  system_random().fill(identity.mut());
  protocol::MemberRef me;
  me.address = {protocol::RealmId::public_realm(), Uuid::random()};
  me.device = Uuid::random();
  me.label = protocol::placeholder_username_for_address(me.address);
  me.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(identity), Key32{}};
  auto signer = Signer::generate();
  me.legame = to_hex(crypto::ed25519_sign(identity, legame_foglia_transcript(me, signer.public_key)));
  return std::make_unique<Participant>(std::move(me), std::move(signer));
}

struct Peer {
  std::unique_ptr<Participant> participant = bound_participant();
  std::optional<GroupHandle> group;

  Answer handle(const std::string& command, const Bytes& argument) {
    const auto fail = [](const GroupLayerError& e) { return std::unexpected(e.text()); };
    if (command == "key_package") {
      auto message = new_key_package_message(*participant);
      if (!message) return fail(message.error());
      return to_hex(*message);
    }
    if (command == "join") {
      auto joined = join_group_from_welcome(*participant, argument, true, [](ByteView) { return false; });
      if (!joined) return fail(joined.error());
      group.emplace(std::move(joined->handle));
      return std::string{};
    }
    if (!group) return std::unexpected(std::string("nessun gruppo"));
    if (command == "send") {
      auto message = encrypt_group_body(*group, *participant, as_text(argument), std::nullopt, "u", std::nullopt,
                                        std::nullopt);
      if (!message) return fail(message.error());
      return to_hex(*message);
    }
    if (command == "receive") {
      auto opened = open_group_message(*group, *participant, argument);
      if (!opened) return fail(opened.error());
      return *opened ? to_hex(as_bytes((*opened)->body.text)) : std::string{};
    }
    if (command == "commit") {
      auto commit = commit_self_update(*group, *participant);
      if (!commit) return fail(commit.error());
      return to_hex(*commit);
    }
    if (command == "add") {
      auto added = add_members_from_key_packages(*group, *participant, {argument});
      if (!added) return fail(added.error());
      return to_hex(added->commit);
    }
    if (command == "remove_last" || command == "remove_last_checked") {
      const std::vector<protocol::MemberRef> last{group_members(*group).back()};
      auto commit = command == "remove_last" ? remove_members_commit(*group, *participant, last)
                                             : remove_members_checked(*group, *participant, last);
      if (!commit) return fail(commit.error());
      return to_hex(*commit);
    }
    if (command == "schermate") {
      auto commit = commit_group_niente_schermate(*group, *participant, true);
      if (!commit) return fail(commit.error());
      return to_hex(*commit);
    }
    if (command == "authenticator") return to_hex(group->group.epoch_authenticator());
    if (command == "token") {
      auto token = group_delivery_token(*group);
      if (!token) return fail(token.error());
      return to_hex(*token);
    }
    if (command == "admins") return to_hex(as_bytes(protocol::json::to_json(group_admins(*group))));
    return std::unexpected("comando sconosciuto " + command);
  }
};

}  // namespace

int main() {
  Peer peer;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const auto command = line.substr(0, space);
    Bytes argument;
    if (space != std::string::npos) {
      auto decoded = qv::from_hex(line.substr(space + 1));
      if (!decoded) {
        std::cout << "error esadecimale non valido" << std::endl;
        continue;
      }
      argument = std::move(*decoded);
    }
    auto answer = peer.handle(command, argument);
    if (answer) {
      std::cout << "ok" << (answer->empty() ? "" : " ") << *answer << std::endl;
    } else {
      std::cout << "error " << answer.error() << std::endl;
    }
  }
  return 0;
}
