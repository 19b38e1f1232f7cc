// Mailboxes and archives opened into their items on upload: messages as UTF-8 text with
// their attachments, archive entries with their paths, and the archives that must not be
// opened (bombs, entries that climb out, nesting too deep) refused with a reason.
#include "archive_fixture.h"
#include "content/container_unpack.h"
#include "fixture.h"
#include "storage/object_store.h"

#include <tuple>

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The result is dereferenced unchecked, so the named file has to be present in the fixture folder.
std::string fixture(const std::string& name) { return *svc::readFile(std::filesystem::path(LEDGROVE_CONTAINER_FIXTURES) / name); }

// A ZIP of the given entries, deflated unless `stored`.
std::string zipOf(const ArchiveEntries& entries, bool stored = false) { return archiveOf(entries, "zip", "", stored); }

// A clerk uploads into one request and a reviewer decides on the files, because the tests also
// check which role may unpack. Items are found through the parentFileId that links them to their
// container.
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

  // Takes a file through the same steps as a client: create the node, ask for an upload address,
  // put the bytes. The container has been opened or refused by the time this returns, so tests
  // read the outcome at once.
  std::string upload(const std::string& name, const std::string& type, const std::string& bytes) {
    // Size and hash are declared before any bytes are sent, so they must be computed from the same
    // bytes that are written below.
    const json node = core.call(clerk, "createFileNode",
                                {{"requestId", requestId},
                                 {"name", name},
                                 {"contentType", type},
                                 {"size", bytes.size()},
                                 {"contentHash", sha256Hex(bytes)}});
    const std::string id = node["id"];
    const json grant = core.call(clerk, "getFileUploadUrl", {{"fileNodeId", id}});
    const std::string url = grant["url"];
    // Only the part of the address from "/objects/" on is used, as the path of a PUT request would
    // be. The checksum is the one handed out with the address, and the length must match the
    // declared size.
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, std::string(grant["checksumSha256"]),
                                bytes.size()};
    // The answer is either a pending upload or a refusal, and only the first can be carried on.
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    auto* put = std::get_if<svc::PendingPut>(&admitted);
    // A fatal gtest assertion needs a function that returns void, so this throws to stop the test.
    if (!put) throw std::runtime_error("upload refused");
    // The bytes go to a temporary file first. finishPut then takes the upload over, so it must
    // come after the write.
    svc::writeFile(put->temp, bytes);
    EXPECT_EQ(core.objects.finishPut(*put).status, 200u);
    return id;
  }

  json file(const std::string& id) { return *core.store.get(core.m("FileNode"), "t1", id); }

  // The container's children by name.
  std::map<std::string, json> children(const std::string& id) {
    // Names are the keys, so two items with the same name collapse into one. The tests check the
    // size first, which shows such a loss before items are looked up.
    std::map<std::string, json> out;
    for (const json& f : core.store.listAll(core.m("FileNode"), "t1"))
      if (f.value("parentFileId", "") == id) out[f["name"]] = f;
    return out;
  }

  // Throws when the file has no metadata text, so use it only on items that came out of a
  // container.
  static json meta(const json& f) { return json::parse(f["threadMetaJson"].get<std::string>()); }

  // Reads the stored object itself rather than the extracted text, so comparisons are exact to the
  // byte. Both the object and its file must exist.
  std::string bytesOf(const json& f) {
    return *svc::readFile(core.objects.find(svc::ObjectStorage::fileKey("t1", f["id"]))->file);
  }
};

