// Outlook data files (.pst, .ost) through libpst: every folder's messages, their
// attachments and the messages embedded in them.
#include <libpst/libpst.h>

#include <cstdio>
#include <mutex>

#include "content/unpack_session.h"
#include "core/util.h"

namespace ledgrove::svc::unpacking {

namespace {

// Closes the data file on every way out of readPst, exceptions included, but only after pst_open
// has succeeded and opened was set.
struct PstFile {
  pst_file pf{};
  bool opened = false;
  ~PstFile() {
    if (opened) pst_close(&pf);
  }
};
struct PstItemFree {
  void operator()(pst_item* i) const { pst_freeItem(i); }
};
using PstItem = std::unique_ptr<pst_item, PstItemFree>;

std::mutex& pstLock() {
  static std::mutex m;  // libpst keeps some state of its own between calls
  return m;
}

// Converts the string to UTF-8 inside the item itself, so the item is changed by reading it. The
// pointer is tested again afterwards because it may be different from the one tested first.
std::string pstText(pst_item* item, pst_string& s) {
  if (!s.str) return "";
  pst_convert_utf8_null(item, &s);
  return trim(cleanText(s.str ? s.str : "", false));
}

// Like pstText but with line breaks and control characters left in; keepMessageRecord cleans plain
// text later, and HTML goes through htmlToText first.
std::string pstBody(pst_item* item, pst_string& s) {
  if (!s.str) return "";
  pst_convert_utf8_null(item, &s);
  return s.str ? std::string(s.str) : std::string();
}

std::string pstTime(const FILETIME* ft) {
  if (!ft) return "";
  return fileTimeIso((std::uint64_t(ft->dwHighDateTime) << 32) | ft->dwLowDateTime);
}

// The caller must have checked that m->email is set, as it is used here without a test. Both
// pstFolder and the loop over embedded messages do so.
void pstMessage(UnpackSession& session, pst_file& pf, pst_item* m, const std::string& path, int depth) {
  session.countItem();
  const int index = session.nextMessageIndex();
  pst_item_email* mail = m->email;
  Envelope e;
  e.subject = pstText(m, m->subject);
  std::string address = pstText(m, mail->sender_address);
  if (address.empty() || address[0] == '/') {  // an Exchange directory name rather than an address
    const std::string smtp = pstText(m, mail->sender2_address);
    // If the second field is no better, the directory name stays as the address, so the sender is
    // still shown in some form.
    if (!smtp.empty() && smtp[0] != '/') address = smtp;
  }
  e.from = nameAndAddress(pstText(m, mail->outlook_sender_name), address);
  if (e.from.empty()) e.from = pstText(m, mail->outlook_sender_name2);
  e.to = pstText(m, mail->sentto_address);
  e.cc = pstText(m, mail->cc_address);
  // A message without a sent date gets its arrival date; with neither, the date stays empty and is
  // left out of the record.
  e.date = pstTime(mail->sent_date ? mail->sent_date : mail->arrival_date);
  e.text = pstBody(m, m->body);
  if (trim(e.text).empty()) e.text = htmlToText(pstBody(m, mail->htmlbody));
  const Json meta = messageMeta(e, withoutSlash(path), index);

  std::vector<std::string> names;
  // These point into m's own attachment list, so m has to outlive the loop at the end of this
  // method.
  std::vector<pst_item_attach*> embedded;
  int unnamed = 0;
  for (pst_item_attach* a = m->attach; a; a = a->next) {
    if (a->method == PST_ATTACH_EMBEDDED) {
      embedded.push_back(a);
      continue;
    }
    // nothing stored (a link to a file elsewhere)
    if (!a->data.data && (a->i_id == 0 || a->i_id == ~std::uint64_t(0))) continue;
    session.countItem();
    ExtractedItem item;
    item.kind = "attachment";
    std::string given = pstText(m, a->filename2);
    if (given.empty()) given = pstText(m, a->filename1);
    item.name = attachmentName(given, index, unnamed);
    item.contentType = attachmentType(pstText(m, a->mimetype), item.name);
    item.file = session.newFile();
    // keepAttachment runs this before it returns, so holding pf by reference and a by pointer is
    // enough.
    const auto writeBytes = [&pf, a](const fs::path& file) {
      std::FILE* out = std::fopen(file.c_str(), "wb");
      if (!out) throw UnpackRefused("failed", "an attachment could not be stored");
      // Covers both data already in memory and data that has to be fetched from the Outlook file
      // by its id, which is why pf is needed.
      pst_attach_to_file(&pf, a, out);
      // Closing flushes the last buffered bytes, so a full disk may first show here. It also
      // completes the file before keepAttachment reads it back for the hash.
      const bool ok = std::fclose(out) == 0;
      if (!ok) throw UnpackRefused("failed", "an attachment could not be stored");
    };
    session.keepAttachment(std::move(item), writeBytes, meta, index, path, depth, names);
  }
  session.keepMessageRecord(e, names, meta, index);

  for (pst_item_attach* a : embedded) {
    if (depth + 1 > session.limits().maxDepth) session.tooDeep();
    // pst_parse_item wants a tree node, but an embedded message has none in the folder tree. A
    // zeroed node with just the descriptor filled in serves, and id2_head gives access to the data
    // stored under the attachment.
    pst_desc_tree d{};
    d.desc = pst_getID(&pf, a->i_id);
    // An embedded message that can't be found or parsed is skipped, and the rest of the file is
    // still read.
    if (!d.desc) continue;
    PstItem inner(pst_parse_item(&pf, &d, a->id2_head));
    if (inner && inner->email) pstMessage(session, pf, inner.get(), path, depth + 1);
  }
}

// Takes the first node of a sibling list and follows next across it, calling itself for children.
// The two counters differ: level counts folders and is limited here, while depth counts containers
// and messages and is passed on unchanged.
void pstFolder(UnpackSession& session, pst_file& pf, pst_desc_tree* d, const std::string& path, int depth, int level) {
  if (level > 64) throw UnpackRefused("failed", "the Outlook data file's folders are nested too deep");
  for (; d; d = d->next) {
    if (!d->desc) continue;
    PstItem item(pst_parse_item(&pf, d, nullptr));
    if (!item) continue;
    if (item->folder) {
      std::string name = pstText(item.get(), item->file_as);
      // A slash in a folder's name would look like another level in the path: "Q1/Q2" becomes
      // "Q1-Q2".
      for (auto& c : name)
        if (c == '/' || c == '\\') c = '-';
      if (name.empty()) name = "Folder";
      if (d->child) pstFolder(session, pf, d->child, path + name + "/", depth, level + 1);
    } else if (item->email && (item->type == PST_TYPE_NOTE || item->type == PST_TYPE_SCHEDULE || item->type == PST_TYPE_REPORT ||
                               item->type == PST_TYPE_OTHER)) {
      // Messages directly in a folder get that folder's path with its final slash, such as
      // "Inbox/Old/". Items of other types, or without mail data, are passed over.
      pstMessage(session, pf, item.get(), path, depth);
    }
  }
}

}  // namespace

void readPst(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth) {
  std::lock_guard lock(pstLock());
  // Declared before root so that it is destroyed after it: the parsed item is freed first and the
  // file closed last.
  PstFile p;
  if (pst_open(&p.pf, file.c_str(), nullptr) != 0) throw UnpackRefused("failed", "the Outlook data file could not be opened");
  p.opened = true;
  if (pst_load_index(&p.pf) != 0) throw UnpackRefused("failed", "the Outlook data file is damaged: its index can't be read");
  pst_load_extended_attributes(&p.pf);
  if (!p.pf.d_head) throw UnpackRefused("failed", "the Outlook data file holds no folders");
  PstItem root(pst_parse_item(&p.pf, p.pf.d_head, nullptr));
  if (!root || !root->message_store) throw UnpackRefused("failed", "the Outlook data file holds no message store");
  pst_desc_tree* top = pst_getTopOfFolders(&p.pf, root.get());
  if (!top) throw UnpackRefused("failed", "the Outlook data file holds no folders");
  // The session's message count runs across containers, so an empty file is recognised by the
  // count not moving, not by it being 0.
  const int before = session.messagesSoFar();
  // Starting at the children keeps the top folder's own name out of the paths. With no children
  // the walk does nothing and the check below refuses the file.
  pstFolder(session, p.pf, top->child, prefix, depth, 0);
  if (session.messagesSoFar() == before) throw UnpackRefused("failed", "no messages were found in the Outlook data file");
}

}  // namespace ledgrove::svc::unpacking
