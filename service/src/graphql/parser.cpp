/*
 * Turns the text of a GraphQL request into a Document of operations and fragments, or into one
 * syntax error with its position. A lexer cuts the text into tokens on demand, and a recursive
 * descent parser holds one token of lookahead and builds the tree from it. Both report trouble by
 * throwing a Failure, which ends the parse at the first error and is turned into the result's
 * error at the single entry point. Token count and nesting depth are bounded while reading, so an
 * oversized document stops early. Names are not resolved and duplicates are not looked for here.
 */
#include <cstring>
#include <string_view>

#include "graphql/ast.h"

namespace ledgrove::gql {

// Writes the type back in GraphQL notation by recursing from the outermost wrapper inwards: a
// NonNull around a List around a NonNull Int gives [Int!]!. List and NonNull need a non-null `of`.
std::string TypeRef::str() const {
  switch (kind) {
    case Kind::Named: return name;
    case Kind::List: return "[" + of->str() + "]";
    case Kind::NonNull: return of->str() + "!";
  }
  return name;
}

// Structural comparison: both chains of wrappers are walked in step until a Named type is reached,
// so [Int!] and [Int] differ at the second level.
bool operator==(const TypeRef& a, const TypeRef& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == TypeRef::Kind::Named) return a.name == b.name;
  return *a.of == *b.of;
}

