/*
 * Checks the parsing and verification of minisign keys and signatures. A TestSigner makes genuine
 * material, the line helpers damage one part of it, and check runs the same steps for each case:
 * parse the key, parse the signature, verify the data. A signature text has four lines: untrusted
 * comment, file signature, trusted comment and global signature, and the cases address them by
 * index 0 to 3. Failures must carry the right error code as well, because a missing key is
 * reported differently from a bad one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_signer.h"
#include "updater/minisign.h"

namespace ledgrove::updater::minisign {
namespace {

using testing::as_bytes;
using testing::base64;
using testing::TestSigner;

// Text after the last newline is dropped, so the input has to end with one to come back whole from
// join_lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Ends each line, the last included, with eol, which lets the same lines be written with CRLF.
std::string join_lines(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// Replaces one line by its zero-based index; an index past the end throws instead of quietly
// leaving the text intact.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  auto lines = split_lines(text);
  lines.at(index) = line;
  return join_lines(lines);
}

// Flips one bit inside the base64 payload of a line, keeping it valid base64.
std::string flip_base64_char(std::string line, std::size_t at) {
  // 'A' becomes 'B' and any other character becomes 'A', so the result differs from the input and
  // stays within the Base64 alphabet. The damage thus reaches the verification instead of stopping
  // at the decoder.
  line.at(at) = line[at] == 'A' ? 'B' : 'A';
  return line;
}

// Returns the first error met, so a bad key hides a bad signature.
Result<void> check(const std::string& key_text, const std::string& sig_text, std::string_view data) {
  auto key = parse_public_key(key_text);
  if (!key) return key.error();
  auto sig = parse_signature(sig_text);
  if (!sig) return sig.error();
  return verify(key.value(), sig.value(), as_bytes(data));
}

class Minisign : public ::testing::Test {
 protected:
  TestSigner signer;
  // The length is given because the text contains a NUL, at which a plain literal would end.
  // Together with the 0xff byte it makes the data binary.
  std::string data = std::string("installer\0bytes\xff", 16);
};

// Covers both algorithms, a key with and without its comment line, and CRLF line endings. An empty
// file and an empty trusted comment are valid too and must not be taken for missing input.
TEST_F(Minisign, AcceptsValidSignaturesInEveryLayout) {
  struct Case {
    const char* name;
    std::string key;
    std::string sig;
    std::string data;
  };
  std::string prehashed = signer.sign(as_bytes(data), Algorithm::prehashed);
  const Case cases[] = {
      {"prehashed, key file", signer.public_key_file(), prehashed, data},
      {"prehashed, bare key line", signer.public_key_line(), prehashed, data},
      {"plain", signer.public_key_file(), signer.sign(as_bytes(data), Algorithm::plain), data},
      {"CRLF line endings", join_lines(split_lines(signer.public_key_file()), "\r\n"), join_lines(split_lines(prehashed), "\r\n"),
       data},
      {"empty file", signer.public_key_file(), signer.sign({}, Algorithm::plain), ""},
      {"empty trusted comment", signer.public_key_file(), signer.sign(as_bytes(data), Algorithm::prehashed, ""), data},
  };
  for (const auto& c : cases) {
    auto result = check(c.key, c.sig, c.data);
    EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error().message);
  }
}

// The tab and the space inside the trusted comment must come through unchanged, since the global
// signature covers that text.
TEST_F(Minisign, ParsesKeyIdAndTrustedComment) {
  auto sig = parse_signature(signer.sign(as_bytes(data), Algorithm::plain, "timestamp:1\tfile:a b"));
  auto key = parse_public_key(signer.public_key_line());
  ASSERT_TRUE(sig.ok() && key.ok());
  EXPECT_EQ(sig.value().algorithm, Algorithm::plain);
  EXPECT_EQ(sig.value().key_id, key.value().key_id);
  EXPECT_EQ(sig.value().trusted_comment, "timestamp:1\tfile:a b");
}

// Each case changes one thing in otherwise valid material. The trusted comment is covered by the
// global signature, so neither an edited comment nor a genuine one from another signature may
// pass. Character 30 of the file signature line falls in byte 22, beyond the two algorithm bytes
// and eight key id bytes, so the signature itself is hit.
TEST_F(Minisign, RejectsAnythingThatDoesNotVerify) {
  TestSigner other;
  std::string good = signer.sign(as_bytes(data), Algorithm::prehashed);
  std::string good_plain = signer.sign(as_bytes(data), Algorithm::plain);
  std::string tampered = data;
  tampered[3] ^= 0x01;
  auto lines = split_lines(good);

  struct Case {
    const char* name;
    std::string key;
    std::string sig;
    std::string data;
  };
  const Case cases[] = {
      {"tampered file, prehashed", signer.public_key_file(), good, tampered},
      {"tampered file, plain", signer.public_key_file(), good_plain, tampered},
      {"truncated file", signer.public_key_file(), good, data.substr(0, data.size() - 1)},
      {"signed by another key", signer.public_key_file(), other.sign(as_bytes(data)), data},
      {"verified with another key", other.public_key_file(), good, data},
      {"tampered trusted comment", signer.public_key_file(),
       with_line(good, 2, "trusted comment: timestamp:1700000000\tfile:other"), data},
      {"trusted comment from another signature", signer.public_key_file(),
       with_line(good, 2, split_lines(signer.sign(as_bytes(data), Algorithm::prehashed, "x"))[2]), data},
      {"tampered global signature", signer.public_key_file(), with_line(good, 3, flip_base64_char(lines[3], 10)), data},
      {"tampered file signature", signer.public_key_file(), with_line(good, 1, flip_base64_char(lines[1], 30)), data},
  };
  for (const auto& c : cases) {
    auto result = check(c.key, c.sig, c.data);
    // Fatal, because the next line reads an error that exists just when the check has failed.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().code, ErrorCode::signature) << c.name;
  }
}

// The key id and the algorithm come from unsigned bytes, so each must be
// checked on its own rather than trusted.
TEST_F(Minisign, KeyIdAndAlgorithmMustMatch) {
  auto key = parse_public_key(signer.public_key_file());
  auto sig = parse_signature(signer.sign(as_bytes(data), Algorithm::plain));
  ASSERT_TRUE(key.ok() && sig.ok());
  // The untouched pair has to pass first; otherwise the refusals below would prove nothing about
  // the single change each of them makes.
  ASSERT_TRUE(verify(key.value(), sig.value(), as_bytes(data)).ok());

  PublicKey other_id = key.value();
  other_id.key_id[7] ^= 0x80;
  EXPECT_FALSE(verify(other_id, sig.value(), as_bytes(data)).ok());

  // The opposite case: the ids agree but the key bytes don't, so a matching id alone must not be
  // enough.
  TestSigner other;
  PublicKey same_id_other_key = parse_public_key(other.public_key_line()).value();
  same_id_other_key.key_id = key.value().key_id;
  EXPECT_FALSE(verify(same_id_other_key, sig.value(), as_bytes(data)).ok());

  // The signature was made over the data itself. Under the prehashed label it is checked against a
  // hash of the data, which can't match.
  Signature relabelled = sig.value();
  relabelled.algorithm = Algorithm::prehashed;
  EXPECT_FALSE(verify(key.value(), relabelled, as_bytes(data)).ok());
}

// A blank key is a matter of configuration, not of a bad signature, and gets its own code so that
// callers can tell the two apart.
TEST(MinisignKey, EmptyKeyRefusesEverything) {
  for (const char* text : {"", "\n", "  \n\n"}) {
    auto key = parse_public_key(text);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().code, ErrorCode::configuration);
  }
}

// A minisign key decodes to 42 bytes: two for the algorithm, eight for the id and 32 for the key.
// Cutting four Base64 characters leaves 39 bytes and adding four makes 45, both still valid
// Base64, so the length has to be checked too. A second key line is refused rather than ignored.
TEST(MinisignKey, RejectsMalformedKeys) {
  TestSigner signer;
  std::string line = signer.public_key_line();
  std::vector<std::uint8_t> wrong_alg(42, 0);
  wrong_alg[0] = 'E';
  wrong_alg[1] = 'D';  // prehashing is a signature property, not a key algorithm
  const std::string cases[] = {
      "not base64 at all!",
      "untrusted comment: only a comment\n",
      line.substr(0, line.size() - 4),
      line + "AAAA",
      base64(std::vector<std::uint8_t>(41, 'E')),
      base64(wrong_alg),
      "untrusted comment: x\n" + line + "\n" + line + "\n",
      line + " trailing",
  };
  for (const auto& text : cases) {
    auto key = parse_public_key(text);
    ASSERT_FALSE(key.ok()) << text;
    EXPECT_EQ(key.error().code, ErrorCode::signature) << text;
  }
}

TEST(MinisignSignature, RejectsMalformedSignatures) {
  TestSigner signer;
  std::string good = signer.sign(testing::as_bytes("x"));
  auto lines = split_lines(good);
  // Has the right length of 74 bytes, so the unknown algorithm is the reason for the refusal.
  std::vector<std::uint8_t> unknown_alg(74, 0);
  unknown_alg[0] = 'E';
  unknown_alg[1] = 'x';
  const std::string cases[] = {
      "",
      join_lines({lines[0], lines[1], lines[2]}),
      good + "extra line\n",
      with_line(good, 0, "comment: missing the untrusted marker"),
      with_line(good, 2, "trusted comment:no-space"),
      with_line(good, 2, "untrusted comment: wrong marker"),
      with_line(good, 1, "!!!!"),
      with_line(good, 1, lines[1].substr(0, lines[1].size() - 4)),
      with_line(good, 1, base64(unknown_alg)),
      with_line(good, 3, base64(std::vector<std::uint8_t>(63, 1))),
  };
  for (const auto& text : cases) {
    auto sig = parse_signature(text);
    ASSERT_FALSE(sig.ok()) << text;
    EXPECT_EQ(sig.error().code, ErrorCode::signature) << text;
  }
}

}  // namespace
}  // namespace ledgrove::updater::minisign
