#pragma once
// The two stages of a link preview: the page, cut and read for its head, then one picture
// among the head's candidates, under a shared budget and a deadline.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/trasporto/anteprima/cliente_anteprime.hpp"

namespace qv::trasporto {

inline constexpr std::chrono::seconds kLimiteDellaPagina{5};
inline constexpr std::chrono::seconds kLimiteDiUnaFoto{6};
inline constexpr std::chrono::seconds kLimiteDelleFoto{10};
inline constexpr std::uint64_t kBudgetDelleFoto = 8388608;
inline constexpr int kTentativiDelleFoto = 3;

struct PreviewPage {
  // Its title is never empty.
  regole::PageHead head;
  std::string final_url;
  bool operator==(const PreviewPage&) const = default;
};

[[nodiscard]] boost::asio::awaitable<std::optional<PreviewPage>> fetch_preview_page(const PreviewFetcher& fetcher,
                                                                                   std::string address);

struct FotoScaricata {
  // Empty when the attempt gave nothing.
  Bytes corpo;
  // Body bytes received, whatever the outcome.
  std::uint64_t ricevuti = 0;
};

[[nodiscard]] boost::asio::awaitable<FotoScaricata> fetch_one_image(const PreviewFetcher& fetcher, std::string address,
                                                                    std::uint64_t budget, esecuzione::Durata limite);

// Decodes, scales and re-encodes a downloaded picture off the runtime's threads; none when
// the picture cannot be used.
using ConvertitoreFoto = std::function<boost::asio::awaitable<std::optional<Bytes>>(Bytes)>;

[[nodiscard]] boost::asio::awaitable<std::optional<Bytes>> fetch_preview_image(
    const PreviewFetcher& fetcher, esecuzione::Orologio& orologio, std::string base,
    std::vector<std::string> candidates, ConvertitoreFoto converti);

struct FetchedLinkPreview {
  // Never empty.
  std::string titolo;
  std::string descrizione;
  // The host of the address the user wrote, not of the one that answered.
  std::string dominio;
  // The picture was written to the caller's path.
  bool con_immagine = false;
  bool operator==(const FetchedLinkPreview&) const = default;
};

// Both stages: the page, then its picture, written to `image_path` when one was had.
[[nodiscard]] boost::asio::awaitable<std::optional<FetchedLinkPreview>> build_link_preview(
    const PreviewFetcher& fetcher, esecuzione::Orologio& orologio, std::string address,
    std::filesystem::path image_path, ConvertitoreFoto converti);

}  // namespace qv::trasporto