TEST_F(Containers, MailboxBecomesMessagesAndAttachmentsWithDecodedText) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  const json root = file(id);
  EXPECT_EQ(root["channel"], "container");
  EXPECT_EQ(root["containerState"], "exploded");
  // Two messages and one attachment. Attachments are counted as items of the mailbox, not as
  // children of their message.
  EXPECT_EQ(root["containerChildCount"], 3);
  // Accepts a missing field as well as null, since either means there is no error.
  EXPECT_TRUE(root.value("containerError", json()).is_null());

  auto items = children(id);
  ASSERT_EQ(items.size(), 3u);
  const json first = items.at("message-1.txt");
  EXPECT_EQ(first["containerItemKind"], "message");
  EXPECT_EQ(first["contentType"], "text/plain");
  EXPECT_EQ(first["state"], "internal_pending_review");
  // The items were not uploaded by anyone themselves, so they take the uploader, like the request,
  // from the container.
  EXPECT_EQ(first["uploadedBy"], root["uploadedBy"]);
  EXPECT_EQ(first["requestId"], requestId);
  const json m1 = meta(first);
  // the subject is an encoded word in Latin-1
  EXPECT_EQ(m1["subject"], "Caf\u00e9 permit");
  EXPECT_EQ(m1["from"], "Alice Able <alice@example.org>");
  EXPECT_EQ(m1["date"], "2026-03-02T15:00:00Z");
  // The index counts from 0 while the item's name counts from 1, so message-1.txt has index 0.
  EXPECT_EQ(m1["messageIndex"], 0);
  // The stored file is a text made from the message: header lines first, then the body. It is not
  // a copy of the raw mail.
  const std::string body = bytesOf(first);
  EXPECT_NE(body.find("Subject: Caf\u00e9 permit\n"), std::string::npos);
  EXPECT_NE(body.find("Attachments: permit.pdf\n"), std::string::npos);
  EXPECT_NE(body.find("The caf\u00e9 permit is attached."), std::string::npos);
  // Hash and size describe this generated text, so they cannot be compared with anything in the
  // mailbox file.
  EXPECT_EQ(first["contentHash"], sha256Hex(body));
  EXPECT_EQ(first["size"], body.size());
  // the body is kept as the file's text, as any text upload's is
  EXPECT_EQ(core.content.text("t1", first["id"]).value_or(""), body);

  const json permit = items.at("permit.pdf");
  EXPECT_EQ(permit["containerItemKind"], "attachment");
  EXPECT_EQ(permit["contentType"], "application/pdf");
  // An attachment is tied to its message by the message's index, 0 here, and not by a parent id.
  // Both have the mailbox as parent.
  EXPECT_EQ(meta(permit)["parentMessageIndex"], 0);
  // Unlike the message text, the attachment is kept byte for byte, so its hash can be checked
  // against the original file.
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
  // The inner archive sits one level down, well within the limit of four, so it is opened along
  // with the outer one.
  const std::string inner = zipOf({{"deep.txt", "deep text"}});
  const std::string id =
      upload("records.zip", "application/zip",
             zipOf({{"docs/a.txt", "alpha"}, {"docs/", ""}, {"more/inner.zip", inner}, {"mail/note.eml", eml}}));
  EXPECT_EQ(file(id)["containerState"], "exploded");
  auto items = children(id);
  // Four entries give three items: the folder "docs/" gives none, inner.zip is replaced by its
  // deep.txt, and note.eml becomes message-1.txt.
  ASSERT_EQ(items.size(), 3u);
  // The item's name is the last part of the path only. The folder survives just in the metadata.
  EXPECT_EQ(meta(items.at("a.txt"))["zipPath"], "docs/a.txt");
  // The kind may be missing or null. The check for the key comes first, so the second lookup runs
  // only when the key is there.
  EXPECT_FALSE(items.at("a.txt").contains("containerItemKind") && items.at("a.txt")["containerItemKind"].is_string());
  // The inner archive's own path becomes a folder in the item's path, so a reader can tell where a
  // nested file came from.
  EXPECT_EQ(meta(items.at("deep.txt"))["zipPath"], "more/inner.zip/deep.txt");
  EXPECT_EQ(bytesOf(items.at("deep.txt")), "deep text");
  const json message = items.at("message-1.txt");
  EXPECT_EQ(message["containerItemKind"], "message");
  EXPECT_EQ(meta(message)["zipPath"], "mail/note.eml");
  EXPECT_EQ(meta(message)["subject"], "Inside");
}