namespace {

enum class Tok : std::uint8_t {
  End,
  Bang,
  Dollar,
  Amp,
  ParenL,
  ParenR,
  Spread,
  Colon,
  Equals,
  At,
  BracketL,
  BracketR,
  BraceL,
  Pipe,
  BraceR,
  Name,
  Int,
  Float,
  String,
  BlockString
};

struct Token {
  Tok kind = Tok::End;
  std::string value;  // names, number text, decoded string values
  Location loc;
};

// Thrown by the lexer and the parser alike. It is local to this translation unit, so parse() has
// to catch it; no caller outside could name it.
struct Failure {
  ParseError error;
};

// Plain ASCII ranges instead of isalpha(): the answer does not depend on the locale, and bytes
// above 0x7F, which may be negative as char, are simply not name characters.
bool isNameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameContinue(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point in one to four bytes; for example 0xE9 becomes C3 A9. It does no
// checking, so the caller must already have ruled out surrogates; string() does that while joining
// escape pairs.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not well formed.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  unsigned char c = s[i];
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else
    return 0;
  // A sequence cut off by the end of the text is malformed; this check also keeps the loop below
  // from reading past the view.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms are refused: C0 80 decodes to 0, which fits in one byte, so it is not well
  // formed as two.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Holds a view of the source, which must outlive the lexer; tokens copy their text and do not
// depend on it.
class Lexer {
 public:
  Lexer(std::string_view src, std::size_t maxTokens) : src_(src), maxTokens_(maxTokens) {
    if (src_.size() >= 3 && std::memcmp(src_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;  // BOM
  }

  Token next() {
    // The closing End token counts as well: with a limit of 5, a document of 4 tokens passes and
    // one of 5 fails when End is asked for.
    if (++count_ > maxTokens_) fail("document has too many tokens");
    skipIgnored();
    Token t;
    // Taken after skipping blanks and before reading anything, so the location is the token's
    // first byte even for a block string spanning lines.
    t.loc = here();
    // The default kind is End, so the untouched token is the end marker, and asking again at the
    // end yields it again.
    if (pos_ >= src_.size()) return t;
    char c = src_[pos_];
    auto single = [&](Tok k) {
      ++pos_;
      t.kind = k;
      return t;
    };
    switch (c) {
      case '!': return single(Tok::Bang);
      case '$': return single(Tok::Dollar);
      case '&': return single(Tok::Amp);
      case '(': return single(Tok::ParenL);
      case ')': return single(Tok::ParenR);
      case ':': return single(Tok::Colon);
      case '=': return single(Tok::Equals);
      case '@': return single(Tok::At);
      case '[': return single(Tok::BracketL);
      case ']': return single(Tok::BracketR);
      case '{': return single(Tok::BraceL);
      case '|': return single(Tok::Pipe);
      case '}': return single(Tok::BraceR);
      case '.':
        if (src_.substr(pos_, 3) == "...") {
          pos_ += 3;
          t.kind = Tok::Spread;
          return t;
        }
        // fail() does not return, so control cannot fall into the string case.
        fail("unexpected character '.'");
      case '"':
        // The triple quote must be tried first; otherwise """ would read as an empty string
        // followed by the start of another one.
        if (src_.substr(pos_, 3) == "\"\"\"") return blockString(t);
        return string(t);
      default: break;
    }
    if (isNameStart(c)) {
      std::size_t start = pos_;
      while (pos_ < src_.size() && isNameContinue(src_[pos_])) ++pos_;
      t.kind = Tok::Name;
      t.value.assign(src_.substr(start, pos_ - start));
      return t;
    }
    if (c == '-' || isDigit(c)) return number(t);
    if (static_cast<unsigned char>(c) < 0x20) fail("invalid character in document");
    // A byte of a multi-byte character is shown as ?, since one byte of it alone would make the
    // message invalid UTF-8.
    fail(std::string("unexpected character '") + (static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "?") + "'");
  }

  // Reports where scanning stands now, which may be in the middle of a token. The parser uses
  // failAt() with its token's own location, because by then the lexer has already moved past that
  // token.
  [[noreturn]] void fail(const std::string& message) { failAt(message, here()); }
  [[noreturn]] void failAt(const std::string& message, Location loc) {
    throw Failure{ParseError{"Syntax Error: " + message, loc}};
  }

 private:
  // Lines and columns count from 1, and columns count bytes, not characters.
  Location here() const { return Location{line_, std::uint32_t(pos_ - lineStart_ + 1)}; }

  // Call only after pos_ has moved past the line ending, since the new line is taken to begin at
  // pos_.
  void newline() {
    ++line_;
    lineStart_ = pos_;
  }

  void skipIgnored() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == ',') {
        ++pos_;
      } else if (c == '\n') {
        ++pos_;
        newline();
      } else if (c == '\r') {
        ++pos_;
        // A CR LF pair is one line ending; counting both would shift each later line number.
        if (pos_ < src_.size() && src_[pos_] == '\n') ++pos_;
        newline();
      } else if (c == '#') {
        while (pos_ < src_.size() && src_[pos_] != '\n' && src_[pos_] != '\r') ++pos_;
      } else if (src_.substr(pos_, 3) == "\xEF\xBB\xBF") {
        pos_ += 3;
      } else {
        break;
      }
    }
  }

  // Checks the form of a number but converts nothing: the token keeps the source text, so size and
  // precision are left to whoever reads it. 0, -0 and 1.5e3 are accepted; 01, 1. and 1e are not.
  Token number(Token& t) {
    std::size_t start = pos_;
    bool isFloat = false;
    if (src_[pos_] == '-') ++pos_;
    if (pos_ >= src_.size() || !isDigit(src_[pos_])) fail("invalid number, expected digit");
    if (src_[pos_] == '0') {
      ++pos_;
      if (pos_ < src_.size() && isDigit(src_[pos_])) fail("invalid number, unexpected digit after 0");
    } else {
      while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
    }
    if (pos_ < src_.size() && src_[pos_] == '.') {
      isFloat = true;
      ++pos_;
      if (pos_ >= src_.size() || !isDigit(src_[pos_])) fail("invalid number, expected digit after '.'");
      while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
    }
    if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      isFloat = true;
      ++pos_;
      if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) ++pos_;
      if (pos_ >= src_.size() || !isDigit(src_[pos_])) fail("invalid number, expected digit in exponent");
      while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
    }
    // Without this check 12abc would quietly split into the Int 12 and the Name abc.
    if (pos_ < src_.size() && (src_[pos_] == '.' || isNameStart(src_[pos_])))
      fail("invalid number, unexpected character after number");
    t.kind = isFloat ? Tok::Float : Tok::Int;
    t.value.assign(src_.substr(start, pos_ - start));
    return t;
  }

  int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::uint32_t readHex4() {
    if (pos_ + 4 > src_.size()) fail("invalid unicode escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hexDigit(src_[pos_ + i]);
      if (d < 0) fail("invalid unicode escape");
      v = v * 16 + std::uint32_t(d);
    }
    pos_ += 4;
    return v;
  }

  Token string(Token& t) {
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= src_.size()) fail("unterminated string");
      char c = src_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      // An ordinary string may not span lines, so no line counting is needed in this loop.
      if (c == '\n' || c == '\r') fail("unterminated string");
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') fail("invalid character within string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= src_.size()) fail("unterminated string");
        char e = src_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t cp = readHex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              // a leading surrogate must be followed by an escaped trailing one
              if (src_.substr(pos_, 2) != "\\u") fail("invalid unicode escape, lone surrogate");
              pos_ += 2;
              std::uint32_t lo = readHex4();
              if (lo < 0xDC00 || lo > 0xDFFF) fail("invalid unicode escape, lone surrogate");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              fail("invalid unicode escape, lone surrogate");
            }
            appendUtf8(out, cp);
            break;
          }
          default: fail("invalid escape sequence");
        }
        continue;
      }
      // Raw text is checked and copied one whole character at a time, so a decoded value is always
      // valid UTF-8.
      std::size_t n = utf8Length(src_, pos_);
      if (n == 0) fail("invalid UTF-8 in string");
      out.append(src_.substr(pos_, n));
      pos_ += n;
    }
    t.kind = Tok::String;
    t.value = std::move(out);
    return t;
  }

  // Collects the raw text first and strips indentation afterwards, since the common indent is
  // known only once all lines are read. A backslash is ordinary text here except in front of a
  // triple quote.
  Token blockString(Token& t) {
    pos_ += 3;
    std::string raw;
    while (true) {
      if (pos_ >= src_.size()) fail("unterminated block string");
      if (src_.substr(pos_, 3) == "\"\"\"") {
        pos_ += 3;
        break;
      }
      if (src_.substr(pos_, 4) == "\\\"\"\"") {
        raw += "\"\"\"";
        pos_ += 4;
        continue;
      }
      char c = src_[pos_];
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
        fail("invalid character within block string");
      if (c == '\n' || c == '\r') {
        // Each kind of line ending becomes a single \n, the only separator blockValue() splits on.
        raw += '\n';
        ++pos_;
        if (c == '\r' && pos_ < src_.size() && src_[pos_] == '\n') ++pos_;
        newline();
        continue;
      }
      std::size_t n = utf8Length(src_, pos_);
      if (n == 0) fail("invalid UTF-8 in block string");
      raw.append(src_.substr(pos_, n));
      pos_ += n;
    }
    t.kind = Tok::BlockString;
    t.value = blockValue(raw);
    return t;
  }

  // Common indentation and blank leading/trailing lines are not part of the value.
  static std::string blockValue(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Running to i == raw.size() closes the last line, which has no \n after it; an empty text
    // thus gives one empty line.
    for (std::size_t i = 0; i <= raw.size(); ++i) {
      if (i == raw.size() || raw[i] == '\n') {
        lines.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    std::size_t common = std::string::npos;
    // The first line is left out because it follows the opening quotes directly and its indent
    // says nothing about the block. Lines of blanks alone do not lower the common indent either.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto& l = lines[i];
      std::size_t indent = 0;
      while (indent < l.size() && (l[indent] == ' ' || l[indent] == '\t')) ++indent;
      if (indent < l.size() && indent < common) common = indent;
    }
    if (common != std::string::npos)
      for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = lines[i].size() > common ? lines[i].substr(common) : "";
    auto blank = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };
    std::size_t first = 0, last = lines.size();
    while (first < last && blank(lines[first])) ++first;
    while (last > first && blank(lines[last - 1])) --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) out += '\n';
      out += lines[i];
    }
    return out;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  // Offset of the current line's first byte, from which here() derives the column.
  std::size_t lineStart_ = 0;
  std::size_t count_ = 0;
  std::size_t maxTokens_;
};

