// Mailboxes and archives opened into their items on upload: messages as UTF-8 text with
// their attachments, archive entries with their paths, and the archives that must not be
// opened (bombs, entries that climb out, nesting too deep) refused with a reason.
#include <archive.h>
#include <archive_entry.h>

#include "content/container_unpack.h"
#include "fixture.h"
#include "storage/object_store.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

std::string fixture(const std::string& name) {
  return *svc::readFile(std::filesystem::path(LEDGROVE_CONTAINER_FIXTURES) / name);
}

la_ssize_t appendTo(archive*, void* out, const void* data, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
  return la_ssize_t(n);
}

// A ZIP of the given entries, deflated unless `stored`.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, bool stored = false) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (stored) archive_write_set_format_option(a, "zip", "compression", "store");
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &out, nullptr, appendTo, nullptr);
  for (const auto& [name, bytes] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

class Containers : public ::testing::Test {
 protected:
  Core core;
  svc::Principal clerk = Core::user("t1", "clerk");
  svc::Principal reviewer = Core::user("t1", "rita");
  std::string requestId;

  void SetUp() override {
    clerk.roles = {"intake-clerk"};
    reviewer.roles = {"reviewer"};
    requestId = core.store.insertRaw(core.m("Request"), "t1", {{"status", "assembling"}})["id"];
  }

  std::string upload(const std::string& name, const std::string& type, const std::string& bytes) {
    const json node = core.call(clerk, "createFileNode", {{"requestId", requestId}, {"name", name}, {"contentType", type},
                                                          {"size", bytes.size()}, {"contentHash", sha256Hex(bytes)}});
    const std::string id = node["id"];
    const json grant = core.call(clerk, "getFileUploadUrl", {{"fileNodeId", id}});
    const std::string url = grant["url"];
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, std::string(grant["checksumSha256"]),
                                bytes.size()};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    auto* put = std::get_if<svc::PendingPut>(&admitted);
    if (!put) throw std::runtime_error("upload refused");
    svc::writeFile(put->temp, bytes);
    EXPECT_EQ(core.objects.finishPut(*put).status, 200u);
    return id;
  }

  json file(const std::string& id) { return *core.store.get(core.m("FileNode"), "t1", id); }

  // The container's children by name.
  std::map<std::string, json> children(const std::string& id) {
    std::map<std::string, json> out;
    for (const json& f : core.store.listAll(core.m("FileNode"), "t1"))
      if (f.value("parentFileId", "") == id) out[f["name"]] = f;
    return out;
  }

  static json meta(const json& f) { return json::parse(f["threadMetaJson"].get<std::string>()); }

  std::string bytesOf(const json& f) {
    return *svc::readFile(core.objects.find(svc::ObjectStorage::fileKey("t1", f["id"]))->file);
  }
};

