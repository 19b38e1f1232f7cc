// Outlook messages (.msg): MAPI properties in an OLE compound file, read with libgsf, with
// their attachments and the messages embedded in them.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "content/unpack_session.h"
#include "core/util.h"

namespace ledgrove::svc::unpacking {

namespace {

// Returns a new reference that the caller must release, or null when there is no such child.
GsfInput* msgChild(GsfInfile* dir, const std::string& name) { return gsf_infile_child_by_name(dir, name.c_str()); }

// A stream's bytes, at most `cap` of them.
std::string msgStream(GsfInfile* dir, const std::string& name, std::size_t cap = 8u << 20) {
  GObjectRef<GsfInput> in(msgChild(dir, name));
  if (!in.p) return "";
  // A longer stream is cut at the cap without an error, and a failed read gives the same empty
  // string as a missing stream.
  const auto size = std::min<gsf_off_t>(gsf_input_size(in.p), gsf_off_t(cap));
  std::string out(std::size_t(std::max<gsf_off_t>(size, 0)), '\0');
  if (!out.empty() && !gsf_input_read(in.p, out.size(), reinterpret_cast<guint8*>(out.data()))) return "";
  return out;
}

// A string property `id` (four hex digits), stored as UTF-16 or as 8-bit text.
std::string msgString(GsfInfile* dir, const char* id, bool keepNewlines = false) {
  // A stream's name is the fixed prefix, the property id and a type: 001F for UTF-16, 001E for
  // 8-bit. Id 0037 gives __substg1.0_0037001F, and the 8-bit stream is tried only if that one is
  // missing or empty.
  std::string wide = msgStream(dir, std::string("__substg1.0_") + id + "001F");
  std::string text;
  if (!wide.empty()) {
    // Drops a stray last byte so that only whole UTF-16 units are converted: 7 bytes become 6,
    // which is 3 units.
    wide.resize(wide.size() & ~std::size_t(1));
    GFreeText utf8(
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.data()), glong(wide.size() / 2), nullptr, nullptr, nullptr));
    text = utf8.str();
  } else {
    const std::string narrow = msgStream(dir, std::string("__substg1.0_") + id + "001E");
    GFreeText utf8(g_convert(narrow.data(), gssize(narrow.size()), "UTF-8", "WINDOWS-1252", nullptr, nullptr, nullptr));
    // Bytes that don't convert are passed on as they are; cleanText below turns them into valid
    // UTF-8.
    text = utf8.p ? utf8.str() : narrow;
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return keepNewlines ? cleanText(text, true) : trim(cleanText(text, false));
}

// A fixed-size property from the properties stream; `header` is its header's length.
std::optional<std::uint64_t> msgFixed(GsfInfile* dir, std::uint32_t tag, std::size_t header) {
  const std::string props = msgStream(dir, "__properties_version1.0");
  // Entries are 16 bytes: the tag at offset 0 and the value at 8. A partial entry at the end is
  // ignored: with a 32-byte header and 70 bytes in all, the entries at 32 and 48 are read and the
  // one at 64 is not.
  for (std::size_t at = header; at + 16 <= props.size(); at += 16) {
    auto u32 = [&](std::size_t o) {
      std::uint32_t v = 0;
      // Builds the number from little-endian bytes whatever the host's byte order: 40 00 39 00
      // gives 0x00390040.
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(props[o + std::size_t(i)]);
      return v;
    };
    if (u32(at) != tag) continue;
    return (std::uint64_t(u32(at + 12)) << 32) | u32(at + 8);
  }
  return std::nullopt;
}

void msgMessage(UnpackSession& session, GsfInfile* dir, std::size_t header, const std::string& prefix, int depth) {
  session.countItem();
  const int index = session.nextMessageIndex();
  Envelope e;
  e.subject = msgString(dir, "0037");
  std::string address = msgString(dir, "5D01");  // the sender's SMTP address
  if (address.empty()) address = msgString(dir, "0C1F");
  // A leading slash marks a directory name rather than a mail address, so it is dropped and the
  // sender shows by name alone.
  if (!address.empty() && address[0] == '/') address.clear();
  e.from = nameAndAddress(msgString(dir, "0C1A"), address);
  // The second name and address pair is used only when the first gave neither a name nor an
  // address.
  if (e.from.empty()) e.from = nameAndAddress(msgString(dir, "0042"), msgString(dir, "0065"));
  e.to = msgString(dir, "0E04");
  e.cc = msgString(dir, "0E03");
  auto sent = msgFixed(dir, 0x00390040, header);        // PR_CLIENT_SUBMIT_TIME
  if (!sent) sent = msgFixed(dir, 0x0E060040, header);  // PR_MESSAGE_DELIVERY_TIME
  if (sent) e.date = fileTimeIso(*sent);
  e.text = msgString(dir, "1000", true);
  // A body of nothing but white space counts as missing. The HTML is then looked for as raw bytes,
  // with a larger cap than other streams, and after that as a string property.
  if (trim(e.text).empty()) {
    std::string html = msgStream(dir, "__substg1.0_10130102", 64u << 20);
    if (html.empty()) html = msgString(dir, "1013", true);
    e.text = htmlToText(html);
  }
  const Json meta = messageMeta(e, withoutSlash(prefix), index);

  std::vector<std::string> storages;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(dir, i);
    if (name && std::string(name).rfind("__attach_version1.0_#", 0) == 0) storages.emplace_back(name);
  }
  // Sorting makes the order of attachments, and the numbers given to unnamed ones, independent of
  // the order of the directory entries.
  std::sort(storages.begin(), storages.end());
  std::vector<std::string> names;
  // Holds the embedded messages open until this message's record is kept, so a parent's record
  // comes before theirs in the session's items.
  std::vector<GObjectRef<GsfInput>> embedded;
  int unnamed = 0;
  for (const auto& storage : storages) {
    GObjectRef<GsfInput> child(msgChild(dir, storage));
    if (!child.p || !GSF_IS_INFILE(child.p)) continue;
    GsfInfile* attach = GSF_INFILE(child.p);
    GsfInput* inner = msgChild(attach, "__substg1.0_3701000D");
    // The new reference passes to embedded here; when the child exists but is no storage, it is
    // released by hand below.
    if (inner && GSF_IS_INFILE(inner)) {
      embedded.emplace_back(inner);
      continue;
    }
    if (inner) g_object_unref(inner);
    GObjectRef<GsfInput> data(msgChild(attach, "__substg1.0_37010102"));
    if (!data.p) continue;  // a link to a file elsewhere: nothing stored
    session.countItem();
    ExtractedItem item;
    item.kind = "attachment";
    std::string given = msgString(attach, "3707");
    if (given.empty()) given = msgString(attach, "3704");
    item.name = attachmentName(given, index, unnamed);
    item.contentType = attachmentType(msgString(attach, "370E"), item.name);
    item.file = session.newFile();
    // The name is captured by copy because item has been moved into keepAttachment by the time
    // this runs, and the error text still needs it.
    const auto writeBytes = [&data, name = item.name](const fs::path& file) {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      std::vector<guint8> buf(64 * 1024);
      gsf_off_t left = gsf_input_size(data.p);
      while (left > 0) {
        // gsf_input_read fails unless it can deliver the full count, so the last chunk is cut to
        // what is left: 150,000 bytes are read as 65,536, 65,536 and 18,928.
        const std::size_t chunk = std::size_t(std::min<gsf_off_t>(left, gsf_off_t(buf.size())));
        if (!gsf_input_read(data.p, chunk, buf.data())) throw UnpackRefused("failed", "the message is damaged at " + name);
        out.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(chunk));
        left -= gsf_off_t(chunk);
      }
      if (!out) throw UnpackRefused("failed", "an attachment could not be stored");
    };
    session.keepAttachment(std::move(item), writeBytes, meta, index, prefix, depth, names);
  }
  session.keepMessageRecord(e, names, meta, index);

  for (auto& inner : embedded) {
    if (depth + 1 > session.limits().maxDepth) session.tooDeep();
    // An embedded message has a 24-byte properties header, against the 32 that readMsg passes for
    // the outermost one. The wrong length would put msgFixed out of step with the 16-byte entries,
    // and dates would not be found.
    msgMessage(session, GSF_INFILE(inner.p), 24, prefix, depth + 1);
  }
}

}  // namespace

void readMsg(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth) {
  static std::once_flag once;
  // The library is set up once per process, even when several threads read their first message
  // together.
  std::call_once(once, [] { gsf_init(); });
  GError* err = nullptr;
  GObjectRef<GsfInput> input(gsf_input_stdio_new(file.c_str(), &err));
  if (!input.p) {
    if (err) g_error_free(err);
    throw UnpackRefused("failed", "the message could not be read");
  }
  GObjectRef<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
  if (!ole.p) {
    if (err) g_error_free(err);
    throw UnpackRefused("failed", "the message is damaged: it is not a readable Outlook message");
  }
  // other OLE files (an old Word document named .msg) hold no message properties
  GObjectRef<GsfInput> props(msgChild(ole.p, "__properties_version1.0"));
  if (!props.p) throw UnpackRefused("failed", "the message is damaged: it is not a readable Outlook message");
  msgMessage(session, ole.p, 32, prefix, depth);
}

}  // namespace ledgrove::svc::unpacking