// Names for error messages: punctuation appears in quotes, token classes by name.
const char* tokName(Tok k) {
  switch (k) {
    case Tok::End: return "<EOF>";
    case Tok::Bang: return "\"!\"";
    case Tok::Dollar: return "\"$\"";
    case Tok::Amp: return "\"&\"";
    case Tok::ParenL: return "\"(\"";
    case Tok::ParenR: return "\")\"";
    case Tok::Spread: return "\"...\"";
    case Tok::Colon: return "\":\"";
    case Tok::Equals: return "\"=\"";
    case Tok::At: return "\"@\"";
    case Tok::BracketL: return "\"[\"";
    case Tok::BracketR: return "\"]\"";
    case Tok::BraceL: return "\"{\"";
    case Tok::Pipe: return "\"|\"";
    case Tok::BraceR: return "\"}\"";
    case Tok::Name: return "Name";
    case Tok::Int: return "Int";
    case Tok::Float: return "Float";
    case Tok::String: return "String";
    case Tok::BlockString: return "BlockString";
  }
  return "token";
}

// Each method starts with tok_ on the first token of its construct and leaves it on the first
// token after it. A location must therefore be copied from tok_ before anything is consumed.
class Parser {
 public:
  Parser(std::string_view src, const ParseLimits& limits) : lex_(src, limits.maxTokens), maxDepth_(limits.maxDepth) {
    // Reading the first token can already throw, so construction belongs inside the same try block
    // as document().
    tok_ = lex_.next();
  }