TEST_F(Containers, MailboxBecomesMessagesAndAttachmentsWithDecodedText) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  const json root = file(id);
  EXPECT_EQ(root["channel"], "container");
  EXPECT_EQ(root["containerState"], "exploded");
  EXPECT_EQ(root["containerChildCount"], 3);
  EXPECT_TRUE(root.value("containerError", json()).is_null());

  auto items = children(id);
  ASSERT_EQ(items.size(), 3u);
  const json first = items.at("message-1.txt");
  EXPECT_EQ(first["containerItemKind"], "message");
  EXPECT_EQ(first["contentType"], "text/plain");
  EXPECT_EQ(first["state"], "internal_pending_review");
  EXPECT_EQ(first["uploadedBy"], root["uploadedBy"]);
  EXPECT_EQ(first["requestId"], requestId);
  const json m1 = meta(first);
  // the subject is an encoded word in Latin-1
  EXPECT_EQ(m1["subject"], "Caf\u00e9 permit");
  EXPECT_EQ(m1["from"], "Alice Able <alice@example.org>");
  EXPECT_EQ(m1["date"], "2026-03-02T15:00:00Z");
  EXPECT_EQ(m1["messageIndex"], 0);
  const std::string body = bytesOf(first);
  EXPECT_NE(body.find("Subject: Caf\u00e9 permit\n"), std::string::npos);
  EXPECT_NE(body.find("Attachments: permit.pdf\n"), std::string::npos);
  EXPECT_NE(body.find("The caf\u00e9 permit is attached."), std::string::npos);
  EXPECT_EQ(first["contentHash"], sha256Hex(body));
  EXPECT_EQ(first["size"], body.size());
  // the body is kept as the file's text, as any text upload's is
  EXPECT_EQ(core.content.text("t1", first["id"]).value_or(""), body);

  const json permit = items.at("permit.pdf");
  EXPECT_EQ(permit["containerItemKind"], "attachment");
  EXPECT_EQ(permit["contentType"], "application/pdf");
  EXPECT_EQ(meta(permit)["parentMessageIndex"], 0);
  EXPECT_EQ(bytesOf(permit), fixture("permit.pdf"));
  EXPECT_EQ(permit["contentHash"], sha256Hex(fixture("permit.pdf")));
  for (const auto& [name, f] : items) EXPECT_EQ(f["scanState"], "clean") << name;

  const std::string second = bytesOf(items.at("message-2.txt"));
  EXPECT_EQ(meta(items.at("message-2.txt"))["messageIndex"], 1);
  EXPECT_NE(second.find("Hello,\nWhat is the budget?"), std::string::npos) << second;
  EXPECT_EQ(second.find("alert"), std::string::npos);
  EXPECT_EQ(second.find("color"), std::string::npos);
}

TEST_F(Containers, ArchiveEntriesKeepTheirPathsAndInnerContainersAreOpened) {
  const std::string eml = "From: Carol <carol@example.org>\nSubject: Inside\nDate: Wed, 04 Mar 2026 09:00:00 +0000\n\nHi.\n";
  const std::string inner = zipOf({{"deep.txt", "deep text"}});
  const std::string id = upload("records.zip", "application/zip",
                                zipOf({{"docs/a.txt", "alpha"}, {"docs/", ""}, {"more/inner.zip", inner}, {"mail/note.eml", eml}}));
  EXPECT_EQ(file(id)["containerState"], "exploded");
  auto items = children(id);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(meta(items.at("a.txt"))["zipPath"], "docs/a.txt");
  EXPECT_FALSE(items.at("a.txt").contains("containerItemKind") && items.at("a.txt")["containerItemKind"].is_string());
  EXPECT_EQ(meta(items.at("deep.txt"))["zipPath"], "more/inner.zip/deep.txt");
  EXPECT_EQ(bytesOf(items.at("deep.txt")), "deep text");
  const json message = items.at("message-1.txt");
  EXPECT_EQ(message["containerItemKind"], "message");
  EXPECT_EQ(meta(message)["zipPath"], "mail/note.eml");
  EXPECT_EQ(meta(message)["subject"], "Inside");
}

TEST_F(Containers, DangerousOrUnreadableFilesAreRefusedWithAReason) {
  std::string nested = zipOf({{"core.txt", "x"}});
  for (int i = 0; i < 6; ++i) nested = zipOf({{"level" + std::to_string(i) + ".zip", nested}});
  const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  struct Case {
    const char* what;
    std::string bytes;
    const char* state;
    const char* error;  // part of containerError
  };
  const std::vector<Case> cases = {
      {"bomb", zipOf({{"zeros.bin", std::string(20u << 20, '\0')}}), "failed", "looks like an archive bomb"},
      {"traversal", zipOf({{"ok.txt", "fine"}, {"../../etc/cron.d/evil", "* * * * * root sh"}}), "failed",
       "unsafe path: ../../etc/cron.d/evil"},
      {"absolute path", zipOf({{"/etc/passwd", "root"}}), "failed", "unsafe path: /etc/passwd"},
      {"too deep", nested, "failed", "nested more than 4 levels deep"},
      {"damaged", std::string("PK\x03\x04", 4) + std::string(200, 'z'), "failed", "damaged"},
      {"infected", zipOf({{"eicar.com", eicar}}, true), "blocked-infected", "a virus was found"},
  };
  for (const auto& c : cases) {
    const std::string id = upload(std::string(c.what) + ".zip", "application/zip", c.bytes);
    const json root = file(id);
    EXPECT_EQ(root["containerState"], c.state) << c.what;
    EXPECT_NE(root.value("containerError", "").find(c.error), std::string::npos) << c.what << ": " << root.dump();
    EXPECT_TRUE(children(id).empty()) << c.what;
  }
  // nothing an entry was named after is ever created on disk
  EXPECT_FALSE(std::filesystem::exists(core.dir.path() / "etc"));

  // a file only named like an archive stays an ordinary file to review
  const std::string plain = upload("notes.zip", "application/zip", "just text");
  EXPECT_EQ(file(plain)["containerState"], "not-a-container");
  EXPECT_FALSE(file(plain).contains("channel") && file(plain)["channel"].is_string());
}

