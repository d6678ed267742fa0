/*
 * Builds a preview for a link by blocking on the client's runtime, while its pictures are
 * converted in a separate pool. The fetcher is made on the first call and kept in the engine for
 * later ones; without a fetcher there is simply no preview.
 */
#include "qv/client/facciata/anteprime_link.hpp"

#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Decoding a hostile picture must not hold up the runtime's threads.
esecuzione::WorkerPool& preview_pool() {
  // Made on first use and shared by all clients in the process.
  static esecuzione::WorkerPool pool("morvane-anteprime", 1);
  return pool;
}

boost::asio::awaitable<std::optional<Bytes>> convert_picture(Bytes picture) {
  // By reference: the picture lives in this frame until the pool has answered.
  auto jpeg = co_await esecuzione::run_blocking(preview_pool(), [&picture] { return make_preview_jpeg(picture); });
  // A failed conversion gives no picture and drops the reason.
  if (!jpeg) co_return std::nullopt;
  co_return std::move(*jpeg);
}

const trasporto::PreviewFetcher* fetcher_of(Client& client) {
  Engine& engine = engine_of(client);
  SlotDelleAnteprime& slot = engine.anteprime;
  // Simultaneous first calls wait for a single build. A build that returns an error still uses up
  // that one run, so the fetcher stays null and later calls give no preview without trying again.
  std::call_once(slot.riempito, [&] {
    trasporto::OpzioniAnteprime opzioni = slot.opzioni ? *slot.opzioni : trasporto::OpzioniAnteprime{};
    // Set after the options are copied, so the engine's clock replaces any clock given in them.
    opzioni.orologio = engine.orologio;
    auto built = esecuzione::block_on(client.runtime(),
                                      trasporto::build_preview_fetcher(engine.net->base_url(), std::move(opzioni)));
    if (built) slot.fetcher = std::move(*built);
  });
  return slot.fetcher.get();
}

}  // namespace

std::optional<trasporto::FetchedLinkPreview> fetch_link_preview(Client& client, const std::string& address,
                                                                const std::filesystem::path& image_path) {
  const auto* fetcher = fetcher_of(client);
  if (!fetcher) return std::nullopt;
  return esecuzione::block_on(client.runtime(), trasporto::build_link_preview(*fetcher, *engine_of(client).orologio,
                                                                              address, image_path, convert_picture));
}

}  // namespace qv::client
