#pragma once
// The pure half of searching kept file text: the user's term as one full-text phrase,
// and the snippets cut around the matches the index marked. Offsets in a snippet count
// UTF-16 code units, which is how the page's strings index.
#include <cstddef>
#include <string>
#include <vector>

namespace ledgrove::svc {

// Bytes the index never sees in a body, so that they can mark matches in its output.
inline constexpr char kMatchOpen = '\x01';
inline constexpr char kMatchClose = '\x02';

// The term as a quoted full-text phrase: its quotes doubled, nothing in it read as query syntax.
std::string ftsPhrase(const std::string& term);

// The text as the index keeps it: the two marker bytes become blanks.
std::string indexableBody(std::string text);

struct TextSnippet {
  std::string text;
  std::size_t matchStart = 0;   // UTF-16 code units into `text`
  std::size_t matchLength = 0;  // UTF-16 code units
};

struct MarkedMatches {
  std::size_t count = 0;
  std::vector<TextSnippet> snippets;
};

struct SnippetLimits {
  std::size_t maxSnippets = 3;
  std::size_t context = 60;  // characters kept on each side of a match
};

// Reads text whose matches are wrapped in kMatchOpen / kMatchClose: how many there are,
// and up to `maxSnippets` snippets, one per match that an earlier snippet does not
// already show. Runs of white space read as one blank.
MarkedMatches snippetsFromMarked(const std::string& marked, const SnippetLimits& limits = {});

// Characters (code points) of UTF-8 text.
std::size_t codePointCount(const std::string& utf8);

}  // namespace ledgrove::svc
