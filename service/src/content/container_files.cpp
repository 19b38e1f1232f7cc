/*
 * Turns an uploaded mailbox or archive into child FileNodes and records each stage in the row's
 * containerState. bytesStored recognises a container and passes it to start, which calls unpack at
 * once or queues it on background_, depending on size. unpack extracts the items, drops those
 * already present, stores bytes before rows, and then hands each new child to content_. State
 * changes go through settle, and settleInterrupted uses the saved states to pick up after a stop.
 */
#include "content/container_files.h"

#include <chrono>
#include <iostream>
#include <map>

#include "core/util.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

// What makes two items the same item of a container, so unpacking again adds only new ones.
std::string itemKey(const std::string& kind, const std::string& name, const std::string& hash, const Json& meta) {
  // Each part is the field's JSON dump, or empty when absent, so the number 1 and the string "1"
  // give different keys. The separator keeps neighbouring fields from running together.
  auto part = [&](const char* k) { return meta.contains(k) ? meta[k].dump() : std::string(); };
  return kind + "\x1f" + name + "\x1f" + hash + "\x1f" + part("zipPath") + "\x1f" + part("messageIndex") + "\x1f" +
         part("parentMessageIndex");
}

// The field may hold a JSON string, an object or null. Anything that does not yield an object
// becomes an empty one, so a malformed value does not stop an unpacking and merely leaves the meta
// parts of the key empty.
Json metaOf(const Json& row) {
  auto it = row.find("threadMetaJson");
  if (it == row.end() || it->is_null()) return Json::object();
  if (it->is_string()) {
    Json parsed = Json::parse(it->get<std::string>(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
  }
  return it->is_object() ? *it : Json::object();
}

}  // namespace

// The store, model, object storage and content are held by reference and must outlive this object,
// as queued jobs use them too.
ContainerFiles::ContainerFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent& content,
                               UnpackLimits limits, std::uint64_t backgroundFrom, Clock clock)
    : store_(store),
      model_(model),
      objects_(objects),
      content_(content),
      limits_(limits),
      clock_(std::move(clock)),
      backgroundFrom_(backgroundFrom) {}

void ContainerFiles::bytesStored(const std::string& tenant, const std::string& fileId, const fs::path& file) {
  const ModelDef& files = *model_.model("FileNode");
  auto row = store_.get(files, tenant, fileId);
  // items of a container are opened with it; intake originals and links are not records to unpack
  if (!row || !textOf(*row, "parentFileId").empty() || !textOf(*row, "channel").empty()) return;
  // The file is left alone unless its name or type claims a container. A claim its bytes
  // contradict is noted in containerState, but the channel stays unset, so the file remains an
  // ordinary record.
  const FormatGuess guess = guessContainerFormat(textOf(*row, "name"), textOf(*row, "contentType"), fileHead(file));
  if (!guess.named) return;
  if (guess.format == ContainerFormat::None) {
    store_.update(files, tenant, {{"id", fileId}, {"containerState", "not-a-container"}}, Json(nullptr));
    return;
  }
  // Setting the channel also makes a repeated call for this file return at the check above. The
  // pending state is saved before start, so settleInterrupted can find the row if the service
  // stops in between.
  store_.update(files, tenant, {{"id", fileId}, {"channel", "container"}, {"containerState", "pending"}}, Json(nullptr));
  start(tenant, fileId);
}

std::string ContainerFiles::start(const std::string& tenant, const std::string& fileId) {
  // A file without stored bytes goes straight to unpack, which settles it as failed. With the
  // default threshold of 16 MiB, a file of exactly 16777216 bytes is queued and one a byte smaller
  // is opened on the calling thread.
  auto stored = objects_.find(ObjectStorage::fileKey(tenant, fileId));
  if (!stored || stored->size < backgroundFrom_) return unpack(tenant, fileId);
  // The state is saved before the job is posted. The other way round, a quick job could finish
  // first and have its final state overwritten by streaming-queued.
  settle(tenant, fileId, "streaming-queued", "");
  background_.post([this, tenant, fileId] { unpack(tenant, fileId); });
  return "streaming-queued";
}

