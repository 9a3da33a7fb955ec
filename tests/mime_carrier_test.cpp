// The MIME mode's reading of mail from Japanese mobile phones: the From address
// decides whose pictogram table reads a Shift_JIS text part (or au's ISO-2022-JP one).
#include "mail/mime_carrier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_case.h"

namespace {

TEST(MimeCarrier, TheFromAddressNamesTheCarrier) {
  const struct {
    const char* from;
    Carrier carrier;
  } cases[] = {
      {"From: taro@docomo.ne.jp\n", Carrier::Docomo},
      {"From: Taro <taro@DoCoMo.NE.JP>\n", Carrier::Docomo},
      {"From: taro@x.docomo.ne.jp\n", Carrier::Docomo},
      {"From: taro@docomo.ne.jp.\n", Carrier::Docomo},
      {"From: taro@ezweb.ne.jp\n", Carrier::Kddi},
      {"From: taro@biz.ezweb.ne.jp\n", Carrier::Kddi},
      {"From: taro@au.com\n", Carrier::Kddi},
      {"From: taro@softbank.ne.jp\n", Carrier::Softbank},
      {"From: taro@i.softbank.jp\n", Carrier::Softbank},
      {"From: taro@disney.ne.jp\n", Carrier::Softbank},
      {"From: taro@t.vodafone.ne.jp\n", Carrier::Softbank},
      {"From: taro@jp-k.ne.jp\n", Carrier::Softbank},
      {"From: \"Taro\"\n <taro@docomo.ne.jp> (phone)\n", Carrier::Docomo},
      // Only the domain itself or a subdomain of it.
      {"From: taro@docomo.ne.jp.evil.com\n", Carrier::None},
      {"From: taro@evildocomo.ne.jp\n", Carrier::None},
      {"From: taro@softbank.jp\n", Carrier::None},
      {"From: taro@example.com\n", Carrier::None},
      // An address in a display name, a comment or after the first address is not it.
      {"From: \"taro@docomo.ne.jp\" <taro@example.com>\n", Carrier::None},
      {"From: taro@example.com (was taro@docomo.ne.jp)\n", Carrier::None},
      {"From: taro@example.com, hanako@docomo.ne.jp\n", Carrier::None},
      {"From: docomo.ne.jp\n", Carrier::None},
  };
  for (const auto& c : cases) EXPECT_EQ(carrierOfFrom(c.from), c.carrier) << c.from;
}

class MimeCarrierMail : public ::testing::Test {
 protected:
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  ProgramDir dir;
};

// The sun, one pictogram that all three carriers have, read as U+2600.
TEST_F(MimeCarrierMail, APhonesPictogramsReadAsEmoji) {
  const std::vector<std::string> args = {"MIME", "UTF-8"};
  const std::string converted =
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  const auto mail = [](const std::string& from, const std::string& charset,
                       const std::string& body) {
    return "From: " + from + "\nContent-Type: text/plain; charset=" + charset + "\n\n" + body;
  };
  const auto out = [&](const std::string& from, const std::string& text) {
    return "From: " + from + "\n" + converted + text;
  };
  const std::string sun = "\xe2\x98\x80";
  const std::string docomoSun = "\xf8\x9f sun\n";
  const std::string auSun = "\x1b$Bu\x41\x1b(B sun\n";
  expectCases(
      dir,
      {
          {"DoCoMo, Shift_JIS", args, mail("a@docomo.ne.jp", "Shift_JIS", docomoSun),
           out("a@docomo.ne.jp", sun + " sun\n"), "", 0},
          {"DoCoMo, another name of Shift_JIS", args, mail("a@docomo.ne.jp", "x-sjis", docomoSun),
           out("a@docomo.ne.jp", sun + " sun\n"), "", 0},
          {"au, Shift_JIS", args, mail("a@ezweb.ne.jp", "Shift_JIS", "\xf6\x60 sun\n"),
           out("a@ezweb.ne.jp", sun + " sun\n"), "", 0},
          {"au, ISO-2022-JP (JIS 0x7541)", args, mail("a@ezweb.ne.jp", "ISO-2022-JP", auSun),
           out("a@ezweb.ne.jp", sun + " sun\n"), "", 0},
          {"SoftBank, Shift_JIS", args, mail("a@softbank.ne.jp", "Shift_JIS", "\xf9\x8b sun\n"),
           out("a@softbank.ne.jp", sun + " sun\n"), "", 0},
          // Elsewhere the codes read as CP932 reads them: the user-defined area.
          {"not a carrier's domain", args, mail("a@docomo.ne.jp.evil.com", "Shift_JIS", docomoSun),
           out("a@docomo.ne.jp.evil.com", "\xee\x98\xbe sun\n"), "", 0},
          {"no From", args, "Content-Type: text/plain; charset=Shift_JIS\n\n" + docomoSun,
           converted + "\xee\x98\xbe sun\n", "", 0},
          {"DoCoMo's ISO-2022-JP is not au's", args, mail("a@docomo.ne.jp", "ISO-2022-JP", auSun),
           out("a@docomo.ne.jp", "\xee\x80\xa0 sun\n"), "", 0},
          {"EUC-JP from a phone", args, mail("a@docomo.ne.jp", "EUC-JP", "\xa4\xa2\n"),
           out("a@docomo.ne.jp", "\xe3\x81\x82\n"), "", 0},
          // The parts of a multipart are the message's; the next message is another's.
          {"a part of a phone's multipart, then a message from elsewhere", args,
           "From x\nFrom: a@docomo.ne.jp\nContent-Type: multipart/mixed; boundary=B\n\n"
           "--B\nContent-Type: text/plain; charset=Shift_JIS\n\n" +
               docomoSun +
               "--B--\n\nFrom y\nFrom: b@example.com\n"
               "Content-Type: text/plain; charset=Shift_JIS\n\n" +
               docomoSun,
           "From x\nFrom: a@docomo.ne.jp\nContent-Type: multipart/mixed; boundary=B\n\n--B\n" +
               converted + sun + " sun\n--B--\n\nFrom y\nFrom: b@example.com\n" + converted +
               "\xee\x98\xbe sun\n",
           "", 0},
      });
}

// A carrier's table that is not beside the program leaves the part to CP932.
TEST_F(MimeCarrierMail, WithoutTheCarriersFileThePartReadsAsCp932) {
  dir.remove("x-sjis-docomo.txt");
  expectCase(dir,
             {"no x-sjis-docomo",
              {"MIME", "UTF-8"},
              "From: a@docomo.ne.jp\nContent-Type: text/plain; charset=Shift_JIS\n\n\xf8\x9f\n",
              "From: a@docomo.ne.jp\nContent-Type: text/plain; charset=UTF-8\n"
              "Content-Transfer-Encoding: 8bit\n\n\xee\x98\xbe\n",
              "",
              0});
}

}  // namespace
