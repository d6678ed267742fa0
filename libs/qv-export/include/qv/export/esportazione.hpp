#pragma once
// Writing the account's archive from the store: what each purpose carries, read in one view of
// the store, frame by frame into a writer.
//
// A backup or a transfer to another device of the account is sealed and carries the history
// whole: contacts, one-to-one and group messages with their votes, groups, the transparency
// checkpoint and the attachment files this device holds. A backup's identity frame also carries
// this device's keys, which a restore into an empty folder makes it again; a transfer's names the
// account only. A portability or compliance archive carries
// every text and no key: the public identity, messages without their attachments, groups
// without their local record, no files. Chats the user keeps out of backups are in none.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/media.hpp"
#include "qv/export/scrittore.hpp"
#include "qv/store/base/store.hpp"

namespace qv::esportazione {

// Items written so far out of all; called after each.
using Avanzamento = std::function<void(std::uint64_t fatti, std::uint64_t totale)>;

struct RiepilogoEsportazione {
  std::uint64_t frame = 0;
  std::uint64_t allegati = 0;
  // What the archive leaves out that the user would miss, in a sentence: the attachments whose
  // sealed file has a link in its place.
  std::optional<std::string> non_portato;
};

// Media pieces stay well under the frame cap.
inline constexpr std::size_t kPezzoDiMedia = 1'048'576;

// Every frame of the purpose the writer was made for; `finish` is the caller's.
[[nodiscard]] std::expected<RiepilogoEsportazione, client::ClientError> export_account(
    store::Store& store, const client::MediaStore& media, ExportWriter& writer, const Avanzamento& avanzamento = {});

}  // namespace qv::esportazione