std::string ContainerFiles::settle(const std::string& tenant, const std::string& fileId, const std::string& state,
                                   const std::string& error, Json extra) {
  // The id and both container fields are set after extra arrives and override any it carries. An
  // empty error is stored as null, which clears the message of an earlier attempt.
  extra["id"] = fileId;
  extra["containerState"] = state;
  extra["containerError"] = error.empty() ? Json(nullptr) : Json(error);
  store_.update(*model_.model("FileNode"), tenant, extra, Json(nullptr));
  return state;
}

// A running unpacking also reads as exploding, so call this before any work starts, or live work
// would be marked failed. Rows are collected first, and the connection is released before settle
// writes to the same table.
std::size_t ContainerFiles::settleInterrupted() {
  std::vector<std::pair<std::string, std::string>> stuck;
  {
    auto db = store_.pool().acquire();
    auto st = db->prepare(
        "SELECT \"tenantId\", \"id\" FROM \"m_FileNode\" WHERE \"containerState\" IN ('pending', 'exploding') ORDER BY _seq");
    while (st.step()) stuck.emplace_back(st.text(0), st.text(1));
  }
  for (const auto& [tenant, id] : stuck) settle(tenant, id, "failed", "unpacking was interrupted; unpack it again");
  std::vector<std::pair<std::string, std::string>> queued;
  {
    auto db = store_.pool().acquire();
    auto st = db->prepare(
        "SELECT \"tenantId\", \"id\" FROM \"m_FileNode\" WHERE \"containerState\" = 'streaming-queued' ORDER BY _seq");
    while (st.step()) queued.emplace_back(st.text(0), st.text(1));
  }
  // These rows keep the state streaming-queued until their job runs, so another stop before then
  // queues them again. They are not part of the returned count.
  for (const auto& [tenant, id] : queued) background_.post([this, tenant = tenant, id = id] { unpack(tenant, id); });
  return stuck.size();
}