TEST_F(Containers, DangerousOrUnreadableFilesAreRefusedWithAReason) {
  // One archive wrapped six more times makes seven levels, past the limit of four that the error
  // names.
  std::string nested = zipOf({{"core.txt", "x"}});
  for (int i = 0; i < 6; ++i) nested = zipOf({{"level" + std::to_string(i) + ".zip", nested}});
  // Eight gzip layers around a single byte. Layers of plain compression count towards the same
  // limit as archives inside archives.
  std::string stacked = "x";
  for (int i = 0; i < 8; ++i) stacked = archiveOf({{"data", stacked}}, "raw", "gzip");
  // This is the standard antivirus test string. It is joined from two pieces, so it does not stand
  // whole in this source, where a scanner could flag it.
  const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  struct Case {
    const char* name;
    std::string bytes;
    const char* state;
    const char* error;  // part of containerError
  };
  // The bombs are 20 MiB and 8 MiB of zeros, which pack down to very little. In
  // "docs/../../../etc/passwd" the first step up only cancels docs, and the other two leave the
  // root. The damaged files begin with their format's real signature, so they are taken for
  // containers and fail while being read. The infected file is stored without compression, so the
  // test string stands in the archive as it is.
  const std::vector<Case> cases = {
      {"bomb.zip", zipOf({{"zeros.bin", std::string(20u << 20, '\0')}}), "failed", "looks like an archive bomb"},
      {"bomb.7z", archiveOf({{"zeros.bin", std::string(8u << 20, '\0')}}, "7zip"), "failed", "looks like an archive bomb"},
      {"traversal.zip", zipOf({{"ok.txt", "fine"}, {"../../etc/cron.d/evil", "* * * * * root sh"}}), "failed",
       "unsafe path: ../../etc/cron.d/evil"},
      {"climb.tar.gz", archiveOf({{"ok.txt", "fine"}, {"docs/../../../etc/passwd", "root"}}, "ustar", "gzip"), "failed",
       "unsafe path: docs/../../../etc/passwd"},
      {"absolute.zip", zipOf({{"/etc/passwd", "root"}}), "failed", "unsafe path: /etc/passwd"},
      {"deep.zip", nested, "failed", "nested more than 4 levels deep"},
      {"stacked.gz", stacked, "failed", "nested more than 4 levels deep"},
      {"damaged.zip", std::string("PK\x03\x04", 4) + std::string(200, 'z'), "failed", "damaged"},
      {"damaged.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(200, 'z'), "failed", "damaged"},
      {"damaged.pst", "!BDN" + std::string(600, 'z'), "failed", "Outlook data file"},
      {"damaged.msg", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'z'), "failed", "damaged"},
      {"not-mail.msg", msgOf(MsgFixture{{{"0037", "no properties"}}, 0, {}, false}), "failed", "not a readable Outlook message"},
      {"infected.zip", zipOf({{"eicar.com", eicar}}, true), "blocked-infected", "a virus was found"},
  };
  for (const auto& c : cases) {
    // No content type is given, so the file has to be recognised by its name and bytes.
    const std::string id = upload(c.name, "", c.bytes);
    const json root = file(id);
    EXPECT_EQ(root["containerState"], c.state) << c.name;
    EXPECT_NE(root.value("containerError", "").find(c.error), std::string::npos) << c.name << ": " << root.dump();
    // A refusal covers the whole container. The harmless ok.txt beside the climbing entries does
    // not become an item either.
    EXPECT_TRUE(children(id).empty()) << c.name;
  }
  // nothing an entry was named after is ever created on disk
  EXPECT_FALSE(std::filesystem::exists(core.dir.path() / "etc"));

  // a file only named like an archive or mailbox stays an ordinary file to review
  for (const char* name : {"notes.zip", "notes.7z", "notes.tar.gz", "notes.pst", "notes.msg"}) {
    // The bytes carry no archive signature, so the name alone must not turn the file into a
    // container. It is no failure either, and the file can be reviewed as usual.
    const std::string plain = upload(name, "", "just text");
    EXPECT_EQ(file(plain)["containerState"], "not-a-container") << name;
    EXPECT_FALSE(file(plain).contains("channel") && file(plain)["channel"].is_string()) << name;
  }
}

TEST_F(Containers, ARefusedContainerIsDecidedAsOneFileWhileOneStillToOpenIsNotBlackedOutWhole) {
  const std::string refused = upload("traversal.zip", "application/zip", zipOf({{"../evil", "x"}}));
  ASSERT_EQ(file(refused)["containerState"], "failed");
  // The move names the state the file is expected to be in as well as the one wanted. The same
  // arguments are used again below with only the file changed.
  const json toBlackOut = {{"fileId", refused}, {"expectedState", "internal_pending_review"}, {"to", "needs_redaction"}};
  core.call(reviewer, "transitionFileNode", toBlackOut);
  EXPECT_EQ(file(refused)["state"], "needs_redaction");
  // its bytes go to the reviewer who blacks it out in another program
  EXPECT_TRUE(core.call(reviewer, "getRedactionSourceUrl", {{"fileNodeId", refused}}).contains("url"));

  const std::string opening = upload("mail.zip", "application/zip", zipOf({{"a.txt", "x"}}));
  // The upload has already opened this archive, so the state is set back by hand to stand for one
  // still being worked on.
  core.store.update(core.m("FileNode"), "t1", {{"id", opening}, {"containerState", "exploding"}}, json(nullptr));
  json again = toBlackOut;
  // A container that failed has no items to decide on, so it was accepted above. This one will
  // have items, and blacking it out whole would pass them by.
  again["fileId"] = opening;
  EXPECT_EQ(refusal([&] { core.call(reviewer, "transitionFileNode", again); }),
            "container not yet expanded — redact its extracted items instead");
}

