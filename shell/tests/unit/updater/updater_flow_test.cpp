/*
 * Drives the updater from manifest request to installer launch against real local servers. Each
 * test gets a fresh fixture with an HTTPS server, a plain HTTP one, a signing key and a temporary
 * download directory. A test puts a manifest on a server, adjusts settings if needed, then builds
 * an Updater and compares its result with the recorded launches, the server's request log and the
 * directory contents. Settings must be changed before make_updater() is called, since they are
 * passed in there.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_server.h"
#include "test_signer.h"
#include "updater/updater.h"

namespace ledgrove::updater {
namespace {

using testing::as_bytes;
using testing::CannedResponse;
using testing::TestServer;
using testing::TestSigner;

// One recorded launch, with the file's bytes as they were at that moment.
struct Launch {
  std::filesystem::path path;
  std::string contents;
  InstallMode mode;
};

// Stands in for a real installer launcher and reports success without running anything. The log
// belongs to the fixture and must outlive the launcher, which keeps only a reference.
class RecordingLauncher : public InstallerLauncher {
 public:
  explicit RecordingLauncher(std::vector<Launch>& log) : log_(log) {}
  Result<void> launch(const VerifiedInstaller& installer, InstallMode mode) override {
    // Read during the call, because the test makes no assumption that the file still exists once
    // the updater returns.
    std::ifstream in(installer.path(), std::ios::binary);
    log_.push_back({installer.path(), {std::istreambuf_iterator<char>(in), {}}, mode});
    return {};
  }

 private:
  std::vector<Launch>& log_;
};

// Members are public so the table cases below can arrange them.
class UpdaterFlow : public ::testing::Test {
 public:
  // What the endpoint template in SetUp becomes for Ring::early. A test that checks another ring
  // has to serve another path.
  static constexpr const char* kManifestPath = "/desktop/early/latest.json";
  // The file name stays the same whatever version a manifest announces.
  static constexpr const char* kInstallerPath = "/files/ledgrove-2.0.0.bin";

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ledgrove-dl-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    download_dir = tmpl;

    // The placeholder is left for the updater to fill in with the requested ring.
    settings.endpoints = {server.url("/desktop/{{ring}}/latest.json")};
    settings.pubkey = signer.public_key_file();
    settings.app_version = "1.0.0";
    settings.target = "linux";
    settings.arch = "x86_64";
    settings.bundle_type = "portable";
    settings.download_dir = download_dir;
    // Without this the self-signed certificate is rejected, as one of the failure cases below
    // shows.
    settings.ca_file_override = server.ca_file();
    server.serve(kInstallerPath, {200, installer, "application/octet-stream"});
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(download_dir, ec);
  }

  // Builds a manifest with a single platform entry. The default key is the target and arch from
  // SetUp joined by a hyphen; passing another key simulates a release without a build for this
  // machine. The signature is inserted unchecked, so tests can pass broken ones.
  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& platform = "linux-x86_64") const {
    nlohmann::json m = {{"version", version},
                        {"notes", "Fixes."},
                        {"pub_date", "2025-01-01T00:00:00Z"},
                        {"platforms", {{platform, {{"url", server.url(kInstallerPath)}, {"signature", signature}}}}}};
    return m.dump();
  }
  std::string signed_manifest(const std::string& version) const { return manifest(version, signer.sign(as_bytes(installer))); }

  // Every updater made here appends to the same launches vector, so a test that loops must clear
  // it or expect the total.
  Updater make_updater() const { return Updater(settings, std::make_unique<RecordingLauncher>(launches)); }

  // The server's log is not reset, so this covers every request since the fixture was created.
  bool installer_fetched() const {
    for (const auto& p : server.requested_paths())
      if (p == kInstallerPath) return true;
    return false;
  }
  bool download_dir_empty() const { return std::filesystem::is_empty(download_dir); }

  TestServer server;
  TestServer plain{TestServer::Transport::plain};
  TestSigner signer;
  // The literal is split because \x7f followed by E would be read as one longer hex escape. The
  // length is explicit because the payload holds a NUL, where the string would otherwise stop
  // after 22 bytes; 26 also counts the literal's closing NUL.
  std::string installer = std::string(
      "\x7f"
      "ELF installer payload\0\x01\x02",
      26);
  std::filesystem::path download_dir;
  UpdaterSettings settings;
  // Mutable because make_updater() is const yet hands out a reference the launcher writes through.
  mutable std::vector<Launch> launches;
};

TEST_F(UpdaterFlow, NoUpdateWhenServerSaysNoneOrVersionIsNotNewer) {
  const CannedResponse cases[] = {
      {204, "", ""},
      {200, signed_manifest("1.0.0")},
      {200, signed_manifest("1.0.0+rebuild.7")},  // build metadata is not a newer release
      {200, signed_manifest("1.0.0-rc.3")},       // a pre-release of what we run is older
      {200, signed_manifest("0.9.12")},
      {200, manifest("0.1.0", "", "windows-x86_64")},  // no build for us, but nothing newer either
  };
  // Both entry points are tried on each response: check() must succeed with an empty value, and
  // check_and_install() must report up_to_date rather than an error.
  for (const auto& response : cases) {
    server.serve(kManifestPath, response);
    auto updater = make_updater();
    auto checked = updater.check(Ring::early);
    ASSERT_TRUE(checked.ok()) << response.body << ": " << checked.error().message;
    EXPECT_FALSE(checked.value().has_value()) << response.body;
    auto outcome = updater.check_and_install(Ring::early);
    ASSERT_TRUE(outcome.ok()) << response.body;
    EXPECT_EQ(outcome.value(), UpdateOutcome::up_to_date);
  }
  // Checked once after the loop, since launches and requests accumulate over all cases.
  EXPECT_TRUE(launches.empty());
  EXPECT_FALSE(installer_fetched());
}

TEST_F(UpdaterFlow, NewerReleaseWithValidSignatureIsHandedToTheLauncher) {
  // Both signature modes must be accepted without any change to the settings.
  for (auto algorithm : {minisign::Algorithm::prehashed, minisign::Algorithm::plain}) {
    // Cleared so that each pass can expect exactly one launch.
    launches.clear();
    // A pre-release counts as an update when its core version is higher: 2.0.0-beta.1 ranks above
    // the running 1.0.0.
    server.serve(kManifestPath, {200, manifest("2.0.0-beta.1", signer.sign(as_bytes(installer), algorithm))});
    auto updater = make_updater();

    auto checked = updater.check(Ring::early);
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    ASSERT_TRUE(checked.value().has_value());
    EXPECT_EQ(checked.value()->version.to_string(), "2.0.0-beta.1");
    EXPECT_EQ(checked.value()->notes, "Fixes.");

    auto outcome = updater.check_and_install(Ring::early);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome.value(), UpdateOutcome::installed);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].contents, installer);
    EXPECT_EQ(launches[0].path.parent_path(), download_dir);
    // The name comes from the last part of the download URL, not from the version, which is
    // 2.0.0-beta.1 here.
    EXPECT_EQ(launches[0].path.filename(), "ledgrove-2.0.0.bin");
    EXPECT_EQ(launches[0].mode, InstallMode::passive);
  }
  // The first request of the whole test must be for the manifest, before any installer download.
  EXPECT_EQ(server.requested_paths().front(), kManifestPath);
}

TEST_F(UpdaterFlow, InstallerThatDoesNotVerifyIsNeverLaunchedOrKept) {
  // A second signer has its own key pair and key ID, so its signatures are well formed but do not
  // belong to the configured key.
  TestSigner other;
  std::string good = signer.sign(as_bytes(installer));
  std::string tampered_comment = good;
  // Only the case of one letter changes and the length stays 9, so the text still parses and the
  // data signature still holds. Only the signature over the trusted comment can expose the edit.
  tampered_comment.replace(tampered_comment.find("timestamp"), 9, "timeStamp");

  struct Case {
    const char* name;
    std::string signature;
    std::string pubkey;
    ErrorCode code;
  };
  // The first four cases keep the right public key and vary the signature. The last does the
  // reverse, a good signature with no key, and must be reported as a configuration error rather
  // than a bad signature.
  const Case cases[] = {
      {"signature over other bytes", signer.sign(as_bytes("something else")), settings.pubkey, ErrorCode::signature},
      {"signed by another key", other.sign(as_bytes(installer)), settings.pubkey, ErrorCode::signature},
      {"trusted comment altered", tampered_comment, settings.pubkey, ErrorCode::signature},
      {"signature text is garbage", "not a signature", settings.pubkey, ErrorCode::signature},
      {"no public key in this build", good, "", ErrorCode::configuration},
  };
  for (const auto& c : cases) {
    // Set on every pass, so the empty key of one case cannot carry over to another.
    settings.pubkey = c.pubkey;
    server.serve(kManifestPath, {200, manifest("2.0.0", c.signature)});
    auto outcome = make_updater().check_and_install(Ring::early);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error().code, c.code) << c.name << ": " << outcome.error().message;
    // Checked inside the loop, so a file left behind is blamed on the case that left it.
    EXPECT_TRUE(download_dir_empty()) << c.name;
  }
  EXPECT_TRUE(launches.empty());
}

TEST_F(UpdaterFlow, FailuresEndTheAttemptWithAnError) {
  struct Case {
    const char* name;
    // The setup is a function run inside the loop rather than a ready value, so each case can
    // change the servers and settings just before its own attempt.
    std::function<void(UpdaterFlow&)> arrange;
    ErrorCode code;
  };
  const Case cases[] = {
      {"404",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {404, "gone", "text/plain"});
       },
       ErrorCode::http_status},
      {"500",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {500, "{}"});
       },
       ErrorCode::http_status},
      {"body is not JSON",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {200, "<html>oops"});
       },
       ErrorCode::bad_manifest},
      {"JSON without version",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {200, R"({"platforms":{}})"});
       },
       ErrorCode::bad_manifest},
      {"version is a number",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {200, R"({"version":2,"platforms":{}})"});
       },
       ErrorCode::bad_manifest},
      {"platform entry without url",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {200, R"({"version":"2.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})"});
       },
       ErrorCode::bad_manifest},
      {"malformed manifest version",
       [](UpdaterFlow& t) {
         // "2.0" has no patch number. The manifest is otherwise complete and signed, so the
         // version is the only thing wrong.
         t.server.serve(kManifestPath, {200, t.signed_manifest("2.0")});
       },
       ErrorCode::bad_version},
      {"malformed app version",
       [](UpdaterFlow& t) {
         // Here the manifest is good and the running version is malformed, which must give the
         // same error code.
         t.settings.app_version = "0.0";
         t.server.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
       },
       ErrorCode::bad_version},
      {"newer release without our platform",
       [](UpdaterFlow& t) {
         // The version is newer, so the missing platform matters. With an older version the same
         // gap counts as up to date, as the first test shows.
         t.server.serve(kManifestPath, {200, t.manifest("2.0.0", "sig", "windows-x86_64")});
       },
       ErrorCode::no_platform_build},
      {"nothing listening", [](UpdaterFlow& t) { t.settings.endpoints = {testing::refused_url()}; }, ErrorCode::network},
      {"certificate not trusted",
       [](UpdaterFlow& t) {
         // The server and manifest are good; only the trust in the certificate is taken away, so
         // the failure comes from the TLS handshake.
         t.settings.ca_file_override.reset();
         t.server.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
       },
       ErrorCode::network},
      {"plain HTTP endpoint",
       [](UpdaterFlow& t) {
         // The plain server offers a valid signed manifest, so the attempt would succeed if the
         // updater accepted the scheme.
         t.plain.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
         t.settings.endpoints = {t.plain.url(kManifestPath)};
       },
       ErrorCode::network},
      {"redirect to plain HTTP",
       [](UpdaterFlow& t) {
         t.plain.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
         // The first hop is proper HTTPS and the redirect target holds a valid manifest, so only a
         // refusal to follow it to HTTP yields an error.
         t.server.serve(kManifestPath, {302, "", "text/plain", t.plain.url(kManifestPath)});
       },
       ErrorCode::network},
      {"no endpoint", [](UpdaterFlow& t) { t.settings.endpoints.clear(); }, ErrorCode::configuration},
      {"installer download fails",
       [](UpdaterFlow& t) {
         t.server.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
         // The manifest stays valid, so this failure arises in the second request, for the
         // installer.
         t.server.serve(kInstallerPath, {500, "", "text/plain"});
       },
       ErrorCode::http_status},
      {"installer larger than allowed",
       [](UpdaterFlow& t) {
         // The payload has 26 bytes, well over this limit of 8. Exceeding it is reported as a
         // network error.
         t.settings.max_installer_bytes = 8;
         t.server.serve(kManifestPath, {200, t.signed_manifest("2.0.0")});
       },
       ErrorCode::network},
  };
  // Taken after SetUp, so it holds the working configuration. Restoring it before each case undoes
  // changes such as cleared endpoints or a small size limit.
  const UpdaterSettings baseline = settings;
  for (const auto& c : cases) {
    settings = baseline;
    // Restores the installer route that the failed-download case replaces with a 500; otherwise
    // the size-limit case after it would see that status instead.
    server.serve(kInstallerPath, {200, installer, "application/octet-stream"});
    c.arrange(*this);
    auto outcome = make_updater().check_and_install(Ring::early);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error().code, c.code) << c.name << ": " << outcome.error().message;
    EXPECT_TRUE(download_dir_empty()) << c.name;
  }
  EXPECT_TRUE(launches.empty());
}

TEST_F(UpdaterFlow, LaterEndpointIsTriedWhenAnEarlierOneFails) {
  // The first endpoint refuses the connection and the second answers 404, so both a transport
  // failure and an HTTP error must lead on to the next entry.
  settings.endpoints = {testing::refused_url(), server.url("/missing.json"), server.url("/{{ring}}.json")};
  server.serve("/stable.json", {200, signed_manifest("1.1.0")});
  // Called without a ring, and the answer is served only at /stable.json, so this also shows that
  // the default ring is stable.
  auto checked = make_updater().check();
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  ASSERT_TRUE(checked.value().has_value());
  EXPECT_EQ(checked.value()->version.to_string(), "1.1.0");
}

TEST_F(UpdaterFlow, ProductLauncherRefusesToInstall) {
  // The release is newer and correctly signed, so the launcher is the only step left that can
  // refuse.
  server.serve(kManifestPath, {200, signed_manifest("2.0.0")});
  Updater updater(settings);  // the product's default launcher
  auto outcome = updater.check_and_install(Ring::early);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, ErrorCode::launcher);
  // Part of the message is checked as well, so rewording it in the product breaks this test.
  EXPECT_NE(outcome.error().message.find("no supported installer"), std::string::npos);
}

}  // namespace
}  // namespace ledgrove::updater