TEST_F(Containers, UnpackingAgainKeepsTheItemsAlreadyThere) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  auto before = children(id);
  const std::string decided = before.at("message-1.txt")["id"];
  core.call(reviewer, "transitionFileNode", {{"fileId", decided}, {"expectedState", "internal_pending_review"}, {"to", "cleared"}});

  const json answer = core.call(reviewer, "reextractContainer", {{"fileNodeId", id}});
  EXPECT_EQ(answer["containerState"], "exploded");
  auto after = children(id);
  ASSERT_EQ(after.size(), 3u);
  for (const auto& [name, f] : before) EXPECT_EQ(after.at(name)["id"], f["id"]) << name;
  EXPECT_EQ(after.at("message-1.txt")["state"], "cleared");
  EXPECT_EQ(file(id)["containerChildCount"], 3);

  // a missing item comes back; the rest stay as they are
  core.store.remove(core.m("FileNode"), "t1", after.at("permit.pdf")["id"], json(nullptr));
  core.call(reviewer, "reextractContainer", {{"fileNodeId", id}});
  auto again = children(id);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_NE(again.at("permit.pdf")["id"], after.at("permit.pdf")["id"]);
  EXPECT_EQ(again.at("message-1.txt")["state"], "cleared");

  // only reviewers unpack, and only containers
  EXPECT_THROW(core.call(clerk, "reextractContainer", {{"fileNodeId", id}}), svc::ServiceError);
  const std::string single = upload("memo.txt", "text/plain", "memo");
  EXPECT_THROW(core.call(reviewer, "reextractContainer", {{"fileNodeId", single}}), svc::ServiceError);
  // the container fields are the service's own
  const auto r = core.run(reviewer, "mutation ($id: ID!) { updateFileNode(input: {id: $id, containerState: \"exploded\"}) { id } }",
                          {{"id", single}});
  EXPECT_NE(firstError(r), "");
}

TEST_F(Containers, OneLeftHalfOpenedByAStoppedServiceCanBeOpenedAgain) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  core.store.update(core.m("FileNode"), "t1", {{"id", id}, {"containerState", "exploding"}}, json(nullptr));
  EXPECT_THROW(core.call(reviewer, "reextractContainer", {{"fileNodeId", id}}), svc::ServiceError);
  EXPECT_EQ(core.containers.settleInterrupted(), 1u);
  EXPECT_EQ(file(id)["containerState"], "failed");
  EXPECT_EQ(core.call(reviewer, "reextractContainer", {{"fileNodeId", id}})["containerState"], "exploded");
  EXPECT_EQ(children(id).size(), 3u);
}

TEST(HtmlToText, KeepsBlocksOnTheirOwnLinesAndDropsScripts) {
  EXPECT_EQ(svc::htmlToText("<p>One &amp; two</p><div>three<br>four</div><script>no()</script>"), "One & two\nthree\nfour");
}

}  // namespace
}  // namespace ledgrove::svctest