TEST_F(Containers, UnpackingAgainKeepsTheItemsAlreadyThere) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  auto before = children(id);
  // One item is decided before unpacking again, so the test can tell an item that was kept from
  // one made anew in its first state.
  const std::string decided = before.at("message-1.txt")["id"];
  core.call(reviewer, "transitionFileNode",
            {{"fileId", decided}, {"expectedState", "internal_pending_review"}, {"to", "cleared"}});

  const json answer = core.call(reviewer, "reextractContainer", {{"fileNodeId", id}});
  EXPECT_EQ(answer["containerState"], "exploded");
  auto after = children(id);
  ASSERT_EQ(after.size(), 3u);
  // Equal ids prove the items are the same rows. Equal names and count alone would also hold if
  // they had been deleted and created again.
  for (const auto& [name, f] : before) EXPECT_EQ(after.at(name)["id"], f["id"]) << name;
  EXPECT_EQ(after.at("message-1.txt")["state"], "cleared");
  EXPECT_EQ(file(id)["containerChildCount"], 3);

  // a missing item comes back; the rest stay as they are
  core.store.remove(core.m("FileNode"), "t1", after.at("permit.pdf")["id"], json(nullptr));
  core.call(reviewer, "reextractContainer", {{"fileNodeId", id}});
  auto again = children(id);
  ASSERT_EQ(again.size(), 3u);
  // The new id shows the missing item was created again from the container, while the decided
  // message beside it is left alone.
  EXPECT_NE(again.at("permit.pdf")["id"], after.at("permit.pdf")["id"]);
  EXPECT_EQ(again.at("message-1.txt")["state"], "cleared");

  // only reviewers unpack, and only containers
  EXPECT_THROW(core.call(clerk, "reextractContainer", {{"fileNodeId", id}}), svc::ServiceError);
  // A plain text file has nothing to unpack, and the reviewer's role is sufficient, so the refusal
  // is about the file.
  const std::string single = upload("memo.txt", "text/plain", "memo");
  EXPECT_THROW(core.call(reviewer, "reextractContainer", {{"fileNodeId", single}}), svc::ServiceError);
  // the container fields are the service's own
  const auto r =
      core.run(reviewer, "mutation ($id: ID!) { updateFileNode(input: {id: $id, containerState: \"exploded\"}) { id } }",
               {{"id", single}});
  // The attempt has to end in an error of some kind. The wording is left open, because only the
  // ban on writing the field matters here.
  EXPECT_NE(firstError(r), "");
}

TEST_F(Containers, OneLeftHalfOpenedByAStoppedServiceCanBeOpenedAgain) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  // Sets the state a service would leave behind if it stopped in the middle of opening the file.
  core.store.update(core.m("FileNode"), "t1", {{"id", id}, {"containerState", "exploding"}}, json(nullptr));
  // While the state says the file is being opened, a second run is refused, so without the
  // settling step below it would stay stuck.
  EXPECT_THROW(core.call(reviewer, "reextractContainer", {{"fileNodeId", id}}), svc::ServiceError);
  // Returns how many containers it moved out of the opening state, one here. They become failed,
  // and a failed container may be opened again.
  EXPECT_EQ(core.containers.settleInterrupted(), 1u);
  EXPECT_EQ(file(id)["containerState"], "failed");
  EXPECT_EQ(core.call(reviewer, "reextractContainer", {{"fileNodeId", id}})["containerState"], "exploded");
  EXPECT_EQ(children(id).size(), 3u);
}

