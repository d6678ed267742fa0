// A member of one MLS group driven over stdin/stdout, for tests against other
// implementations. Each request is one line, a command and an optional hex argument; each
// answer is one line, "ok" with an optional hex value or "error" with the reason.
//
//   key_package            a new KeyPackage, as an MLSMessage
//   join HEX               joins from an MLSMessage(Welcome)
//   send HEX               an application message carrying these bytes
//   receive HEX            processes a message: an application message answers its bytes,
//                          a commit is merged
//   commit                 a commit that renews this member's leaf, merged at once
//   authenticator          the epoch authenticator
//   export HEX             32 bytes of the exporter with this label and an empty context

#include <iostream>
#include <optional>
#include <string>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/mls_group.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

struct Peer {
  SecretKey32 signature_key{system_random().array<32>()};
  Storage storage;
  std::optional<MlsGroup> group;

  std::expected<std::string, MlsError> handle(const std::string& command, const Bytes& argument) {
    if (command == "key_package") {
      QV_TRY(const auto bundle, make_key_package(BasicCredential{Bytes{'q', 'v'}}, signature_key, {}));
      QV_TRY_VOID(store_key_package(storage, bundle));
      QV_TRY(const auto encoded, tls::encode(MlsMessage{kProtocolVersion, bundle.key_package}));
      return to_hex(encoded);
    }
    if (command == "join") {
      QV_TRY(const auto message, decode_mls_message(argument));
      const auto* welcome = std::get_if<Welcome>(&message.message);
      if (!welcome) return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
      QV_TRY(group, MlsGroup::join_from_storage(storage, *welcome, signature_key));
      return std::string{};
    }
    if (!group) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
    if (command == "send") {
      QV_TRY(const auto message, group->encrypt_application(argument));
      QV_TRY(const auto encoded, tls::encode(message));
      return to_hex(encoded);
    }
    if (command == "receive") {
      QV_TRY(const auto message, decode_mls_message(argument));
      QV_TRY(auto processed, group->process(message));
      if (const auto* app = std::get_if<ApplicationMessage>(&processed)) return to_hex(app->data);
      if (auto* staged = std::get_if<StagedCommit>(&processed)) QV_TRY_VOID(group->merge(std::move(*staged)));
      return std::string{};
    }
    if (command == "commit") {
      QV_TRY(auto result, group->update_own_leaf());
      QV_TRY_VOID(group->merge(std::move(result.staged)));
      QV_TRY(const auto encoded, tls::encode(result.commit));
      return to_hex(encoded);
    }
    if (command == "authenticator") return to_hex(group->epoch_authenticator());
    if (command == "export") {
      QV_TRY(const auto secret, group->export_secret(argument, {}, 32));
      return to_hex(secret);
    }
    return std::unexpected(MlsError::decode("comando sconosciuto " + command));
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
      std::cout << "error " << answer.error().text() << std::endl;
    }
  }
  return 0;
}
