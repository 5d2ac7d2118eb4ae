/*
 * Checks the MD5 class against fixed digests, against itself and against the md5sum program, then
 * checks the functions that find a digest inside a file name. In-memory hashing runs init, update,
 * final and hexDigest in that order, with any number of updates; hexText is read only after
 * hexDigest has run. digestFile does the whole sequence for a file by itself and needs no init
 * before it. The file tests work in scratch folders, and the name tests use strings alone.
 */
#include "tables/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;

std::string hexOf(const std::string& message) {
  Md5Digest md5;
  md5.init();
  md5.update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
  md5.final();
  return md5.hexDigest();
}

TEST(Md5Digest, MatchesTheRfc1321TestSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [message, digest] : cases) EXPECT_EQ(hexOf(message), digest) << '"' << message << '"';
}

TEST(Md5Digest, ChunkedUpdatesGiveTheSameDigest) {
  std::string message;
  // The bytes wrap modulo 256: i = 36 gives 255 and i = 37 gives 262, stored as 6. As 7 is odd,
  // 256 steps in a row cover each byte value once, zero included.
  for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7 + 3));
  const std::string whole = hexOf(message);
  // 63 and 65 make the chunk edges drift across the 64-byte blocks, and 200 passes several blocks
  // in one call. The min below trims the last chunk: with 3, the update at 999 gets one byte.
  for (size_t chunk : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Md5Digest md5;
    md5.init();
    for (size_t at = 0; at < message.size(); at += chunk) {
      md5.update(reinterpret_cast<const unsigned char*>(message.data()) + at, std::min(chunk, message.size() - at));
    }
    md5.final();
    EXPECT_EQ(md5.hexDigest(), whole) << "chunks of " << chunk;
    EXPECT_STREQ(md5.hexText(), whole.c_str());
  }
}

// Sizes around the 56-byte padding limit, the 64-byte block and the 16384-byte
// read block, against md5sum.
TEST(Md5Digest, DigestFileAgreesWithMd5sum) {
  ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  // Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block,
  // while 56 needs a second.
  const size_t sizes[] = {0, 55, 56, 64, 16383, 16384, 16385, 100000};
  std::vector<std::string> args = {"md5sum"};
  for (size_t size : sizes) {
    const std::string path = dir.file("f" + std::to_string(size));
    // The stream is closed at the end of each pass, so the files are complete before md5sum reads
    // them.
    std::ofstream out(path, std::ios::binary);
    uint32_t state = static_cast<uint32_t>(size) + 1;
    for (size_t i = 0; i < size; ++i) {
      state = state * 1664525u + 1013904223u;
      out.put(static_cast<char>(state >> 24));
    }
    args.push_back(path);
  }
  std::string output;
  ASSERT_EQ(test::runPeer(args, &output), 0) << "md5sum (coreutils) is needed";
  std::map<std::string, std::string> expected;  // path -> upper-case digest
  std::istringstream lines(output);
  std::string digest, path;
  // Splitting at white space works only while the scratch paths contain none. md5sum prints
  // lower-case digits, hence the conversion before comparing with hexDigest.
  while (lines >> digest >> path) {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected[path] = digest;
  }
  ASSERT_EQ(expected.size(), std::size(sizes));
  // Starts at 1 because args[0] is the program's name.
  for (size_t i = 1; i < args.size(); ++i) {
    Md5Digest md5;
    const unsigned char* result = md5.digestFile(args[i].c_str());
    ASSERT_NE(result, nullptr) << args[i];
    // Compares addresses, not bytes: the result points to the object's own digest and must not be
    // used after md5 is gone.
    EXPECT_EQ(result, md5.digest());
    EXPECT_EQ(md5.hexDigest(), expected[args[i]]) << args[i];
  }
}

TEST(Md5Digest, DigestFileFailsWithoutAReadableFile) {
  ScratchFolder dir;
  const std::string missing = dir.file("missing.jpg");
  const std::string folder = dir.path();
  const char* paths[] = {nullptr, missing.c_str(), folder.c_str()};
  for (const char* path : paths) {
    Md5Digest md5;
    // A digest left from an earlier file must not survive a failure.
    md5.init();
    md5.update(reinterpret_cast<const unsigned char*>("x"), 1);
    md5.final();
    // Called for its effect on hexText, so that the zeros expected below prove the failed
    // digestFile cleared an earlier text.
    md5.hexDigest();
    EXPECT_EQ(md5.digestFile(path), nullptr) << (path ? path : "null");
    const unsigned char zeros[Md5Digest::kDigestSize] = {};
    EXPECT_EQ(std::memcmp(md5.digest(), zeros, sizeof zeros), 0);
    EXPECT_STREQ(md5.hexText(), "00000000000000000000000000000000");
  }
}

TEST(HashedFileName, RecognisesNamesThatCarryADigest) {
  const std::string hex = "0123456789ABCDEF0123456789abcdef";
  // A match needs "ihn-", 32 hexadecimal digits in either case, and then the end of the name or
  // one of '.', '-' and '_'. Folders are skipped only when the whole string does not itself start
  // with the prefix.
  const std::pair<std::string, bool> cases[] = {
      {"ihn-" + hex + ".jpg", true},
      {"ihn-" + hex, true},  // exactly 36 characters
      {"ihn-" + hex + "-2.png", true},
      {"ihn-" + hex + "_small.jpg", true},
      {"ihn-" + hex + "x.jpg", false},  // the 37th character is no separator
      {"photos/2008/ihn-" + hex + ".jpg", true},
      {"c:\\photos\\ihn-" + hex + ".jpg", true},
      {"photos/ihn-" + hex + ".jpg/", true},  // trailing separators ignored
      {"photos/ihn-" + hex + "x.jpg", false},
      {"ihn-" + hex.substr(1), false},  // 35 characters
      {"ihn-0123456789ABCDEF0123456789ABCDEG.jpg", false},  // not all hexadecimal
      {"ihn-0123456789ABCDEF 0123456789ABCDE.jpg", false},
      {"xyz-" + hex + ".jpg", false},                                 // bare name without the prefix
      {"ihn-" + hex.substr(0, 20) + "/ihn-" + hex + ".jpg", false},   // starts with the prefix: tested whole
      {"photos/2008/ordinary-file-name-of-some-length.jpg", false},
  };
  for (const auto& [name, hashed] : cases) EXPECT_EQ(isHashedFileName(name.c_str()), hashed) << name;
  EXPECT_FALSE(isHashedFileName(nullptr));
}

TEST(HashedFileName, HashFromFileNameCopiesTheDigestWithoutATerminator) {
  const std::string hex = "D41D8CD98F00B204E9800998ECF8427E";
  const std::string path = "photos/2008/ihn-" + hex + ".jpg";
  char out[40];
  // The filler shows how far the function writes: 32 characters and no NUL, so out[32] keeps its
  // '#' and callers must bound or terminate the text themselves.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(hashFromFileName(path.c_str(), out), out);
  EXPECT_EQ(std::string(out, 32), hex);
  EXPECT_EQ(out[32], '#');

  // Filled again so that the last check can show that the refused names left the buffer untouched.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(hashFromFileName(("photos/ihn-" + hex + "x.jpg").c_str(), out), nullptr);
  EXPECT_EQ(hashFromFileName(("ihn-" + hex + "/photo.jpg").c_str(), out), nullptr);
  EXPECT_EQ(hashFromFileName(nullptr, out), nullptr);
  EXPECT_EQ(hashFromFileName(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(out[0], '#');
}

}  // namespace
}  // namespace orlix