TEST_F(Containers, ArchivesOfEveryKindUnpackIntoTheirEntriesWithTheirFolders) {
  // The folder entry must not become an item, and the leading "./" must drop out of the path,
  // which leaves "top.txt". Four entries therefore give three items.
  const ArchiveEntries entries = {{"docs/", ""},
                                  {"docs/2026/minutes.txt", "minutes of the March meeting"},
                                  {"docs/budget.csv", "line,amount"},
                                  {"./top.txt", "top level"}};
  struct Case {
    const char* name;
    const char* type;
    std::string bytes;
  };
  // The content types range from specific to empty, and the short .tgz name stands beside .tar.gz,
  // so recognition cannot hang on one declared type or one ending.
  const std::vector<Case> cases = {
      {"records.7z", "application/x-7z-compressed", archiveOf(entries, "7zip")},
      {"records.tar.gz", "application/gzip", archiveOf(entries, "ustar", "gzip")},
      {"records.tgz", "", archiveOf(entries, "ustar", "gzip")},
      {"records.tar.bz2", "application/x-bzip2", archiveOf(entries, "ustar", "bzip2")},
      {"records.tar.xz", "", archiveOf(entries, "ustar", "xz")},
      {"records.tar", "application/x-tar", archiveOf(entries, "ustar")},
  };
  for (const auto& c : cases) {
    const std::string id = upload(c.name, c.type, c.bytes);
    EXPECT_EQ(file(id)["containerState"], "exploded") << c.name << ": " << file(id).dump();
    auto items = children(id);
    ASSERT_EQ(items.size(), 3u) << c.name;
    EXPECT_EQ(meta(items.at("minutes.txt"))["zipPath"], "docs/2026/minutes.txt") << c.name;
    EXPECT_EQ(bytesOf(items.at("minutes.txt")), "minutes of the March meeting") << c.name;
    EXPECT_EQ(meta(items.at("budget.csv"))["zipPath"], "docs/budget.csv") << c.name;
    // Archives carry no content type for their entries, so this one has to be worked out, as
    // text/csv for budget.csv.
    EXPECT_EQ(items.at("budget.csv")["contentType"], "text/csv") << c.name;
    EXPECT_EQ(meta(items.at("top.txt"))["zipPath"], "top.txt") << c.name;
    EXPECT_EQ(file(id)["containerChildCount"], 3) << c.name;
  }

  // one compressed file is one item, named after it; one that holds a mailbox is opened
  const std::string single = upload("minutes.txt.gz", "application/gzip", archiveOf({{"data", "plain minutes"}}, "raw", "gzip"));
  auto one = children(single);
  ASSERT_EQ(one.size(), 1u);
  // The entry was called "data" when it was packed, but the item is named after the outer file
  // without its .gz ending.
  EXPECT_EQ(bytesOf(one.at("minutes.txt")), "plain minutes");
  const std::string mail = upload("export.mbox.xz", "", archiveOf({{"data", fixture("two-messages.mbox")}}, "raw", "xz"));
  EXPECT_EQ(children(mail).size(), 3u);
  // The path names the unpacked mailbox without .xz, although no file of that name was uploaded.
  EXPECT_EQ(meta(children(mail).at("message-1.txt"))["zipPath"], "export.mbox");

  // content that starts with zero blocks is no empty tar but the one file; a few stacked layers
  // are read through to it
  const std::string image = std::string(10240, '\0') + "partition table";
  // Two gzip layers stay under the limit that the eight layers of the stacked case break. The
  // result is one item with the innermost content, not a .gz inside a .gz.
  std::string twice = archiveOf({{"data", "plain minutes"}}, "raw", "gzip");
  twice = archiveOf({{"data", twice}}, "raw", "gzip");
  const std::vector<std::tuple<const char*, std::string, const char*, std::string>> singles = {
      {"disk.img.gz", archiveOf({{"data", image}}, "raw", "gzip"), "disk.img", image},
      {"dump.bin.xz", archiveOf({{"data", image}}, "raw", "xz"), "dump.bin", image},
      {"minutes.txt.gz", twice, "minutes.txt", "plain minutes"},
  };
  for (const auto& [name, bytes, itemName, content] : singles) {
    const std::string id = upload(name, "", bytes);
    EXPECT_EQ(file(id)["containerState"], "exploded") << name << ": " << file(id).dump();
    auto items = children(id);
    ASSERT_EQ(items.size(), 1u) << name;
    EXPECT_EQ(bytesOf(items.at(itemName)), content) << name;
    // The single file starts in the same review state as an item from a full archive, so it cannot
    // slip past review.
    EXPECT_EQ(items.at(itemName)["state"], "internal_pending_review") << name;
  }
}

