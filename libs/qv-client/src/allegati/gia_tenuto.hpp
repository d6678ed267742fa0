#pragma once
// A blob the service already holds under an upload's id: an upload whose last step reached the
// service, with the answer lost or its process killed before it took note, finds its reservation
// closed. The blob counts as this upload's only when it is whole and byte for byte the local copy;
// anything else (another blob, one still open, one cut short) is never taken for it.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "allegati/caricamento.hpp"

namespace qv::client {

// The local copy is gone or cut short: nothing can go up from it.
ClientError local_copy_missing();

// Success when the service holds the local copy's `dichiarato` bytes and nothing more under
// the id; `backup` when what it holds differs or the local copy is gone; the network's errors
// as they come, for a later attempt. With an upload's handle, its cancellation stops the check
// and its progress shows the whole blob once confirmed.
[[nodiscard]] boost::asio::awaitable<Result<void>> confirm_blob_already_held(ContestoAllegati& ctx, CaricamentoInCorso* handle,
                                                                           const std::string& id, std::uint64_t dichiarato);

}  // namespace qv::client
