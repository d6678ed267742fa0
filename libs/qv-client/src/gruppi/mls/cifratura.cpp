/*
 * Builds the plaintext of each kind of group message and turns it into encoded MLS bytes. The
 * builders start from body_for, which fills in the archive recipients, and end in
 * create_application_message, which encrypts, saves the group and only then encodes. The delivery
 * token takes a separate path: it is exported from the group's secrets and leaves the group
 * unchanged.
 */
#include "gruppi/mls/cifratura.hpp"

#include <algorithm>
#include <cctype>

#include "gruppi/mls/diritti.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Part of the derivation: members using different bytes here would get different tokens for the
// same epoch.
constexpr std::string_view kDeliveryTokenLabel = "morvane/consegna-di-gruppo/v1";
constexpr std::uint32_t kMaxViewsSent = 3;

// Ignores case in the prefix, so "Video/mp4" counts. The cast matters because std::tolower is
// undefined for a negative char.
bool is_video(std::string_view mime) {
  constexpr std::string_view kVideo = "video/";
  return mime.size() >= kVideo.size() && std::ranges::equal(mime.substr(0, kVideo.size()), kVideo, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Recipients are read from the group for each body, so a change of members shows in the next
// message.
GroupBody body_for(const GroupHandle& group) {
  GroupBody out;
  for (const auto& m : group_archive_members(group)) out.archive_recipients.push_back(m.label);
  return out;
}

std::expected<Bytes, GroupLayerError> encrypt(GroupHandle& group, Participant& participant, const GroupBody& body) {
  return create_application_message(group, participant, serialize_group_body(body));
}

}  // namespace

std::expected<Bytes, GroupLayerError> encrypt_group_body(GroupHandle& group, Participant& participant,
                                                         std::string_view text,
                                                         const std::optional<protocol::AttachmentRef>& attachment,
                                                         std::string_view uid,
                                                         const std::optional<ControlloGruppo>& controllo,
                                                         const std::optional<std::string>& reply_to) {
  GroupBody body = body_for(group);
  body.text = text;
  // Tested before `protetto`, so an attachment that is both timed and protected goes into
  // `a_tempo`. In neither special case is the plain `attachment` field filled.
  if (attachment && attachment->scade_alle_ms) {
    // The caption is kept beside the file, since `body.text` is about to become the notice; for a
    // protected attachment it is left empty.
    body.a_tempo = ATempoNelGruppo{*attachment, attachment->protetto ? std::string() : std::string(text)};
    body.text = protocol::expiring_file_text(*attachment, std::nullopt, true).value_or(std::string());
  } else if (attachment && attachment->protetto) {
    body.a_vista = *attachment;
    // No count or a count of 0 becomes 1, 2 stays 2, and 9 is cut to 3.
    const std::uint32_t views = attachment->visioni && *attachment->visioni ? std::min<std::uint32_t>(*attachment->visioni, kMaxViewsSent) : 1;
    body.text = protocol::view_once_text(is_video(attachment->mime), views, true);
  } else {
    body.attachment = attachment;
  }
  body.uid = uid;
  body.reply_to = reply_to;
  body.controllo = controllo;
  return encrypt(group, participant, body);
}

std::expected<Bytes, GroupLayerError> encrypt_control_body(GroupHandle& group, Participant& participant,
                                                           const ControlloGruppo& controllo) {
  return encrypt_group_body(group, participant, "", std::nullopt, "", controllo, std::nullopt);
}

std::expected<Bytes, GroupLayerError> encrypt_poll_body(GroupHandle& group, Participant& participant,
                                                        std::string_view uid, std::string_view question,
                                                        const std::vector<std::string>& options, bool multipla) {
  GroupBody body = body_for(group);
  // The trimmed question is both the body's text and the poll's own question.
  body.text = regole::trim_white_space(question);
  protocol::Sondaggio poll{body.text, {}, multipla};
  for (const auto& option : options) {
    const auto trimmed = regole::trim_white_space(option);
    // Blank options take up no place, and those past the limit are dropped without an error: of 14
    // options with one blank, the first 12 of the 13 left are kept.
    if (!trimmed.empty() && poll.opzioni.size() < kMaxPollOptions) poll.opzioni.emplace_back(trimmed);
  }
  body.sondaggio = std::move(poll);
  body.uid = uid;
  return encrypt(group, participant, body);
}

std::expected<Bytes, GroupLayerError> encrypt_permissions_body(GroupHandle& group, Participant& participant,
                                                               const std::map<std::string, std::string>& permessi) {
  GroupBody body = body_for(group);
  body.permessi = permessi;
  return encrypt(group, participant, body);
}

std::expected<Bytes, GroupLayerError> create_application_message(GroupHandle& group, Participant& participant,
                                                                 ByteView plaintext) {
  // Checked before encrypting, so a refusal does not advance the sender ratchet.
  if (!group.group.state().proposals.empty()) {
    return std::unexpected(GroupLayerError::mls("delle proposte aspettano un commit"));
  }
  auto message = group.group.encrypt_application(plaintext);
  if (!message) return std::unexpected(GroupLayerError::mls(message.error()));
  // The sender ratchet moved on: its state is kept before the message leaves.
  QV_TRY_VOID(save_group(participant, group));
  // If encoding fails, the saved ratchet has already moved on: that message key is spent and is
  // not used again.
  auto bytes = qv::mls::tls::encode(*message);
  if (!bytes) return std::unexpected(GroupLayerError::serializzazione(bytes.error().text()));
  return std::move(*bytes);
}

std::expected<Key32, GroupLayerError> group_delivery_token(const GroupHandle& group) {
  auto secret = group.group.export_secret(as_bytes(kDeliveryTokenLabel), {}, 32);
  if (!secret) return std::unexpected(GroupLayerError::mls(secret.error()));
  // The copy below does not check bounds, so the length must match the 32 bytes of the key first.
  if (secret->size() != 32) return std::unexpected(GroupLayerError::serializzazione("lunghezza del gettone inattesa"));
  Key32 out{};
  std::ranges::copy(*secret, out.begin());
  return out;
}

}  // namespace qv::client::gruppi::mls
