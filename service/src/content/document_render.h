#pragma once
// What the service reads out of and draws from stored documents: the text of a PDF, and
// the stamped review copy of a PDF or picture. Poppler, Cairo and GdkPixbuf are used here
// only, so no other unit pays for their headers.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ledgrove::svc {

// The text of every page, pages separated by form feeds; none when the file is not a readable PDF.
std::optional<std::string> pdfText(const std::filesystem::path& file, std::size_t maxBytes);

// A PNG of the document (its first pages one under the other, or the picture) under a band
// holding `stamp`, which is also drawn faintly across it; none when it cannot be drawn.
std::optional<std::string> stampedPreviewPng(const std::filesystem::path& file, bool isPdf, const std::string& stamp);

// A PNG of `text` (a message body, the text kept of an office document) in a monospaced
// font, stamped as the review copy of a picture is; a text longer than one picture holds
// ends with a line saying so. None when it cannot be drawn.
std::optional<std::string> stampedTextPreviewPng(const std::string& text, const std::string& stamp);

// A stamped copy to hand out: every page of a PDF, as a PDF, or the picture as a PNG, at
// the resolution it has, with `stamp` on a band the copy grows by above the content, never
// over it; none when it cannot be drawn.
std::optional<std::string> stampedReleaseCopy(const std::filesystem::path& file, bool isPdf, const std::string& stamp);

}  // namespace ledgrove::svc
