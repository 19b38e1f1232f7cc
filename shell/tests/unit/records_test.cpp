/*
 * Checks the readers and writers for data that reaches the shell from outside: glance snapshots,
 * the watched-folder setting, files in that folder, start links and command arguments. The readers
 * return either a value or an error text, and small helpers reduce that to a string in which empty
 * means success. Error texts are compared word for word, so rewording a message breaks these
 * tests. The file tests build a real directory tree with symbolic links, because the folder check
 * depends on where a path really leads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json_reader.h"
#include "records.h"

namespace ledgrove::shell {
namespace {

namespace fs = std::filesystem;

// Returns the error text, or an empty string when the snapshot was accepted.
std::string glanceError(std::string_view json) {
  auto r = readGlanceSnapshot(json);
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}

const char* kLine = R"({"requestId":"r1","label":"REQ-2026-0101","dueDate":"2026-12-16","light":"over"})";

// Unknown fields are skipped at each level, spaces around the document are allowed, and an empty
// dueDate passes. The second case holds the largest count that fits, 4294967295; one more is
// refused in the next test.
TEST(GlanceSnapshot, AcceptedShapes) {
  const std::string cases[] = {
      R"({"counts":{"ok":0,"warn":0,"over":0},"next":[]})",
      std::string(R"({"counts":{"ok":4294967295,"warn":1,"over":2},"next":[)") + kLine + "]}",
      R"(  {"counts":{"ok":1,"warn":0,"over":0,"extra":true},"next":[{"requestId":"a","label":"b","dueDate":"","light":"ok","x":[1]}],"more":{}} )",
  };
  for (const auto& json : cases) EXPECT_EQ(glanceError(json), "") << json;
  auto r = std::get<GlanceSnapshot>(readGlanceSnapshot(cases[1]));
  EXPECT_EQ(r.counts.ok, 4294967295u);
  ASSERT_EQ(r.next.size(), 1u);
  EXPECT_EQ(r.next[0].label, "REQ-2026-0101");
}

// Errors of shape carry a position, while errors of meaning, such as an empty label, an unknown
// light or a repeated requestId, are found on the parsed value and carry none. Lights are compared
// exactly, so "Over" is refused although "over" is valid.
TEST(GlanceSnapshot, RefusalsNameWhatIsWrongAndWhere) {
  // The column is that of the last character read. In the first case it is the closing brace,
  // character 11, since a missing field is known just when the object ends; for -1 it is the digit
  // at 18, and for the repeated "ok" the closing quote of the second key at 22.
  const struct {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"next":[]})", "missing field `counts` at line 1 column 11"},
      {R"({"counts":{"ok":-1,"warn":0,"over":0},"next":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {R"({"counts":{"ok":2.5,"warn":0,"over":0},"next":[]})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 19"},
      {R"({"counts":{"ok":4294967296,"warn":0,"over":0},"next":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"counts":{"ok":1,"ok":2,"warn":0,"over":0},"next":[]})", "duplicate field `ok` at line 1 column 22"},
      {"{\"counts\":{\"ok\":1,\"warn\":0,\"over\":0},\n\"next\":\"x\"}",
       "invalid type: string \"x\", expected a sequence at line 2 column 10"},
      {R"({"counts":{"ok":1,"warn":0,"over":0},"next":[{"requestId":"a","label":"b","light":"ok"}]})",
       "missing field `dueDate` at line 1 column 87"},
      {R"([])", "invalid type: sequence, expected struct GlanceSnapshot at line 1 column 2"},
      {R"({"counts":{"ok":0,"warn":0,"over":0},"next":[]} {})", ""},
      {R"({"counts":{"ok":0,"warn":0,"over":0},"next":[{"requestId":"","label":"b","dueDate":"","light":"ok"}]})",
       "glance line missing requestId/label"},
      {R"({"counts":{"ok":0,"warn":0,"over":0},"next":[{"requestId":"a","label":"b","dueDate":"","light":"neutral"}]})",
       "glance line has unknown light 'neutral'"},
      {R"({"counts":{"ok":0,"warn":0,"over":0},"next":[{"requestId":"a","label":"b","dueDate":"","light":"Over"}]})",
       "glance line has unknown light 'Over'"},
      {R"({"counts":{"ok":0,"warn":0,"over":0},"next":[{"requestId":"a","label":"b","dueDate":"","light":"ok"},{"requestId":"a","label":"c","dueDate":"","light":"warn"}]})",
       "glance has duplicate requestId 'a'"},
  };
  for (const auto& c : cases) {
    const std::string error = glanceError(c.json);
    // In this table an empty expectation doesn't mean success. It marks the input with a second
    // value after the document, for which just the position part of the message is checked.
    if (c.error.empty()) {
      EXPECT_NE(error.find("line 1, column"), std::string::npos) << "trailing value must fail: " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.json;
    }
  }
  EXPECT_NE(glanceError("").find("parse error"), std::string::npos);
}

// Reading doesn't tell the reasons apart: a missing, empty, null or non-string path, a repeated
// key and broken JSON all mean that no folder is set. Clearing the folder writes a null path,
// which reads back as unset.
TEST(WatchedFolderConfig, ReadAndWrite) {
  EXPECT_EQ(readWatchedFolderConfig(R"({"path":"/scans"})"), "/scans");
  EXPECT_EQ(readWatchedFolderConfig(R"({"path":"C:\\Scans","other":1})"), "C:\\Scans");
  for (auto json :
       {R"({})", R"({"path":""})", R"({"path":null})", R"({"path":3})", "not json", R"({"path":"a","path":"b"})", ""}) {
    EXPECT_EQ(readWatchedFolderConfig(json), std::nullopt) << json;
  }
  EXPECT_EQ(writeWatchedFolderConfig("/home/clerk/My Scans"), R"({"path":"/home/clerk/My Scans"})");
  EXPECT_EQ(writeWatchedFolderConfig(std::nullopt), R"({"path":null})");
}

// Just the part after the last dot counts, in either case, so "a.tar.gz" is looked up as "gz" and
// stays unknown. A bare ".pdf" does have a type here, whereas std::filesystem would report no
// extension for such a name.
TEST(ContentType, ByExtension) {
  const struct {
    const char* name;
    std::optional<std::string> type;
  } cases[] = {
      {"scan.PDF", "application/pdf"}, {"a.jpeg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},         {"page.TiF", "image/tiff"},
      {"a.csv", "text/csv"},           {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.tar.gz", std::nullopt},      {"README", std::nullopt},
      {"name.", std::nullopt},         {".pdf", "application/pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(guess_content_type(c.name), c.type) << c.name;
}

// The inputs cover both padding lengths and bytes outside ASCII. The last one passes its length
// because it contains a NUL: ff 00 fe splits into the six-bit values 63, 48, 3 and 62, which gives
// "/wD+".
TEST(Base64, Standard) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64Encode(in), out);
}

// Gives each test a fresh temporary tree, so the tests can't see each other's files. It is removed
// again afterwards.
class WatchedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the path has to sit in a string that
    // can be modified.
    std::string dir = (fs::temp_directory_path() / "ledgrove-watch-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    root = dir;
    fs::create_directories(root / "scans" / "sub");
    // The name begins with "scans", so a check that merely compared the text of the paths would
    // take this folder for the watched one.
    fs::create_directories(root / "scans2");
    write(root / "scans" / "a.PDF", "%PDF-1.7");
    write(root / "scans" / "empty.txt", "");
    write(root / "scans" / "sub" / "deep.pdf", "x");
    write(root / "scans2" / "other.pdf", "x");
    write(root / "secret.txt", "secret");
    // One link leads out of the watched folder and the other stays inside, so links can be neither
    // refused nor accepted wholesale.
    fs::create_symlink(root / "secret.txt", root / "scans" / "link.txt");
    fs::create_symlink(root / "scans" / "a.PDF", root / "scans" / "inside-link.pdf");
  }
  void TearDown() override { fs::remove_all(root); }
  // The stream is a temporary that closes at the end of the statement, so the content is on disk
  // before a test reads it.
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  std::string error(const std::optional<std::string>& folder, const fs::path& path) {
    auto r = readWatchedFile(folder, path.string());
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
  }
  fs::path root;
};

// Both paths are resolved before the parent of the file is compared with the folder. That is why a
// trailing slash, a "." and inside-link.pdf pass, while "..", link.txt and files in a subfolder
// fail. The folder itself is refused too, as it doesn't lie inside itself. A missing folder and a
// missing file get messages of their own.
TEST_F(WatchedFileTest, OnlyFilesDirectlyInTheSavedFolder) {
  const std::string folder = (root / "scans").string();
  const struct {
    std::optional<std::string> folder;
    fs::path path;
    std::string error;
  } cases[] = {
      {std::nullopt, root / "scans" / "a.PDF", "no watched folder configured"},
      {(root / "gone").string(), root / "scans" / "a.PDF", "watched folder no longer exists"},
      {folder, root / "scans" / "missing.pdf", "file not found"},
      {folder, root / "scans" / "sub" / "deep.pdf", "file is outside the watched folder"},
      {folder, root / "scans", "file is outside the watched folder"},
      {folder, root / "scans" / "sub", "file is outside the watched folder"},
      {folder, root / "scans2" / "other.pdf", "file is outside the watched folder"},
      {folder, root / "scans" / ".." / "secret.txt", "file is outside the watched folder"},
      {folder, root / "scans" / "link.txt", "file is outside the watched folder"},
      {folder + "/", root / "scans" / "a.PDF", ""},
      {folder, root / "scans" / "." / "a.PDF", ""},
      {folder, root / "scans" / "inside-link.pdf", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error(c.folder, c.path), c.error) << c.path;
    // the size is asked under the same check
    auto size = watchedFileSize(c.folder, c.path.string());
    EXPECT_EQ(std::holds_alternative<std::string>(size) ? std::get<std::string>(size) : "", c.error) << c.path;
  }
  // "%PDF-1.7" has eight characters, and the size is that of the file, not of its Base64 form.
  EXPECT_EQ(std::get<std::uintmax_t>(watchedFileSize(folder, (root / "scans" / "a.PDF").string())), 8u);
}

// The type follows the name, not the content, so an empty .txt file is a normal result with empty
// Base64 text.
TEST_F(WatchedFileTest, ReadsBase64AndType) {
  const std::string folder = (root / "scans").string();
  auto pdf = std::get<ReadWatchedFile>(readWatchedFile(folder, (root / "scans" / "a.PDF").string()));
  EXPECT_EQ(pdf.base64, "JVBERi0xLjc=");
  EXPECT_EQ(pdf.contentType, "application/pdf");
  auto empty = std::get<ReadWatchedFile>(readWatchedFile(folder, (root / "scans" / "empty.txt").string()));
  EXPECT_EQ(empty.base64, "");
  EXPECT_EQ(empty.contentType, "text/plain");
}

// The scheme matches in either case, the host must be localhost or absent, and query and fragment
// are dropped. A path starting with two slashes is refused because it could be read as another
// host, and ".." is refused in its percent-encoded form too. Other arguments, such as
// "--automation", simply give no path.
TEST(StartPath, OnlyPlainPathsOfTheShellsOwnScheme) {
  const struct {
    std::string_view link;
    std::optional<std::string> path;
  } cases[] = {
      {"ledgrove://localhost/requests/r-1", "/requests/r-1"},
      {"LEDGROVE://localhost/dashboard", "/dashboard"},
      {"ledgrove:///requests/r-1?x=1#top", "/requests/r-1"},
      {"ledgrove://localhost/", "/"},
      {"ledgrove://evil.example/requests/r-1", std::nullopt},
      {"ledgrove://localhost//evil.example", std::nullopt},
      {"ledgrove://localhost/requests/../../etc", std::nullopt},
      {"ledgrove://localhost/requests/%2e%2e", std::nullopt},
      {"ledgrove://localhost/a b", std::nullopt},
      {"https://localhost/requests/r-1", std::nullopt},
      {"--automation", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(startPathOfLink(c.link), c.path) << c.link;
}

// The last argument says whether the key is optional: then both an absent key and a null pass. A
// number outside the range is an invalid value, whereas a fraction or a wrong kind is an invalid
// type. The kind "text" appears in messages as "a string".
TEST(ArgumentError, NamesKeyAndCommand) {
  const auto args = Json::parse(R"({"count":-1,"path":3,"tooltip":null,"ok":"x"})");
  EXPECT_EQ(argumentError(args, "shell_set_tray", "count", "u32", false),
            "invalid args `count` for command `shell_set_tray`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(argumentError(args, "shell_set_watched_folder", "path", "text", false),
            "invalid args `path` for command `shell_set_watched_folder`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(argumentError(args, "shell_notify", "title", "text", false),
            "invalid args `title` for command `shell_notify`: command shell_notify missing required key title");
  EXPECT_EQ(argumentError(args, "shell_set_tray", "tooltip", "text", true), std::nullopt);
  EXPECT_EQ(argumentError(args, "shell_notify", "deepLink", "text", true), std::nullopt);
  EXPECT_EQ(argumentError(Json::parse(R"({"count":2.7})"), "shell_set_tray", "count", "u32", false),
            "invalid args `count` for command `shell_set_tray`: invalid type: floating point `2.7`, expected u32");
}

}  // namespace
}  // namespace ledgrove::shell
