// The size edges of attachments in history pages.

#include <gtest/gtest.h>

#include "lib/pagine.hpp"

namespace qv::desktop {
namespace {

TEST(Pagine, AttachmentsLoadBySelfUpToEightMebibytesWhereTrusted) {
  const AllegatoInPagina al_limite{8388608, false, false};
  const AllegatoInPagina oltre{8388609, false, false};
  EXPECT_TRUE(loads_by_itself(true, al_limite, true, false));
  EXPECT_FALSE(loads_by_itself(true, oltre, true, false));
  EXPECT_FALSE(loads_by_itself(false, al_limite, true, false));
  // A request, or a list that could not be read: only what we sent loads by itself.
  EXPECT_FALSE(loads_by_itself(true, al_limite, false, false));
  EXPECT_TRUE(loads_by_itself(true, al_limite, false, true));
}

TEST(Pagine, AttachmentsSaveWholeUpToSixtyFourMebibytesUnlessInPieces) {
  EXPECT_TRUE(saved_whole({67108864, false, false}));
  EXPECT_FALSE(saved_whole({67108865, false, false}));
  EXPECT_FALSE(saved_whole({10, false, true}));
}

}  // namespace
}  // namespace qv::desktop
