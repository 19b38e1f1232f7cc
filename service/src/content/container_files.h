#pragma once
// Mailboxes and archives among the record files: an upload whose name, type and bytes
// say it is one becomes a container, and its items become child FileNodes of their own,
// each stored, hashed, checked for viruses and given its text like any upload.
#include <filesystem>
#include <string>

#include "content/container_unpack.h"
#include "content/file_content.h"
#include "core/clock.h"
#include "core/work_queue.h"
#include "model/introspection.h"
#include "storage/object_store.h"
#include "store/model_store.h"

namespace ledgrove::svc {

class ContainerFiles {
 public:
  // Containers of `backgroundFrom` bytes or more are opened on a background thread.
  static constexpr std::uint64_t kBackgroundFrom = 16ull << 20;

  ContainerFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent& content,
                 UnpackLimits limits = {}, std::uint64_t backgroundFrom = kBackgroundFrom, Clock clock = {});

  // A record file's bytes were stored and scanned: a mailbox or archive is marked and opened.
  void bytesStored(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file);
  // Opens a container now, or queues a large one (`streaming-queued`) for the background
  // thread. Answers the state it is in afterwards.
  std::string start(const std::string& tenant, const std::string& fileId);
  // Opens a container: items not yet among its children become children (those already
  // there, decided or not, are kept as they are). While it runs the state is `exploding`
  // and `containerChildCount` counts the items found so far. Answers the state it ends in.
  std::string unpack(const std::string& tenant, const std::string& fileId);
  // At start: containers a stopped service left half-opened are marked failed, so they can be
  // opened again instead of reading "unpacking…" for ever; those still queued are queued
  // again. Answers how many were marked failed.
  std::size_t settleInterrupted();
  // Waits until the background thread has nothing left to open.
  void drain() { background_.drain(); }

 private:
  std::string settle(const std::string& tenant, const std::string& fileId, const std::string& state, const std::string& error,
                     Json extra = Json::object());

  ModelStore& store_;
  const Introspection& model_;
  ObjectStorage& objects_;
  FileContent& content_;
  UnpackLimits limits_;
  Clock clock_;  // dates the items' audit entries
  std::uint64_t backgroundFrom_;
  WorkQueue background_;  // last: stopped before anything its jobs use
};

}  // namespace ledgrove::svc
