// Group messages as the group layer opens them (open_group_message), over the group of
// gruppi_fixture.hpp. The first byte chooses what the rest is: a message as it arrives at anna,
// or the plaintext of an application message that one member encrypts here with its own keys,
// so that mutated bodies reach the layer's reading of them behind the encryption and the
// signature. A body opens only from its sender, with the tree's archives as its recipients and
// its view-once or timed attachment folded into the attachment.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gruppi_fixture.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace gm = qv::client::gruppi::mls;
using Fixture = fuzz::GruppiFixture;

// The first byte: the input's kind in its low bit, then who sends.
constexpr std::uint8_t kBodyInput = 1;

void open_at(std::size_t receiver, ByteView message) {
  const auto& f = fuzz::gruppi_fixture();
  auto view = f.views[receiver];
  auto participant = f.members[receiver].participant();
  (void)gm::open_group_message(view, *participant, message);
}

void send(std::size_t sender, ByteView plaintext) {
  const auto& f = fuzz::gruppi_fixture();
  auto from = f.views[sender];
  SeededRandom random(43);
  auto message = from.group.encrypt_application(plaintext, {}, random);
  if (!message) return;
  const auto receiver = (sender + 1) % Fixture::kMembers;
  auto view = f.views[receiver];
  auto participant = f.members[receiver].participant();
  auto opened = gm::open_group_message(view, *participant, mls::tls::encode(*message).value());
  if (!opened) return;
  if (!*opened) fuzz::broken("an application message opened to nothing");
  const auto& body = (*opened)->body;
  if ((*opened)->sender != f.members[sender].identity) fuzz::broken("a body opened from someone other than its sender");
  if (body.archive_recipients.empty() || std::ranges::any_of(body.archive_recipients, [](const auto& a) {
        return a != fuzz::gruppi_fixture().members[Fixture::kCarla].identity.label;
      })) {
    fuzz::broken("a body opened with other recipients than the tree's archives");
  }
  if (body.a_vista || body.a_tempo) fuzz::broken("a protected attachment left unfolded");
  const auto sent = gm::parse_group_body(plaintext).value();
  if (sent.a_vista && (!body.attachment || !body.attachment->protetto || !body.attachment->visioni ||
                       *body.attachment->visioni < 1 || *body.attachment->visioni > 3)) {
    fuzz::broken("a view-once attachment opened without its protection or its views in range");
  }
}

gm::GroupBody body_to_all(std::string text) {
  gm::GroupBody out;
  out.text = std::move(text);
  out.archive_recipients = {"carla"};
  out.uid = "u-1";
  return out;
}

protocol::AttachmentRef attachment() {
  protocol::AttachmentRef out;
  out.id = "a1";
  out.key = std::string(64, 'a');
  out.size = 5;
  out.mime = "image/png";
  out.filename = "foto.png";
  return out;
}

Bytes body_seed(std::size_t sender, const gm::GroupBody& body) {
  return fuzz::seed_with(static_cast<std::uint8_t>(kBodyInput | sender << 1), gm::serialize_group_body(body));
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = gruppi_fixture();
  auto bruno = f.views[Fixture::kBruno];
  SeededRandom random(47);
  const auto sent = bruno.group.encrypt_application(gm::serialize_group_body(body_to_all("ciao")), {}, random).value();

  auto view_once = body_to_all("");
  view_once.a_vista = attachment();
  view_once.a_vista->protetto = true;
  view_once.a_vista->visioni = 9;
  auto timed = body_to_all("");
  timed.a_tempo = gm::ATempoNelGruppo{attachment(), "entro domani"};
  timed.a_tempo->allegato.scade_alle_ms = 1'800'000'000'000;
  auto controlled = body_to_all("");
  controlled.controllo = gm::ControlloGruppo{gm::ControlloGruppo::Voto{"u-0", Bytes{0, 2}}};
  auto reply = body_to_all("sì");
  reply.reply_to = "u-0";
  reply.attachment = attachment();
  auto no_archive = body_to_all("ciao");
  no_archive.archive_recipients.clear();
  return {
      seed_with(0, mls::tls::encode(sent).value()),
      body_seed(Fixture::kBruno, body_to_all("ciao a tutti")),
      body_seed(Fixture::kCarla, view_once),
      body_seed(Fixture::kAnna, timed),
      body_seed(Fixture::kBruno, controlled),
      body_seed(Fixture::kCarla, reply),
      body_seed(Fixture::kAnna, no_archive),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] & kBodyInput) {
    send(static_cast<std::size_t>((data[0] >> 1 & 3) % Fixture::kMembers), rest);
  } else {
    open_at(Fixture::kAnna, rest);
  }
  return 0;
}
