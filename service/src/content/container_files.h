#pragma once
// Mailboxes and archives among the record files: an upload whose name, type and bytes
// say it is one becomes a container, and its items become child FileNodes of their own,
// each stored, hashed, checked for viruses and given its text like any upload.
#include <filesystem>
#include <string>

#include "content/container_unpack.h"
#include "content/file_content.h"
#include "model/introspection.h"
#include "storage/object_store.h"
#include "store/model_store.h"

namespace ledgrove::svc {

class ContainerFiles {
 public:
  ContainerFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent& content,
                 UnpackLimits limits = {});

  // A record file's bytes were stored and scanned: a mailbox or archive is marked and opened.
  void bytesStored(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file);
  // Opens a container: items not yet among its children become children (those already
  // there, decided or not, are kept as they are). Answers the state it ends in.
  std::string unpack(const std::string& tenant, const std::string& fileId);
  // At start: containers a stopped service left half-opened are marked failed, so they can be
  // opened again instead of reading "unpacking…" for ever. Answers how many.
  std::size_t settleInterrupted();

 private:
  std::string settle(const std::string& tenant, const std::string& fileId, const std::string& state,
                     const std::string& error, Json extra = Json::object());

  ModelStore& store_;
  const Introspection& model_;
  ObjectStorage& objects_;
  FileContent& content_;
  UnpackLimits limits_;
};

}  // namespace ledgrove::svc