TEST_F(Containers, OutlookMessageBecomesAMessageWithItsAttachments) {
  MsgFixture m;
  // The body uses a Windows line ending and the subject a non-ASCII letter, so the checks below
  // also cover the change to plain newlines and to UTF-8.
  m.strings = {{"0037", "Permiso de caf\u00e9"},
               {"0C1A", "Dana Diaz"},
               {"5D01", "dana@example.org"},
               {"0E04", "Records Office"},
               {"1000", "Please find the permit attached.\r\nDana"}};
  m.submitTime = 134169372000000000ull;  // 2026-03-02T15:00:00Z
  // The second name tries to climb two folders up. Unlike an archive entry with such a path, it
  // does not get the whole file refused.
  m.attachments = {{"permit.txt", "permit body"}, {"../../escape.txt", "climbing name"}};
  // inside a 7z, as departments send them
  const std::string id = upload("mail.7z", "", archiveOf({{"mail/permit.msg", msgOf(m)}}, "7zip"));
  EXPECT_EQ(file(id)["containerState"], "exploded") << file(id).dump();
  auto items = children(id);
  // One message and its two attachments. The Outlook file itself does not remain as an item.
  ASSERT_EQ(items.size(), 3u);
  const json message = items.at("message-1.txt");
  EXPECT_EQ(message["containerItemKind"], "message");
  const json mm = meta(message);
  EXPECT_EQ(mm["subject"], "Permiso de caf\u00e9");
  EXPECT_EQ(mm["from"], "Dana Diaz <dana@example.org>");
  // Only a display name is given for the recipient, so no address in angle brackets follows,
  // unlike in the sender's line.
  EXPECT_EQ(mm["to"], "Records Office");
  EXPECT_EQ(mm["date"], "2026-03-02T15:00:00Z");
  EXPECT_EQ(mm["zipPath"], "mail/permit.msg");
  const std::string body = bytesOf(message);
  // The list in the message text uses the shortened name, so it agrees with the name of the item a
  // reviewer will find.
  EXPECT_NE(body.find("Attachments: permit.txt, escape.txt\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Please find the permit attached.\nDana"), std::string::npos) << body;

  EXPECT_EQ(items.at("permit.txt")["containerItemKind"], "attachment");
  EXPECT_EQ(meta(items.at("permit.txt"))["parentMessageIndex"], 0);
  EXPECT_EQ(bytesOf(items.at("permit.txt")), "permit body");
  // an attachment's name is only a name: the climbing part is dropped, nothing is written by it
  EXPECT_EQ(bytesOf(items.at("escape.txt")), "climbing name");
  EXPECT_FALSE(std::filesystem::exists(core.dir.path().parent_path() / "escape.txt"));
}

TEST_F(Containers, LargeFilesAreOpenedInTheBackground) {
  const std::string id = upload("export.mbox", "application/mbox", fixture("two-messages.mbox"));
  // The upload has opened this file already, so its state is set back to failed to give the second
  // opener something to do.
  core.store.update(core.m("FileNode"), "t1", {{"id", id}, {"containerState", "failed"}}, json(nullptr));
  svc::ContainerFiles background{core.store, core.model, core.objects, core.content, {}, 1};
  // The call returns once the work is queued, so the state must not be checked yet.
  EXPECT_EQ(background.start("t1", id), "streaming-queued");
  // Waits for the queued work. The checks below would race with it if this were left out.
  background.drain();
  EXPECT_EQ(file(id)["containerState"], "exploded");
  EXPECT_EQ(file(id)["containerChildCount"], 3);
  // Still three and not six: opening in the background also keeps the items that are already
  // there.
  EXPECT_EQ(children(id).size(), 3u);
}

// The paragraph's end, the start of the div and the br each give one newline, and none is left at
// the end. The entity is decoded to a plain ampersand, and the script goes together with its
// content.
TEST(HtmlToText, KeepsBlocksOnTheirOwnLinesAndDropsScripts) {
  EXPECT_EQ(svc::htmlToText("<p>One &amp; two</p><div>three<br>four</div><script>no()</script>"), "One & two\nthree\nfour");
}

}  // namespace
}  // namespace ledgrove::svctest
