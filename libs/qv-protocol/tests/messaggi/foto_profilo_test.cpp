/*
 * Checks three things about profile photos with small hand-built inputs: the JPEG bytes
 * themselves, the reference that points to a stored photo, and the way a photo travels between two
 * profiles. Jpeg writes a minimal picture that passes, and jpeg_with changes one aspect of it, so
 * a refusal can be traced to that change. The photo helper does the same for an AttachmentRef, and
 * the merge and peer tests reuse it to fill their profiles.
 */
#include <gtest/gtest.h>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"

namespace qv::protocol {
namespace {

// The length field counts its own two bytes as well as the body, but not the marker: the four
// bytes of "JFIF" give a length of 6. A body above 65533 bytes would not fit the 16 bits.
ByteWriter& segment(ByteWriter& w, std::uint8_t marker, const Bytes& body) {
  return w.u8(0xFF).u8(marker).u16_be(static_cast<std::uint16_t>(body.size() + 2)).bytes(body);
}

// Height is written before width, as the frame header has it, so the arguments go out in the
// opposite order to the parameters. The rest describes one component of 8 bits.
Bytes frame(std::uint16_t width, std::uint16_t height) {
  ByteWriter w;
  w.u8(8).u16_be(height).u16_be(width).u8(1).u8(1).u8(0x11).u8(0);
  return w.finish();
}

// GCC 12 at -O2 reports the constant that fills scan_data as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct Jpeg {
  std::uint16_t width = 640;
  std::uint16_t height = 480;
  std::optional<std::uint8_t> extra_segment;
  // Inside scan data 0xFF 0x00 stands for a plain 0xFF byte, so an accepted picture already shows
  // that this pair is not taken for a marker.
  Bytes scan_data = {0x12, 0x34, 0xFF, 0x00, 0x56};
  // Wished size of the whole file, end marker included. A value the picture already reaches, such
  // as 0, adds nothing.
  std::size_t pad_to = 0;

  Bytes build() const {
    ByteWriter w;
    w.u8(0xFF).u8(0xD8);
    segment(w, 0xE0, to_bytes("JFIF"));
    if (extra_segment) segment(w, *extra_segment, to_bytes("Exif"));
    segment(w, 0xDB, Bytes(65, 1));
    segment(w, 0xC0, frame(width, height));
    segment(w, 0xC4, Bytes(20, 0));
    segment(w, 0xDA, Bytes{1, 1, 0, 0, 0x3F, 0});
    w.bytes(scan_data);
    // The 2 keeps room for the end marker below, so the file ends at exactly pad_to bytes. The
    // filler is not 0xFF, which could start a marker.
    if (pad_to > w.size() + 2) w.bytes(Bytes(pad_to - w.size() - 2, 0x55));
    w.u8(0xFF).u8(0xD9);
    return w.finish();
  }
};
#pragma GCC diagnostic pop

Bytes jpeg_with(auto change) {
  Jpeg j;
  change(j);
  return j.build();
}

TEST(ProfilePhoto, AcceptsABaselinePicture) {
  EXPECT_EQ(check_profile_photo(jpeg_with([](Jpeg&) {})), (PhotoSize{640, 480}));
  EXPECT_EQ(check_profile_photo(jpeg_with([](Jpeg& j) { j.width = 1; j.height = 640; })), (PhotoSize{1, 640}));
  auto exact = jpeg_with([](Jpeg& j) { j.pad_to = kMaxPhotoBytes; });
  ASSERT_EQ(exact.size(), kMaxPhotoBytes);
  EXPECT_TRUE(check_profile_photo(exact));
}

TEST(ProfilePhoto, RejectsInOrder) {
  auto fail = [](const Bytes& jpeg) { return check_profile_photo(jpeg).error(); };
  auto too_large = jpeg_with([](Jpeg& j) { j.pad_to = kMaxPhotoBytes + 1; });
  too_large[0] = 0;  // size is looked at before anything else
  EXPECT_EQ(fail(too_large), PhotoRejection::TooLarge);
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.extra_segment = 0xE1; })), PhotoRejection::Metadata);
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.extra_segment = 0xFE; })), PhotoRejection::Metadata);
  // One past the accepted side of 640; zero on the next line is the refusal at the low end.
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.width = 641; })), PhotoRejection::Dimensions);
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.height = 0; })), PhotoRejection::Dimensions);
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.extra_segment = 0xC2; })), PhotoRejection::NotJpeg);  // a second frame header
  EXPECT_EQ(fail(Bytes{0xFF, 0xD8, 0xFF, 0xD9}), PhotoRejection::NotJpeg);
  EXPECT_EQ(fail(Bytes{0xFF, 0xD8, 0xD9}), PhotoRejection::NotJpeg);
  // An APP segment hidden inside the scan data, and an end marker before the real end.
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.scan_data = {0x12, 0xFF, 0xE1, 0x00}; })), PhotoRejection::Metadata);
  EXPECT_EQ(fail(jpeg_with([](Jpeg& j) { j.scan_data = {0x12, 0xFF, 0xD9, 0x00}; })), PhotoRejection::Metadata);

  // Thirty bytes end inside the 0xDB segment, which starts at offset 10 and declares 67 bytes. The
  // end marker is put back so that the broken segment length is what remains to be found.
  auto cut = jpeg_with([](Jpeg&) {});
  cut.resize(30);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  EXPECT_EQ(fail(cut), PhotoRejection::NotJpeg);

  // The last two bytes are an end marker only by look: they are the body of a segment, and no scan
  // was ever started.
  ByteWriter no_scan;
  no_scan.u8(0xFF).u8(0xD8);
  segment(no_scan, 0xC0, frame(10, 10));
  segment(no_scan, 0xE0, Bytes{0xFF, 0xD9});  // the segment reaches exactly the end
  EXPECT_EQ(fail(no_scan.finish()), PhotoRejection::NotJpeg);
}

