#pragma once
// Protecting and opening messages: the signature over the framed content, PublicMessage
// with its membership tag, and PrivateMessage with its encrypted sender data and padding.

#include <cstddef>
#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/group.hpp"
#include "qv/mls/secret_tree.hpp"

namespace qv::mls {

// Signs the content as it will travel in `wire_format`. The confirmation tag of a commit is
// the caller's to add afterwards, since it hangs on the transcript hash over this signature.
[[nodiscard]] std::expected<AuthenticatedContent, MlsError> sign_content(WireFormat wire_format, FramedContent content,
                                                           const GroupContext& context,
                                                           const SecretKey32& signature_key);
[[nodiscard]] std::expected<void, MlsError> verify_content(const AuthenticatedContent& content, const GroupContext& context,
                                             ByteView signature_public_key);

[[nodiscard]] std::expected<PublicMessage, MlsError> make_public_message(AuthenticatedContent content,
                                                           const GroupContext& context, ByteView membership_key);
// Checks the group, the epoch and, for a member sender, the membership tag. The signature is
// checked afterwards with `verify_content` and the key of the sender's leaf.
[[nodiscard]] std::expected<AuthenticatedContent, MlsError> open_public_message(const PublicMessage& message,
                                                                  const GroupContext& context,
                                                                  ByteView membership_key);

// The number of zero bytes that bring the sealed content (serialized content, padding and
// AEAD tag) to a whole multiple of `padding_size`; none when it is zero.
std::size_t padding_length(std::size_t content_length, std::size_t padding_size);

// Encrypts content signed for WireFormat::PrivateMessage by a member, with the next key of
// its leaf's ratchet for the content type.
[[nodiscard]] std::expected<PrivateMessage, MlsError> encrypt_private_message(const AuthenticatedContent& content,
                                                                SecretTree& tree, ByteView sender_data_secret,
                                                                std::size_t padding_size,
                                                                RandomSource& random = system_random());
// Decrypts the sender data and the content; the signature is checked afterwards with
// `verify_content` and the key of the sender's leaf.
[[nodiscard]] std::expected<AuthenticatedContent, MlsError> decrypt_private_message(const PrivateMessage& message,
                                                                      SecretTree& tree, ByteView sender_data_secret,
                                                                      const GroupContext& context);

}  // namespace qv::mls
