#pragma once
// The text of an office document, kept for search like a PDF's: Word, Excel and PowerPoint
// (.docx, .xlsx, .pptx) and OpenDocument (.odt, .ods, .odp) files, all ZIP packages of XML
// parts. Only the parts that hold what a reader sees are read, each within a size limit.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ledgrove::svc {

// True when the type or name says the file is one of the documents read here.
bool isOfficeDocument(const std::string& contentType, const std::string& name);

// Paragraphs, rows and slides on lines of their own, cut to `maxBytes` on a character
// boundary; empty when the package holds no text; none when it is not such a document.
std::optional<std::string> officeText(const std::filesystem::path& file, const std::string& contentType, const std::string& name,
                                      std::size_t maxBytes);

}  // namespace ledgrove::svc
