/*
 * Checks the toast XML as whole strings: how text is escaped and cut, and the documents built for
 * messages and calls. The texts pass through the same escaping in both kinds of document, and
 * attributes such as launch are compared along with them.
 */
#include <gtest/gtest.h>

#include "sistema/toast_xml.hpp"

namespace qv::desktop {
namespace {

TEST(XmlEscapeCut, EscapesTheFiveAndCountsCharactersOfTheInput) {
  EXPECT_EQ(xml_escape_cut("a&b<c>d\"e'f", 100), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // The limit counts characters before escaping: two of the four ampersands are kept and become
  // ten characters of output, with no entity cut in the middle.
  EXPECT_EQ(xml_escape_cut("&&&&", 2), "&amp;&amp;");
  EXPECT_EQ(xml_escape_cut("\u00e8\u00e8\u00e8", 2), "\u00e8\u00e8");
  EXPECT_EQ(xml_escape_cut("ab", 0), "");
  // A character is a whole code point: this one takes four bytes in UTF-8 and still counts as one.
  EXPECT_EQ(cut_text("\U0001F600x", 1), "\U0001F600");
}

TEST(ToastXml, MessageAndCallDocuments) {
  EXPECT_EQ(message_toast_xml({"<Ada & \"B\">", "ciao", "a:ada.01", true}),
            "<toast launch=\"a:ada.01\"><visual><binding template=\"ToastGeneric\"><text>&lt;Ada &amp; &quot;B&quot;&gt;"
            "</text><text>ciao</text></binding></visual></toast>");
  EXPECT_EQ(message_toast_xml({"Morvane", "Nuovo messaggio", std::nullopt, false}),
            "<toast launch=\"\"><visual><binding template=\"ToastGeneric\"><text>Morvane</text><text>Nuovo messaggio"
            "</text></binding></visual><audio silent=\"true\"/></toast>");
  // The title is cut from 70 to 64 characters and the body from 210 to 200.
  auto lungo = message_toast_xml({std::string(70, 't'), std::string(210, 'b'), std::nullopt, true});
  EXPECT_NE(lungo.find("<text>" + std::string(64, 't') + "</text>"), std::string::npos);
  EXPECT_NE(lungo.find("<text>" + std::string(200, 'b') + "</text>"), std::string::npos);

  EXPECT_EQ(call_toast_xml("Ada", true),
            "<toast scenario=\"incomingCall\" launch=\"aperto\"><visual><binding template=\"ToastGeneric\"><text>Ada"
            "</text><text>Videochiamata in arrivo</text></binding></visual><actions><action content=\"Rispondi\" "
            "arguments=\"rispondi\" activationType=\"foreground\"/><action content=\"Rifiuta\" arguments=\"rifiuta\" "
            "activationType=\"foreground\"/></actions><audio src=\"ms-winsoundevent:Notification.Looping.Call\" "
            "loop=\"true\"/></toast>");
  EXPECT_NE(call_toast_xml("B&B", false).find("<text>B&amp;B</text><text>Chiamata in arrivo</text>"), std::string::npos);
}

}  // namespace
}  // namespace qv::desktop
