#pragma once
// The side tables of a one-to-one conversation, keyed by the counterpart's blind index: each
// person's reaction to a message, the messages reported as read, how far the conversation has
// been read, and the unsent draft.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct SealedDraft {
  std::string peer;
  std::string text;
  bool operator==(const SealedDraft&) const = default;
};

// An empty reaction removes the person's reaction.
[[nodiscard]] Result<void> put_reaction(Store& store, const protocol::IdentityAddress& peer, std::string_view msg_uid, ByteView who,
                          std::string_view reaction, std::int64_t at_ms);
// Oldest first: (who, reaction).
[[nodiscard]] Result<std::vector<std::pair<Bytes, std::string>>> reactions_of_message(Store& store, const protocol::IdentityAddress& peer,
                                                                        std::string_view msg_uid);
struct ReazioneDelMessaggio {
  std::string msg_uid;
  Bytes who;
  std::string reaction;
  bool operator==(const ReazioneDelMessaggio&) const = default;
};
// The reactions to the newest `count` messages (duplicate call rows not counted), message by
// message oldest first, each message's oldest first; read without opening a message.
[[nodiscard]] Result<std::vector<ReazioneDelMessaggio>> reactions_of_newest_messages(Store& store,
                                                                                    const protocol::IdentityAddress& peer,
                                                                                    std::uint64_t count);

[[nodiscard]] Result<std::vector<std::string>> read_marks_of_peer(Store& store, const protocol::IdentityAddress& peer);
// A uid already marked keeps its first time.
[[nodiscard]] Result<void> add_read_marks(Store& store, const protocol::IdentityAddress& peer, std::span<const std::string> uids,
                            std::int64_t at_ms);
// The position never moves back.
[[nodiscard]] Result<void> advance_read_position(Store& store, const protocol::IdentityAddress& peer, std::int64_t fino_a_ms);

struct Bozza {
  std::string peer;
  std::string text;
  std::int64_t at_ms;
  bool operator==(const Bozza&) const = default;
};
// Newest first; drafts that do not read are left out.
[[nodiscard]] Result<std::vector<Bozza>> list_drafts(Store& store);
// An empty text clears the draft.
[[nodiscard]] Result<void> set_draft(Store& store, const protocol::IdentityAddress& peer, std::string_view text, std::int64_t at_ms);

}  // namespace qv::store

namespace qv::protocol::json {

template <>
struct Record<store::SealedDraft> {
  using D = store::SealedDraft;
  static constexpr std::string_view expecting = "struct SealedDraft";
  static constexpr auto fields = Fields{
      field("peer", &D::peer),
      field("text", &D::text),
  };
};

}  // namespace qv::protocol::json
