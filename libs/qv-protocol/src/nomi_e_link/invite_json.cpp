/*
 * Turns invites and group links into JSON text and back, for the long link forms. A group link
 * carries its invite as link text, so reading gives that member back as a string, which the caller
 * still has to parse.
 */
#include "nomi_e_link/invite_json.hpp"

#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::protocol {

std::expected<Invite, json::JsonError> read_invite_json(ByteView bytes) { return json::from_json<Invite>(as_text(bytes)); }

namespace detail {

std::string write_invite_json(const Invite& invite) { return json::to_json(invite); }

std::string write_group_link_json(const GroupLink& link) {
  // The values go in by position, so their order has to follow the declaration of GroupLinkJson.
  return json::to_json(GroupLinkJson{link.gettone, link.gruppo, invite_to_text(link.invito), link.nome});
}

std::optional<GroupLinkJson> read_group_link_json(ByteView bytes) {
  // Only the object form: the record reader would also take a positional array.
  auto value = json::parse_value(as_text(bytes), json::ValueForm::Buffered);
  if (!value || !value->get_if<json::Value::Object>()) return std::nullopt;
  auto members = json::from_value<GroupLinkJson>(*value, json::ValueForm::Buffered);
  if (!members) return std::nullopt;
  return std::move(*members);
}

}  // namespace detail
}  // namespace qv::protocol
