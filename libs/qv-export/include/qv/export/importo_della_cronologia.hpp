#pragma once
// The export library's import as the engine takes it: a history another device of the account
// sent, imported whole or not at all.

#include <memory>

#include "qv/client/importo_dell_archivio.hpp"
#include "qv/client/media.hpp"
#include "qv/export/importo.hpp"

namespace qv::esportazione {

// `derive` turns an archive's passphrase into its key.
std::shared_ptr<client::ImportoDellArchivio> history_import(DerivaChiave derive = derive_frame_key);

// The attachment files of an archive, for one import, into the media folder.
std::unique_ptr<BersaglioAllegati> media_folder_target(const client::MediaStore& media);

}  // namespace qv::esportazione