AttachmentRef photo(auto change) {
  AttachmentRef ref;
  ref.id = "abc-DEF_123";
  ref.key = std::string(64, 'a');
  ref.size = 1000;
  ref.mime = "image/jpeg";
  change(ref);
  return ref;
}
AttachmentRef photo() {
  return photo([](AttachmentRef&) {});
}

TEST(PhotoRef, Checks) {
  EXPECT_TRUE(check_photo_ref(photo()));
  EXPECT_TRUE(check_photo_ref(photo([](auto& r) { r.size = kMaxPhotoBytes; })));
  EXPECT_TRUE(check_photo_ref(photo([](auto& r) { r.id = std::string(128, 'a'); })));
  EXPECT_TRUE(check_photo_ref(photo([](auto& r) { r.protetto = true; })));
  // Each entry differs from the accepted reference in one member, mostly by a single step past a
  // limit accepted above, such as 129 characters against 128.
  const std::vector<AttachmentRef> refused = {
      photo([](auto& r) { r.size = 0; }),
      photo([](auto& r) { r.size = kMaxPhotoBytes + 1; }),
      photo([](auto& r) { r.mime = "IMAGE/JPEG"; }),
      photo([](auto& r) { r.id = "a.b"; }),
      photo([](auto& r) { r.id = ""; }),
      photo([](auto& r) { r.id = std::string(129, 'a'); }),
      photo([](auto& r) { r.key = std::string(63, 'a'); }),
      photo([](auto& r) { r.voice = VoceGrezza{1, {}}; }),
      photo([](auto& r) { r.visioni = 1; }),
      photo([](auto& r) { r.pezzo = 1; }),
      photo([](auto& r) { r.scade_alle_ms = 1; }),
  };
  for (const auto& ref : refused) EXPECT_FALSE(check_photo_ref(ref)) << ref.id << " " << ref.size;
}