std::string ContainerFiles::unpack(const std::string& tenant, const std::string& fileId) {
  const ModelDef& files = *model_.model("FileNode");
  auto row = store_.get(files, tenant, fileId);
  if (!row) return "";
  auto stored = objects_.find(ObjectStorage::fileKey(tenant, fileId));
  if (!stored) return settle(tenant, fileId, "failed", "the file's bytes have not arrived");
  // Only a finished check lets the bytes reach the extractor: clean and skipped pass, while
  // pending or an empty state ends in failed, and the user can try again later.
  const std::string scan = textOf(*row, "scanState");
  if (scan == "infected") return settle(tenant, fileId, "blocked-infected", "a virus was found in this file");
  if (scan != "clean" && scan != "skipped")
    return settle(tenant, fileId, "failed",
                  "the virus check did not finish; re-check the file for viruses, then unpack it again");
  const FormatGuess guess = guessContainerFormat(textOf(*row, "name"), textOf(*row, "contentType"), fileHead(stored->file));
  if (guess.format == ContainerFormat::None)
    return settle(tenant, fileId, "unsupported-format", "this kind of file can't be unpacked");

  // the count shows progress while this runs; a refusal puts back what it was
  const Json counted = {
      {"containerChildCount", row->contains("containerChildCount") ? (*row)["containerChildCount"] : Json(nullptr)}};
  settle(tenant, fileId, "exploding", "");
  // progress for the card while a large file is opened, at most twice a second
  auto lastNote = std::chrono::steady_clock::now();
  const UnpackProgress progress = [&](std::size_t found) {
    // Throwing is how a shutdown gets out of a long extraction. The handler below turns it into a
    // failed state with this message and restores the old child count.
    if (background_.stopping()) throw UnpackRefused("failed", "unpacking was interrupted; unpack it again");
    const auto now = std::chrono::steady_clock::now();
    if (now - lastNote < std::chrono::milliseconds(500)) return;
    lastNote = now;
    store_.update(files, tenant, {{"id", fileId}, {"containerChildCount", std::int64_t(found)}}, Json(nullptr));
  };
  std::vector<ExtractedItem> items;
  try {
    items = unpackContainer(
        stored->file, guess.format, [this] { return objects_.newPartFile(); }, limits_, textOf(*row, "name"), progress);
  } catch (const UnpackRefused& e) {
    return settle(tenant, fileId, e.state(), e.what(), counted);
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: unpacking " << fileId << " failed: " << e.what() << "\n";
    return settle(tenant, fileId, "failed", "the file could not be unpacked", counted);
  }

  // Counts how many children have each key, not just whether one exists, because a container may
  // hold identical items. With two equal entries and one already a child, the first match uses up
  // the count and is discarded, and the second becomes a new child.
  std::map<std::string, int> present;
  std::size_t children = 0;
  for (const Json& child : store_.listAll(files, tenant)) {
    if (textOf(child, "parentFileId") != fileId) continue;
    ++children;
    ++present[itemKey(textOf(child, "containerItemKind"), textOf(child, "name"), textOf(child, "contentHash"), metaOf(child))];
  }
  std::vector<std::pair<Json, ExtractedItem>> fresh;
  for (auto& item : items) {
    int& seen = present[itemKey(item.kind, item.name, item.sha256Hex, item.threadMeta)];
    if (seen > 0) {
      --seen;
      // The extracted copy is not needed when its child exists. The error_code form keeps a failed
      // delete from ending the unpacking.
      std::error_code ec;
      fs::remove(item.file, ec);
      continue;
    }
    // children are reviewed like any upload: pending review, scanned once stored
    Json fields = {{"id", uuidV4()},
                   {"requestId", (*row)["requestId"]},
                   {"parentFileId", fileId},
                   {"name", item.name},
                   {"contentType", item.contentType},
                   {"size", std::int64_t(item.size)},
                   {"contentHash", item.sha256Hex},
                   {"state", "internal_pending_review"},
                   {"scanState", "pending"},
                   {"threadMetaJson", item.threadMeta.dump()}};
    if (!item.kind.empty()) fields["containerItemKind"] = item.kind;
    if (row->contains("workOrderId") && (*row)["workOrderId"].is_string()) fields["workOrderId"] = (*row)["workOrderId"];
    if (row->contains("uploadedBy") && (*row)["uploadedBy"].is_string()) fields["uploadedBy"] = (*row)["uploadedBy"];
    fresh.emplace_back(std::move(fields), std::move(item));
  }
  try {
    // Bytes are put in place before any row is written, so a new child row does not appear ahead
    // of its content.
    for (auto& [fields, item] : fresh)
      objects_.keepFile(tenant, fields["id"].get<std::string>(), item.file, item.size, item.sha256Hex, item.contentType);
    store_.atomically([&] {
      for (auto& [fields, item] : fresh) {
        Json child = store_.insertRaw(files, tenant, fields);
        Json subjects = {{"fileNodeId", child["id"]}};
        if (child.contains("workOrderId") && child["workOrderId"].is_string()) subjects["workOrderId"] = child["workOrderId"];
        writeAuditEntry(store_, model_, tenant,
                        {"file.uploaded",
                         "system",
                         clock_.iso(),
                         {{"name", item.name}, {"size", item.size}, {"extractedFrom", fileId}},
                         textOf(child, "requestId"),
                         subjects});
      }
    });
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: storing the items of " << fileId << " failed: " << e.what() << "\n";
    for (auto& [fields, item] : fresh) {
      std::error_code ec;
      fs::remove(item.file, ec);
    }
    return settle(tenant, fileId, "failed", "the items could not be stored", counted);
  }
  // Existing children count even when the container no longer yields them. Three children and five
  // extracted items, three of them matching, give 3 + 2 = 5.
  settle(tenant, fileId, "exploded", "", {{"containerChildCount", std::int64_t(children + fresh.size())}});
  // This runs after the rows exist, since bytesStored is given only the child's id and its stored
  // file.
  for (auto& [fields, item] : fresh) {
    const std::string id = fields["id"].get<std::string>();
    if (auto kept = objects_.find(ObjectStorage::fileKey(tenant, id))) content_.bytesStored(tenant, id, kept->file);
  }
  return "exploded";
}

}  // namespace ledgrove::svc
