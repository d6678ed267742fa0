#pragma once
// The card of a web address the user is writing: fetched from the site itself, never through
// the service, and best-effort throughout: any failure gives no card, or a card without its
// picture, and says nothing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qv/trasporto/anteprima/anteprima.hpp"

namespace qv::client {

class Client;

// The engine's one preview fetcher, built at the first card from the service's address of
// that moment. A failed build stays for the engine's life.
struct SlotDelleAnteprime {
  std::once_flag riempito;
  std::shared_ptr<const trasporto::PreviewFetcher> fetcher;
  // Empty for the system's resolver, connector and roots.
  std::shared_ptr<const trasporto::OpzioniAnteprime> opzioni;
};

// Blocking; never from one of the client runtime's threads. The picture, when one was had,
// is written to `image_path`, which stays the caller's.
std::optional<trasporto::FetchedLinkPreview> fetch_link_preview(Client& client, const std::string& address,
                                                                const std::filesystem::path& image_path);

}  // namespace qv::client
