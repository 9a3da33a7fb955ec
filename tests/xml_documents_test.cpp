// XML documents in every supported encoding, converted in the XML mode, compared
// with the UTF-8 that iconv gives for them: documents made here with the small
// fixture tables, and the real W3C conformance documents with the real tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace fs = std::filesystem;

namespace {

// The shell returns a nonzero status when the command is missing, so one call covers both an
// absent and a failing iconv.
bool iconvAvailable() { return std::system("iconv --version >/dev/null 2>&1") == 0; }

// The bytes converted by iconv, or nothing when iconv refuses them. The work files
// go in the test's own temporary folder.
std::optional<std::string> iconvBytes(const ProgramDir& dir, const std::string& bytes,
                                      const std::string& from, const std::string& to) {
  // The two file names are the same for every call, so each call overwrites the last. That works
  // because the result is read into memory before returning.
  const fs::path in = dir.path() / "iconv-in";
  const fs::path out = dir.path() / "iconv-out";
  dir.writeFile("iconv-in", bytes);
  // The quotes keep a folder name with blanks in one piece. The encoding names go in unquoted, so
  // they must be plain words, as they are in the tables below.
  const std::string command = "iconv -f " + from + " -t " + to + " '" + in.string() + "' > '" +
                              out.string() + "' 2>/dev/null";
  // The redirection creates the output file even when iconv fails, possibly with part of the text
  // in it. The exit status decides, not the file's presence.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return readFileBytes(out);
}

// One row describes how a document is made and how iconv reads it back. The two names differ where
// a mark is added: the text is encoded as UTF-16LE, but read as UTF-16 so that iconv uses up the
// mark.
struct MadeDocument {
  const char* label;
  const char* declared;          // the value in the declaration
  const char* charset;           // iconv's name for the document's encoding
  const char* mark;              // a byte-order mark before the document, in hex
  const char* oracle;            // iconv's name for reading the document back
  bool halfWidth;                // the text has a half-width katakana (not in ISO-2022-JP)
  bool oracleKeepsMark = false;  // iconv reads the mark as text; the leading one is dropped
};

TEST(XmlDocuments, MadeDocumentsConvertAsIconvReadsThem) {
  if (!iconvAvailable()) GTEST_SKIP() << "iconv is not installed";
  ProgramDir dir;
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  // Without a mark the name for reading back must state the byte order, since nothing in the bytes
  // tells iconv which one to use.
  const MadeDocument documents[] = {
      {"Shift_JIS", "Shift_JIS", "SHIFT_JIS", "", "SHIFT_JIS", true},
      {"EUC-JP", "EUC-JP", "EUC-JP", "", "EUC-JP", true},
      {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP", "", "ISO-2022-JP", false},
      {"UTF-8", "UTF-8", "UTF-8", "", "UTF-8", true},
      {"UTF-8 with a mark", "UTF-8", "UTF-8", "EF BB BF", "UTF-8", true, true},
      {"UTF-16LE with a mark", "UTF-16", "UTF-16LE", "FF FE", "UTF-16", true},
      {"UTF-16BE with a mark", "UTF-16", "UTF-16BE", "FE FF", "UTF-16", true},
      {"UTF-16LE without a mark", "UTF-16", "UTF-16LE", "", "UTF-16LE", true},
      {"UTF-16BE without a mark", "UTF-16", "UTF-16BE", "", "UTF-16BE", true},
  };
  for (const MadeDocument& d : documents) {
    SCOPED_TRACE(d.label);
    // The text is written in UTF-8 first and encoded as a whole, so the declaration ends up in the
    // document's encoding too. The half-width character is left out where iconv could not encode
    // it and would refuse the document.
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + d.declared +
                             "\"?>\r\n<doc lang='ja'>\xE3\x81\x82\xE4\xBA\x9C\xE3\x80\x80" +
                             (d.halfWidth ? "\xEF\xBD\xB1" : "") + "</doc>\r\n";
    const std::optional<std::string> encoded = iconvBytes(dir, text, "UTF-8", d.charset);
    ASSERT_TRUE(encoded) << "iconv cannot make the document";
    const std::string document = hexBytes(d.mark) + *encoded;
    // For UTF-8 with a mark, iconv would keep the mark as text while the program drops it, so
    // iconv is given the bytes without it.
    const std::optional<std::string> expected =
        iconvBytes(dir, d.oracleKeepsMark ? *encoded : document, d.oracle, "UTF-8");
    ASSERT_TRUE(expected) << "iconv cannot read the document";
    // The empty error text matters for the unmarked UTF-16 rows: they must be recognised from
    // their bytes without the UTF-8 warning.
    expectCase(dir, {d.label, {"XML", "UTF-8"}, document, *expected, "", 0});
  }
}

struct RealDocument {
  const char* file;
  const char* oracle;       // iconv's name for the document's encoding
  const char* definitions;  // the definition files it needs, blank-separated
  bool declared;            // false: no declared encoding, so the UTF-8 warning
};

TEST(XmlDocuments, ConformanceDocumentsConvertAsIconvReadsThem) {
  const fs::path folder = fs::path(YOMEL_TESTDATA_DIR) / "xmlconf-japanese";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no test data folder " << folder;
  if (!iconvAvailable()) GTEST_SKIP() << "iconv is not installed";
  ProgramDir dir;
  // Which definitions arrive depends on what the repository holds, so each document's needs are
  // checked in the loop before it is run.
  dir.copyRepositoryDefinitions();
  const RealDocument documents[] = {
      {"japanese.xml", "UTF-8", "", true},
      {"pr-xml-utf-8.xml", "UTF-8", "", false},
      {"weekly-utf-8.xml", "UTF-8", "", false},
      {"weekly-utf-8.dtd", "UTF-8", "", false},
      {"pr-xml-utf-16.xml", "UTF-16", "", true},
      {"pr-xml-little-endian.xml", "UTF-16", "", true},
      {"weekly-utf-16.xml", "UTF-16", "", true},
      {"weekly-little-endian.xml", "UTF-16", "", true},
      {"weekly-utf-16.dtd", "UTF-16", "", true},
      {"pr-xml-shift_jis.xml", "CP932", "x-sjis-cp932", true},
      {"weekly-shift_jis.xml", "CP932", "x-sjis-cp932", true},
      {"weekly-shift_jis.dtd", "CP932", "x-sjis-cp932", true},
      {"pr-xml-euc-jp.xml", "EUC-JP-MS", "x-eucjp-open-19970715-ms", true},
      {"weekly-euc-jp.xml", "EUC-JP-MS", "x-eucjp-open-19970715-ms", true},
      {"weekly-euc-jp.dtd", "EUC-JP-MS", "x-eucjp-open-19970715-ms", true},
      {"pr-xml-iso-2022-jp.xml", "ISO-2022-JP", "x-iso2022jp-cp932 x-sjis-cp932", true},
      {"weekly-iso-2022-jp.xml", "ISO-2022-JP", "x-iso2022jp-cp932 x-sjis-cp932", true},
      {"weekly-iso-2022-jp.dtd", "ISO-2022-JP", "x-iso2022jp-cp932 x-sjis-cp932", true},
  };
  int compared = 0;
  std::vector<std::string> skipped;
  for (const RealDocument& d : documents) {
    SCOPED_TRACE(d.file);
    const fs::path path = folder / d.file;
    if (!fs::exists(path)) {
      skipped.push_back(std::string(d.file) + " (not in the test data)");
      continue;
    }
    std::string missing;
    // Splits the list at blanks and collects the names without a file. For "x-iso2022jp-cp932
    // x-sjis-cp932" the first name ends at 17 and the next starts at 18; then find gives npos,
    // which min turns into the size 30, and the loop stops. An empty list never enters the body.
    for (std::size_t start = 0; *d.definitions != '\0';) {
      const std::string list = d.definitions;
      const std::size_t end = std::min(list.find(' ', start), list.size());
      const std::string name = list.substr(start, end - start);
      if (!fs::exists(dir.path() / (name + ".txt"))) missing += " " + name;
      if (end == list.size()) break;
      start = end + 1;
    }
    if (!missing.empty()) {
      skipped.push_back(std::string(d.file) + " (no definition file" + missing + ")");
      continue;
    }
    const std::string document = readFileBytes(path);
    const std::optional<std::string> expected = iconvBytes(dir, document, d.oracle, "UTF-8");
    ASSERT_TRUE(expected) << "iconv cannot read " << d.file;
    // The document is passed by its path here, not as input bytes as in the test above.
    const RunResult r = dir.run({"XML", "UTF-8", path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, d.declared ? "" : "Warning: assumed input encoding is UTF-8\n");
    // Only the sizes are printed on a mismatch, because the documents are too long to be useful in
    // a failure message.
    EXPECT_TRUE(r.out == *expected) << d.file << ": the output differs from iconv's ("
                                    << r.out.size() << " bytes, iconv " << expected->size() << ")";
    // Counts documents that were run, including any whose output differed.
    ++compared;
  }
  // Printed before the skips below, since GTEST_SKIP leaves the function at once.
  for (const std::string& s : skipped) std::cout << "[ SKIPPED  ] " << s << "\n";
  // A run that compared nothing is reported as skipped, so it cannot pass for a success. A partly
  // skipped run is marked too, but a failed expectation above still makes the test fail.
  if (compared == 0) GTEST_SKIP() << "no document could be compared";
  if (!skipped.empty())
    GTEST_SKIP() << compared << " documents compared; " << skipped.size()
                 << " skipped for want of definition files";
}

}  // namespace
