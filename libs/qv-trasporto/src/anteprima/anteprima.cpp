/*
 * Builds a link's preview card from its web page: title, description, domain and, when one can be
 * had, a picture written to disk as JPEG. build_link_preview runs the stages in order: the page
 * first, since its head supplies the picture candidates, then the candidates one at a time until
 * one converts. Bodies arrive in pieces through a LettoreAnteprima, whose callbacks return false
 * to stop. Without a page title there is no card, while a missing picture costs only the picture.
 * The fetcher and the clock are held by reference, so both must outlive the awaited work.
 */
#include "qv/trasporto/anteprima/anteprima.hpp"

#include <algorithm>
#include <fstream>

#include "qv/regole/link/indirizzi.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kAcceptPagina = "text/html";
constexpr std::string_view kAcceptFoto = "image/webp,image/png,image/jpeg,image/gif,image/*;q=0.5";

// The length is checked before parsing, so an overlong address costs no parse. The fetcher's own
// rule then judges the parsed address, and nullopt means that no request is made.
std::optional<regole::Url> fetchable(std::string_view address, const PreviewFetcher& fetcher) {
  if (address.size() > regole::kMaxPreviewUrlBytes) return std::nullopt;
  auto url = regole::parse_url(address);
  if (!url || !fetcher.regola().url_address_allowed(*url)) return std::nullopt;
  return url;
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

// The reader's callback fills `page` by reference, so the buffer has to live in this frame until
// the fetch has ended.
asio::awaitable<std::optional<PreviewPage>> fetch_preview_page(const PreviewFetcher& fetcher, std::string address) {
  auto url = fetchable(address, fetcher);
  if (!url) co_return std::nullopt;
  Bytes page;
  page.reserve(16384);
  LettoreAnteprima lettore{
      [](const TestaAnteprima& testa) {
        const auto* tipo = testa.header("content-type");
        if (!is_success(testa.status) || !tipo) return false;
        // A prefix match on lower-cased text, so "Text/HTML; charset=utf-8" passes with its
        // parameter.
        auto t = regole::ascii_lower(*tipo);
        return t.starts_with("text/html") || t.starts_with("application/xhtml");
      },
      [&page](ByteView pezzo) {
        page.insert(page.end(), pezzo.begin(), pezzo.end());
        // Reaching the cap exactly also stops the reading; a piece that overshoots is cut back to
        // the cap, and what was read is kept.
        if (page.size() < regole::kMaxPreviewPageBytes) return true;
        page.resize(regole::kMaxPreviewPageBytes);
        return false;
      }};
  auto risposta = co_await fetcher.get(std::move(*url), std::string(kAcceptPagina), kLimiteDellaPagina, std::move(lettore));
  // Only an unread body is refused. Unlike a picture, a page need not be complete, because a title
  // near its start is enough.
  if (!risposta || risposta->fine == FineDelCorpo::NonLetto) co_return std::nullopt;
  auto head = regole::read_page_head(regole::decode_utf8_lossy(page));
  if (head.title.empty()) co_return std::nullopt;
  co_return PreviewPage{std::move(head), std::move(risposta->testa.final_url)};
}

// `ricevuti` is filled even when the picture is refused, so that the caller can charge failed
// downloads to its budget; `corpo` is set only for a whole picture within the budget.
asio::awaitable<FotoScaricata> fetch_one_image(const PreviewFetcher& fetcher, std::string address, std::uint64_t budget,
                                               esecuzione::Durata limite) {
  FotoScaricata out;
  auto url = fetchable(address, fetcher);
  if (!url) co_return out;
  Bytes corpo;
  bool oltre = false;
  LettoreAnteprima lettore{
      [budget](const TestaAnteprima& testa) {
        const auto* tipo = testa.header("content-type");
        auto t = regole::ascii_lower(tipo ? regole::trim_white_space(*tipo) : std::string_view{});
        if (!is_success(testa.status) || !regole::is_preview_image_type(t)) return false;
        // Refuses by the declared length before any body is read. A length equal to the budget
        // passes, and an undeclared one is left to the count below.
        return !(testa.lunghezza && *testa.lunghezza > budget);
      },
      [&](ByteView pezzo) {
        // Counted before the check, so the piece that goes over is charged too: with a budget of
        // 100, 80 bytes held and a piece of 30, `ricevuti` becomes 110 and the picture is dropped.
        out.ricevuti += pezzo.size();
        if (corpo.size() + pezzo.size() > budget) {
          oltre = true;
          return false;
        }
        if (corpo.empty()) corpo.reserve(65536);
        corpo.insert(corpo.end(), pezzo.begin(), pezzo.end());
        return true;
      }};
  auto risposta = co_await fetcher.get(std::move(*url), std::string(kAcceptFoto), limite, std::move(lettore));
  if (!risposta || risposta->fine != FineDelCorpo::Completo || oltre) co_return out;
  out.corpo = std::move(corpo);
  co_return out;
}

// The deadline and the byte budget are shared by all attempts, conversions included.
asio::awaitable<std::optional<Bytes>> fetch_preview_image(const PreviewFetcher& fetcher, esecuzione::Orologio& orologio,
                                                          std::string base, std::vector<std::string> candidates,
                                                          ConvertitoreFoto converti) {
  const auto scadenza = orologio.adesso() + kLimiteDelleFoto;
  auto lista = regole::image_candidates(base, candidates);
  std::uint64_t scaricati = 0;
  auto prossimo = lista.begin();
  for (int tentativi = kTentativiDelleFoto; tentativi > 0; --tentativi) {
    // Candidates that may not be fetched are skipped here without using up an attempt.
    prossimo = std::find_if(prossimo, lista.end(), [&](const std::string& c) { return fetchable(c, fetcher).has_value(); });
    // `scaricati` can pass the budget, so this test also keeps the unsigned subtraction below from
    // wrapping around.
    if (prossimo == lista.end() || scaricati >= kBudgetDelleFoto) co_return std::nullopt;
    // Each attempt ends by its own limit or the stage's, whichever comes first.
    const auto resto = scadenza - orologio.adesso();
    if (resto <= esecuzione::Durata::zero()) co_return std::nullopt;
    auto foto = co_await fetch_one_image(fetcher, *prossimo++, kBudgetDelleFoto - scaricati,
                                         std::min<esecuzione::Durata>(kLimiteDiUnaFoto, resto));
    scaricati += foto.ricevuti;
    if (foto.corpo.empty()) continue;
    auto jpeg = co_await converti(std::move(foto.corpo));
    // The conversion takes time as well; a JPEG that is ready only at or after the deadline is
    // discarded.
    if (orologio.adesso() >= scadenza) co_return std::nullopt;
    if (jpeg) co_return jpeg;
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<FetchedLinkPreview>> build_link_preview(const PreviewFetcher& fetcher,
                                                                      esecuzione::Orologio& orologio,
                                                                      std::string address,
                                                                      std::filesystem::path image_path,
                                                                      ConvertitoreFoto converti) {
  auto page = co_await fetch_preview_page(fetcher, address);
  if (!page) co_return std::nullopt;
  // Picture addresses are resolved against the address the page finally came from, whereas the
  // card's domain is taken from the address originally given.
  auto base = page->final_url.empty() ? address : page->final_url;
  FetchedLinkPreview out{std::move(page->head.title), std::move(page->head.description), regole::preview_domain(address),
                         false};
  if (auto jpeg = co_await fetch_preview_image(fetcher, orologio, std::move(base), std::move(page->head.image_candidates),
                                               std::move(converti))) {
    // A picture that cannot be written only leaves the card without it.
    std::ofstream file(image_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    file.close();
    // Read after close(), because buffered bytes may fail to reach the disk only then.
    out.con_immagine = file.good();
  }
  co_return out;
}

}  // namespace qv::trasporto