  Document document() {
    Document doc;
    // Text holding only blanks and comments is an error, so a returned document has at least one
    // definition.
    if (tok_.kind == Tok::End) lex_.failAt("unexpected <EOF>, a document needs a definition", tok_.loc);
    // Operations and fragments go into separate lists, each in source order. Several unnamed
    // operations or repeated names are accepted at this stage.
    while (tok_.kind != Tok::End) {
      if (tok_.kind == Tok::BraceL) {
        OperationDefinition op;
        op.loc = tok_.loc;
        op.selectionSet = selectionSet();
        doc.operations.push_back(std::move(op));
      } else if (tok_.kind == Tok::Name) {
        if (tok_.value == "query" || tok_.value == "mutation" || tok_.value == "subscription") {
          doc.operations.push_back(operation());
        } else if (tok_.value == "fragment") {
          doc.fragments.push_back(fragment());
        } else {
          // type-system definitions are not executable
          unexpected();
        }
      } else {
        unexpected();
      }
    }
    return doc;
  }

 private:
  // Counts one level for as long as its method runs. selectionSet(), type() and value() share the
  // counter, and each recursive path passes through one of them, so the limit also bounds the call
  // stack. { a { b(x: 1) } } reaches depth 3: two selection sets and the value. When the
  // constructor throws, the destructor does not run, but the parse is over then anyway.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > p.maxDepth_) p.lex_.failAt("document is nested too deeply", p.tok_.loc);
    }
    ~DepthGuard() { --p.depth_; }
  };

  [[noreturn]] void unexpected() {
    std::string what = tok_.kind == Tok::Name ? "Name \"" + tok_.value + "\"" : tokName(tok_.kind);
    lex_.failAt("unexpected " + what, tok_.loc);
  }

  // Reads the next token at once, so a lexical error there surfaces before the current construct
  // is complete.
  void advance() { tok_ = lex_.next(); }

  bool peek(Tok k) const { return tok_.kind == k; }
  bool peekKeyword(const char* kw) const { return tok_.kind == Tok::Name && tok_.value == kw; }

  Token expect(Tok k) {
    if (tok_.kind != k) {
      std::string got = tok_.kind == Tok::Name ? "Name \"" + tok_.value + "\"" : tokName(tok_.kind);
      lex_.failAt(std::string("expected ") + tokName(k) + ", found " + got, tok_.loc);
    }
    // The moved-from token is replaced by advance() straight away, so nobody sees it empty.
    Token t = std::move(tok_);
    advance();
    return t;
  }

  void expectKeyword(const char* kw) {
    if (!peekKeyword(kw)) lex_.failAt(std::string("expected \"") + kw + "\"", tok_.loc);
    advance();
  }

  std::string name() { return expect(Tok::Name).value; }

  OperationDefinition operation() {
    OperationDefinition op;
    op.loc = tok_.loc;
    const std::string kw = name();
    // document() has let only the three keywords through, which is why the last branch needs no
    // test.
    op.type = kw == "query"      ? OperationDefinition::Type::Query
              : kw == "mutation" ? OperationDefinition::Type::Mutation
                                 : OperationDefinition::Type::Subscription;
    if (peek(Tok::Name)) op.name = name();
    if (peek(Tok::ParenL)) {
      advance();
      // The body runs before the test, so empty parentheses fail on the missing $ instead of
      // passing as an empty list.
      do op.variables.push_back(variableDefinition());
      while (!peek(Tok::ParenR));
      advance();
    }
    op.directives = directives(false);
    op.selectionSet = selectionSet();
    return op;
  }

  VariableDefinition variableDefinition() {
    VariableDefinition v;
    v.loc = tok_.loc;
    expect(Tok::Dollar);
    v.name = name();
    expect(Tok::Colon);
    v.type = type();
    if (peek(Tok::Equals)) {
      advance();
      // A default is a constant: the flag is handed down through lists and objects, so [$x] is
      // refused as well as $x.
      v.defaultValue = value(true);
    }
    v.directives = directives(true);
    return v;
  }

  TypeRef type() {
    DepthGuard guard(*this);
    TypeRef t;
    if (peek(Tok::BracketL)) {
      advance();
      TypeRef inner = type();
      expect(Tok::BracketR);
      t = TypeRef::listOf(std::move(inner));
    } else {
      t = TypeRef::named(name());
    }
    // At most one ! is taken per level, so a NonNull never directly wraps another NonNull.
    if (peek(Tok::Bang)) {
      advance();
      t = TypeRef::nonNull(std::move(t));
    }
    return t;
  }

  FragmentDefinition fragment() {
    FragmentDefinition f;
    f.loc = tok_.loc;
    expectKeyword("fragment");
    // A fragment called on could not be spread, since selection() reads ...on as the start of a
    // type condition.
    if (peekKeyword("on")) lex_.failAt("unexpected Name \"on\", a fragment needs a name", tok_.loc);
    f.name = name();
    expectKeyword("on");
    f.typeCondition = name();
    f.directives = directives(false);
    f.selectionSet = selectionSet();
    return f;
  }

  SelectionSet selectionSet() {
    DepthGuard guard(*this);
    SelectionSet set;
    set.loc = tok_.loc;
    expect(Tok::BraceL);
    // At least one selection is required: { } fails in selection(), where a name or a spread is
    // expected.
    do set.items.push_back(selection());
    while (!peek(Tok::BraceR));
    advance();
    return set;
  }

  Selection selection() {
    Selection s;
    s.loc = tok_.loc;
    if (peek(Tok::Spread)) {
      advance();
      // One token after the spread decides: ...Fields is a named spread, while ... on User {, ...
      // @include(if: $x) { and ... { are inline fragments, the last two without a type condition.
      if (peek(Tok::Name) && tok_.value != "on") {
        s.kind = Selection::Kind::FragmentSpread;
        s.name = name();
        s.directives = directives(false);
        return s;
      }
      s.kind = Selection::Kind::InlineFragment;
      if (peekKeyword("on")) {
        advance();
        s.typeCondition = name();
      }
      s.directives = directives(false);
      s.selectionSet = selectionSet();
      s.hasSelectionSet = true;
      return s;
    }
    s.kind = Selection::Kind::Field;
    // Whether the first name is an alias shows only at the next token: total: count gives alias
    // total and name count, a lone count just the name.
    std::string first = name();
    if (peek(Tok::Colon)) {
      advance();
      s.alias = std::move(first);
      s.name = name();
    } else {
      s.name = std::move(first);
    }
    if (peek(Tok::ParenL)) s.arguments = arguments(false);
    s.directives = directives(false);
    if (peek(Tok::BraceL)) {
      s.selectionSet = selectionSet();
      s.hasSelectionSet = true;
    }
    return s;
  }

  // Keeps arguments in source order, repeated names included. Empty parentheses are an error; a
  // field without arguments has no parentheses.
  std::vector<Argument> arguments(bool isConst) {
    std::vector<Argument> args;
    expect(Tok::ParenL);
    do {
      Argument a;
      a.loc = tok_.loc;
      a.name = name();
      expect(Tok::Colon);
      a.value = value(isConst);
      args.push_back(std::move(a));
    } while (!peek(Tok::ParenR));
    advance();
    return args;
  }

  std::vector<Directive> directives(bool isConst) {
    std::vector<Directive> out;
    while (peek(Tok::At)) {
      Directive d;
      d.loc = tok_.loc;
      advance();
      d.name = name();
      if (peek(Tok::ParenL)) d.arguments = arguments(isConst);
      out.push_back(std::move(d));
    }
    return out;
  }

  // Reads one value, recursing for lists and objects. A scalar counts as a level of depth too.
  // Numbers stay as text, and a variable keeps its name without the $.
  Value value(bool isConst) {
    DepthGuard guard(*this);
    Value v;
    v.loc = tok_.loc;
    switch (tok_.kind) {
      case Tok::Dollar:
        if (isConst) lex_.failAt("unexpected variable in a constant value", tok_.loc);
        advance();
        v.kind = Value::Kind::Variable;
        v.text = name();
        return v;
      case Tok::Int:
        v.kind = Value::Kind::Int;
        v.text = expect(Tok::Int).value;
        return v;
      case Tok::Float:
        v.kind = Value::Kind::Float;
        v.text = expect(Tok::Float).value;
        return v;
      case Tok::String:
      case Tok::BlockString:
        v.kind = Value::Kind::String;
        v.text = std::move(tok_.value);
        advance();
        return v;
      case Tok::BracketL:
        advance();
        v.kind = Value::Kind::List;
        while (!peek(Tok::BracketR)) v.list.push_back(value(isConst));
        advance();
        return v;
      case Tok::BraceL:
        advance();
        v.kind = Value::Kind::Object;
        while (!peek(Tok::BraceR)) {
          ObjectField f;
          f.loc = tok_.loc;
          f.name = name();
          expect(Tok::Colon);
          f.value = value(isConst);
          v.fields.push_back(std::move(f));
        }
        advance();
        return v;
      case Tok::Name:
        if (tok_.value == "true" || tok_.value == "false") {
          v.kind = Value::Kind::Boolean;
          v.boolean = tok_.value == "true";
        } else if (tok_.value == "null") {
          v.kind = Value::Kind::Null;
        } else {
          // Any name other than true, false and null is an enum value; whether such a value exists
          // is not asked here.
          v.kind = Value::Kind::Enum;
          v.text = tok_.value;
        }
        advance();
        return v;
      default: unexpected();
    }
  }

  Lexer lex_;
  Token tok_;
  // Shared by all DepthGuards alive at the moment.
  std::size_t depth_ = 0;
  std::size_t maxDepth_;
};

}  // namespace

// The source needs to live only for the length of the call. The document is assigned only after a
// complete parse, so a failure never hands back a half-built tree. Only Failure is caught; other
// exceptions, such as running out of memory, pass to the caller.
ParseResult parse(std::string_view source, const ParseLimits& limits) {
  ParseResult result;
  try {
    Parser p(source, limits);
    result.document = p.document();
  } catch (const Failure& f) {
    result.error = f.error;
  }
  return result;
}

}  // namespace ledgrove::gql
