#pragma once
// Archives, office packages and Outlook messages made in the test, with the same libraries
// the service reads them with (libarchive writes, libgsf writes OLE compound files).
#include <archive.h>
#include <archive_entry.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <string>
#include <utility>
#include <vector>

namespace ledgrove::svctest {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;

inline la_ssize_t appendArchiveBytes(archive*, void* out, const void* data, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
  return la_ssize_t(n);
}

// An archive of the given entries: `format` is one of libarchive's writer formats ("zip",
// "7zip", "ustar", "raw"), `filter` a compression ("gzip", "bzip2", "xz") or empty.
inline std::string archiveOf(const ArchiveEntries& entries, const std::string& format = "zip", const std::string& filter = "",
                             bool stored = false) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_by_name(a, format.c_str());
  if (!filter.empty()) archive_write_add_filter_by_name(a, filter.c_str());
  if (stored) archive_write_set_format_option(a, "zip", "compression", "store");
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &out, nullptr, appendArchiveBytes, nullptr);
  for (const auto& [name, bytes] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    const bool folder = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, folder ? 0755 : 0644);
    archive_entry_set_size(e, folder ? 0 : la_int64_t(bytes.size()));
    archive_write_header(a, e);
    if (!folder) archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// An Outlook message: MAPI string properties (id → UTF-8 text, written as UTF-16), the
// submit time as a FILETIME, and attachments (file name, bytes).
struct MsgFixture {
  std::vector<std::pair<std::string, std::string>> strings;
  std::uint64_t submitTime = 0;
  ArchiveEntries attachments;
  bool properties = true;  // false: an OLE file that is no message
};

inline void writeMsgStream(GsfOutfile* dir, const std::string& name, const std::string& bytes) {
  GsfOutput* s = gsf_outfile_new_child(dir, name.c_str(), FALSE);
  gsf_output_write(s, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
  gsf_output_close(s);
  g_object_unref(s);
}

inline std::string utf16le(const std::string& utf8) {
  glong n = 0;
  gunichar2* w = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &n, nullptr);
  std::string out(reinterpret_cast<const char*>(w), std::size_t(n) * 2);
  g_free(w);
  return out;
}

inline std::string msgOf(const MsgFixture& m) {
  gsf_init();
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  for (const auto& [id, text] : m.strings) writeMsgStream(ole, "__substg1.0_" + id + "001F", utf16le(text));
  std::string props(32, '\0');  // a top-level message's header, then one 16-byte entry
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) props += char((v >> (8 * i)) & 0xff);
  };
  put32(0x00390040);
  put32(0);
  put32(std::uint32_t(m.submitTime & 0xffffffffu));
  put32(std::uint32_t(m.submitTime >> 32));
  if (m.properties) writeMsgStream(ole, "__properties_version1.0", props);
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "__attach_version1.0_#%08zX", i);
    GsfOutfile* att = GSF_OUTFILE(gsf_outfile_new_child(ole, name, TRUE));
    writeMsgStream(att, "__substg1.0_3707001F", utf16le(m.attachments[i].first));
    writeMsgStream(att, "__substg1.0_37010102", m.attachments[i].second);
    writeMsgStream(att, "__properties_version1.0", std::string(8, '\0'));
    gsf_output_close(GSF_OUTPUT(att));
    g_object_unref(att);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  const auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
  std::string out(reinterpret_cast<const char*>(data), std::size_t(gsf_output_size(mem)));
  g_object_unref(mem);
  return out;
}

}  // namespace ledgrove::svctest
