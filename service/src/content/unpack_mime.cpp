// Internet mail through GMime: mbox exports and single .eml messages, with their
// attachments and the messages attached to them.
#include <gmime/gmime.h>

#include <fcntl.h>

#include <mutex>

#include "content/unpack_session.h"
#include "core/util.h"

namespace ledgrove::svc::unpacking {

namespace {

void initMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// The pointers are borrowed from the message's own tree, so they are valid only while that message
// is alive.
struct MimeParts {
  std::vector<std::string> plain, html;
  std::vector<GMimeObject*> attachments;  // parts and attached messages, in order
};

// Walks the tree depth first and flattens nested multiparts, so the order in the lists is the
// order in the message. Both versions of a multipart/alternative body are collected;
// readMimeMessage chooses between them.
void collectParts(GMimeObject* part, MimeParts& out) {
  if (GMIME_IS_MULTIPART(part)) {
    GMimeMultipart* mp = GMIME_MULTIPART(part);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) collectParts(g_mime_multipart_get_part(mp, i), out);
    return;
  }
  // An attached message is kept whole and not walked, otherwise its text would be mixed into the
  // outer message's body.
  if (GMIME_IS_MESSAGE_PART(part)) {
    out.attachments.push_back(part);
    return;
  }
  if (!GMIME_IS_PART(part)) return;
  GMimePart* p = GMIME_PART(part);
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
  const bool html = type && g_mime_content_type_is_type(type, "text", "html");
  // Text counts as body only when it has no file name and isn't marked as an attachment: a
  // text/plain part named notes.txt goes to the attachments.
  if ((text || html) && !g_mime_part_is_attachment(p) && !g_mime_part_get_filename(p) && GMIME_IS_TEXT_PART(part)) {
    GFreeText body(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    (text ? out.plain : out.html).push_back(body.str());
    return;
  }
  out.attachments.push_back(part);
}

std::string mimeAddresses(InternetAddressList* list) {
  if (!list || internet_address_list_length(list) == 0) return "";
  GFreeText s(internet_address_list_to_string(list, nullptr, FALSE));
  return trim(cleanText(s.str(), false));
}

void readMimeMessage(UnpackSession& session, GMimeMessage* message, const std::string& prefix, int depth) {
  session.countItem();
  const int index = session.nextMessageIndex();
  Envelope e;
  e.from = mimeAddresses(g_mime_message_get_from(message));
  e.to = mimeAddresses(g_mime_message_get_to(message));
  e.cc = mimeAddresses(g_mime_message_get_cc(message));
  const char* rawSubject = g_mime_message_get_subject(message);
  e.subject = trim(cleanText(rawSubject ? rawSubject : "", false));
  if (GDateTime* d = g_mime_message_get_date(message)) {
    // The format below writes a literal Z, so the time has to be in UTC first: 09:30 at +02:00
    // becomes 07:30Z.
    GDateTime* utc = g_date_time_to_utc(d);
    GFreeText text(g_date_time_format(utc, "%Y-%m-%dT%H:%M:%SZ"));
    g_date_time_unref(utc);
    e.date = text.str();
  }
  const Json meta = messageMeta(e, withoutSlash(prefix), index);

  MimeParts parts;
  if (GMimeObject* body = g_mime_message_get_mime_part(message)) collectParts(body, parts);
  for (const auto& t : parts.plain) e.text += (e.text.empty() ? "" : "\n\n") + t;
  // HTML is converted only when the plain parts gave nothing, so a message sent in both forms
  // doesn't show its text twice.
  if (e.text.empty())
    for (const auto& h : parts.html) e.text += (e.text.empty() ? "" : "\n\n") + htmlToText(h);

  // attachments first, so the message's text can name them
  std::vector<std::string> names;
  std::vector<GMimeMessage*> attachedMessages;
  int unnamed = 0;
  for (GMimeObject* part : parts.attachments) {
    if (GMIME_IS_MESSAGE_PART(part)) {
      // Set aside until this message's record is kept; the pointer still belongs to the outer
      // message.
      if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) attachedMessages.push_back(inner);
      continue;
    }
    GMimePart* p = GMIME_PART(part);
    // Counted before a file is asked for, so going over maxItems leaves no file behind for this
    // part.
    session.countItem();
    ExtractedItem item;
    item.kind = "attachment";
    const char* fname = g_mime_part_get_filename(p);
    item.name = attachmentName(fname ? fname : "", index, unnamed);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    GFreeText mime(type ? g_mime_content_type_get_mime_type(type) : nullptr);
    item.contentType = attachmentType(mime.str(), item.name);
    item.file = session.newFile();
    const auto writeBytes = [p](const fs::path& file) {
      GError* err = nullptr;
      GObjectRef<GMimeStream> out(g_mime_stream_fs_open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, &err));
      if (!out.p) {
        if (err) g_error_free(err);
        throw UnpackRefused("failed", "an attachment could not be stored");
      }
      // Writes the decoded bytes, not the base64 or quoted-printable form. A part without content
      // leaves an empty file.
      if (GMimeDataWrapper* content = g_mime_part_get_content(p)) g_mime_data_wrapper_write_to_stream(content, out.p);
      g_mime_stream_flush(out.p);
    };
    session.keepAttachment(std::move(item), writeBytes, meta, index, prefix, depth, names);
  }
  session.keepMessageRecord(e, names, meta, index);

  for (GMimeMessage* inner : attachedMessages) {
    // This recursion doesn't pass through open(), so the depth limit is checked here as well. The
    // prefix stays the same: attached messages are told apart by index, not by path.
    if (depth + 1 > session.limits().maxDepth) session.tooDeep();
    readMimeMessage(session, inner, prefix, depth + 1);
  }
}

}  // namespace

void readMimeMessages(UnpackSession& session, const fs::path& file, bool mbox, const std::string& prefix, int depth) {
  initMime();
  GError* err = nullptr;
  GObjectRef<GMimeStream> stream(g_mime_stream_fs_open(file.c_str(), O_RDONLY, 0, &err));
  if (!stream.p) {
    if (err) g_error_free(err);
    throw UnpackRefused("failed", "the mailbox could not be read");
  }
  GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  int found = 0;
  while (!g_mime_parser_eos(parser.p)) {
    GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    // A message that can't be built ends the loop. Those read before it stay, and the call fails
    // below only if there were none.
    if (!message.p) break;
    ++found;
    readMimeMessage(session, message.p, prefix, depth);
    // An .eml is read as one message, so anything after it is left unread.
    if (!mbox) break;
  }
  if (found == 0) throw UnpackRefused("failed", mbox ? "no messages were found in the mailbox" : "the message could not be read");
}

}  // namespace ledgrove::svc::unpacking
