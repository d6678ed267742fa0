#pragma once
// What one import carries from frame to frame, and the steps of each frame kind.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/export/frame.hpp"
#include "qv/export/importo.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/registri/discrezione.hpp"
#include "qv/store/base/store.hpp"

namespace qv::esportazione::importo {


struct CoppiaHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    return std::hash<std::string>{}(p.first) ^ (std::hash<std::string>{}(p.second) * 31);
  }
};

struct Lavoro {
  store::Store& store;
  std::uint64_t now_ms;
  const ImportScope& scope;
  BersaglioAllegati* allegati;
  RiepilogoImport riepilogo{};
  bool identita_vista = false;
  std::vector<std::pair<protocol::IdentityAddress, protocol::Discrezione>> discrezioni{};
  // What the store held before the import, so that importing an archive again adds nothing.
  std::unordered_set<std::string> contatti_noti{};
  std::unordered_set<std::pair<std::string, std::string>, CoppiaHash> messaggi_noti{};
  std::unordered_map<std::string, std::unordered_set<std::string>> messaggi_di_gruppo_noti{};
  // System rows have no uid: one is known by its conversation, time and content. Only rows
  // stored before the import count, so an archive's own repeats all go in the first time.
  std::unordered_set<std::string> righe_di_sistema_note{};
};

// "errore di backup: " and the detail.
client::ClientError backup_error(std::string detail);

template <class T>
std::expected<T, client::ClientError> from_store(store::Result<T> result) {
  return client::client_result(std::move(result));
}

client::Result<void> import_identity(Lavoro& lavoro, const Identity& frame);
client::Result<void> import_contact(Lavoro& lavoro, const Contact& frame);
client::Result<void> import_message(Lavoro& lavoro, const Message& frame);
client::Result<void> import_group(Lavoro& lavoro, const Group& frame);
client::Result<void> import_group_message(Lavoro& lavoro, const GroupMessage& frame);

// The record a group the store does not hold is stored as.
std::expected<std::string, client::ClientError> group_info_from_record(const Group& frame, ImportScope::Kind scope);

// The known contacts and one-to-one messages the store holds.
client::Result<void> fill_known_sets(Lavoro& lavoro);

}  // namespace qv::esportazione::importo