TEST(MergeProfilePhoto, OnlyNewerPhotosEnter) {
  // Both photo versions are 5, so nothing is merged although the incoming profile has a photo and
  // the stored one has none.
  Profilo stored{9, "Anna", std::nullopt, 5, "contatti", std::nullopt, false};
  Profilo incoming{1, std::nullopt, photo(), 5, "tutti", std::nullopt, false};
  EXPECT_EQ(merge_profile_photo(stored, incoming), std::nullopt);

  // Version 6 beats 5. Only the photo members come over: the stored versione 9 and the name stay,
  // and the visibility "tutti" is lowered to "nessuno".
  incoming.foto_versione = 6;
  auto merged = merge_profile_photo(stored, incoming).value();
  EXPECT_EQ(merged.foto, photo());
  EXPECT_EQ(merged.foto_versione, 6u);
  EXPECT_EQ(merged.foto_visibile_a, "nessuno");
  EXPECT_EQ(merged.versione, 9u);
  EXPECT_EQ(merged.nome_mostrato, "Anna");

  incoming.foto_visibile_a = "contatti";
  EXPECT_EQ(merge_profile_photo(stored, incoming)->foto_visibile_a, "contatti");
  incoming.foto_visibile_a = std::nullopt;
  EXPECT_EQ(merge_profile_photo(stored, incoming)->foto_visibile_a, "nessuno");

  // A photo whose reference is refused still moves the version to 6, but leaves the merged profile
  // with neither photo nor visibility.
  incoming.foto = photo([](auto& r) { r.mime = "image/png"; });
  merged = merge_profile_photo(stored, incoming).value();
  EXPECT_EQ(merged.foto, std::nullopt);
  EXPECT_EQ(merged.foto_visibile_a, std::nullopt);
  EXPECT_EQ(merged.foto_versione, 6u);
}

TEST(ProfileForPeer, FollowsTheDecision) {
  Profilo own{3, "Anna", photo(), 7, "contatti", std::vector<std::string>{"mac"}, false};
  EXPECT_EQ(profile_for_peer(own, DecisioneFoto::Tutto), own);

  // Holds for each decision other than Tutto: the visibility setting is never in the copy, even
  // when the photo is.
  auto expect_rest = [&](const Profilo& copy) {
    EXPECT_EQ(copy.versione, own.versione);
    EXPECT_EQ(copy.nome_mostrato, own.nome_mostrato);
    EXPECT_EQ(copy.tipi_dispositivi, own.tipi_dispositivi);
    EXPECT_EQ(copy.foto_visibile_a, std::nullopt);
  };
  auto contacts = profile_for_peer(own, DecisioneFoto::SoloContatti);
  expect_rest(contacts);
  EXPECT_EQ(contacts.foto, own.foto);
  EXPECT_EQ(contacts.foto_versione, 7u);

  // The match with "contatti" is exact: an unset value, another letter case and even the wider
  // "tutti" all withhold the photo.
  for (std::optional<std::string> other : {std::optional<std::string>{}, std::optional<std::string>{"Contatti"},
                                           std::optional<std::string>{"tutti"}}) {
    auto p = own;
    p.foto_visibile_a = other;
    EXPECT_EQ(profile_for_peer(p, DecisioneFoto::SoloContatti).foto, std::nullopt);
  }

  auto without = profile_for_peer(own, DecisioneFoto::SenzaFoto);
  expect_rest(without);
  EXPECT_EQ(without.foto, std::nullopt);
  EXPECT_EQ(without.foto_versione, 7u);

  // Differs from SenzaFoto only in the version, 0 instead of 7. The last check shows that the zero
  // went into the copy and not into own.
  auto zeroed = profile_for_peer(own, DecisioneFoto::SenzaVersione);
  expect_rest(zeroed);
  EXPECT_EQ(zeroed.foto, std::nullopt);
  EXPECT_EQ(zeroed.foto_versione, 0u);
  EXPECT_EQ(own.foto_versione, 7u);
}

}  // namespace
}  // namespace qv::protocol
