/*
 * Checks how a CGI request turns its environment and body stream into named values and stored
 * upload files. The fixture builds an environment, feeds the body from memory and points the
 * request at an upload folder inside a scratch folder; the tests then compare the decoded pairs
 * and count the files on disk. Variables come out sorted by name, with the values of one name in
 * order of arrival and those of the body ahead of those of the query string. Stored files belong
 * to the request until it is destroyed or a caller takes them over, so the lifetime of the request
 * object matters in the upload tests. Further tests cover the bounds on size, fields and files,
 * the shared instance, and agreement with Python's decoder.
 */
#include "search/front/cgi_request.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "search/front/upload_cleanup.h"
#include "support/counting_body.h"
#include "support/signal_child.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::fileMode;
using test::readFile;
using test::ScratchFolder;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the variables into a vector, so a comparison also checks their order: TEXT=blue+sky&OP=8
// gives OP before TEXT.
Pairs pairsOf(const CgiRequest& request) {
  return Pairs(request.variables().begin(), request.variables().end());
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// Decodes one request whose body comes from memory.
class RequestFixture : public ::testing::Test {
 protected:
  // The request has to read its whole body while it is constructed, because the stream is closed
  // when this returns. The text is moved into body_ first, since fmemopen reads that buffer in
  // place. An empty body comes from /dev/null, as fmemopen may refuse a size of zero.
  std::unique_ptr<CgiRequest> decode(const CgiEnvironment& environment, std::string body = "") {
    body_ = std::move(body);
    std::unique_ptr<FILE, FileCloser> in(
        body_.empty() ? std::fopen("/dev/null", "rb") : fmemopen(body_.data(), body_.size(), "rb"));
    return std::make_unique<CgiRequest>(environment, in.get(), uploads());
  }
  static CgiEnvironment get(const std::string& query) {
    CgiEnvironment e;
    e.requestMethod = "GET";
    e.serverProtocol = "HTTP/1.1";
    e.queryString = query;
    return e;
  }
  // The length is passed as text and apart from the body, so that a case can send one that is
  // empty, negative, too short or too long.
  static CgiEnvironment post(const std::string& type, const std::string& length,
                             const std::string& query = "") {
    CgiEnvironment e = get(query);
    e.requestMethod = "POST";
    e.contentType = type;
    e.contentLength = length;
    return e;
  }
  // The folder is not created here: the request has to make it when it stores its first file.
  std::string uploads() const { return dir_.file("tmp"); }
  // A folder that does not exist counts as no uploads; the directory iterator would throw on it.
  size_t uploadCount() const {
    if (!std::filesystem::exists(uploads())) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(uploads()),
                                             std::filesystem::directory_iterator()));
  }

  ScratchFolder dir_;
  std::string body_;
};

// Splitting comes first, so an escaped & or = is part of a value: x%26y stays one value, x&y.
// Decoding runs once, which turns %2541 into %41 and not into A. Incomplete or invalid escapes
// stay as they are, and the empty piece between two & adds no variable.
TEST_F(RequestFixture, QueryStringsAreSplitBeforeTheyAreDecoded) {
  struct Case {
    std::string query;
    Pairs pairs;
  } cases[] = {
      {"a=1&a=2&b", {{"a", "1"}, {"a", "2"}, {"b", ""}}},
      {"TEXT=x%26y", {{"TEXT", "x&y"}}},
      {"T=%2541", {{"T", "%41"}}},
      {"TEXT=a%3Db", {{"TEXT", "a=b"}}},
      {"TEXT=blue+sky&OP=8", {{"OP", "8"}, {"TEXT", "blue sky"}}},
      {"my+name=v", {{"my name", "v"}}},
      {"P=100%&Q=%zz", {{"P", "100%"}, {"Q", "%zz"}}},
      {"a&&b=", {{"a", ""}, {"b", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto request = decode(get(c.query));
    EXPECT_EQ(pairsOf(*request), c.pairs);
    // queryText keeps the string as received, before any decoding.
    EXPECT_EQ(request->queryText(), c.query);
  }
}

TEST_F(RequestFixture, GetAllKeepsTheOrderOfValues) {
  const auto request = decode(get("tagids=4&TAG=x&tagids=2&tagids=junk&tagids=-3"));
  std::vector<int> ids;
  // Text that is no number becomes 0 and keeps its place in the list.
  EXPECT_EQ(request->getAllInts("tagids", ids), (std::vector<int>{4, 2, 0, -3}));
  std::vector<std::string> tags;
  EXPECT_EQ(request->getAll("TAG", tags), (std::vector<std::string>{"x"}));
  // tags still holds x from the call before, so this also shows that getAll replaces the vector's
  // content.
  EXPECT_TRUE(request->getAll("NONE", tags).empty());
  // With several values of one name, get returns the first; for an unknown name it returns an
  // empty string.
  EXPECT_EQ(request->get("tagids"), "4");
  EXPECT_EQ(request->get("NONE"), "");
}

// A missing method marks a start from the shell. The query, the body and the server's protocol are
// all present here, and still none of them is used.
TEST_F(RequestFixture, WithoutRequestMethodNothingIsRead) {
  CgiEnvironment e = get("OP=4");
  e.requestMethod.reset();
  e.serverProtocol = "HTTP/1.1";
  const auto request = decode(e, "OP=5");
  EXPECT_EQ(request->protocol(), "shell");
  EXPECT_TRUE(request->variables().empty());
  EXPECT_EQ(request->queryText(), "");
}

TEST_F(RequestFixture, ProtocolAndCookieAreKeptAsReceived) {
  CgiEnvironment e = get("");
  // A server may send the word shell itself, and it is kept; a protocol that is absent while the
  // method is present gives an empty string instead.
  e.serverProtocol = "shell";
  e.cookie = "a=b; c=d";
  const auto request = decode(e);
  EXPECT_EQ(request->protocol(), "shell");
  EXPECT_EQ(request->cookieText(), "a=b; c=d");
  e.serverProtocol.reset();
  EXPECT_EQ(decode(e)->protocol(), "");
}

// A request, the body it sends and the pairs it decodes to.
struct DecodeCase {
  std::string name;
  CgiEnvironment environment;
  std::string body;
  // Listed in the order pairsOf gives: by name, then by arrival.
  Pairs pairs;
};

// The content type has to match as a whole, so a charset suffix makes the body count for nothing
// while the query string still does. The length decides how much is read: 6 bytes of A=1&B=2 are
// A=1&B=, which leaves B empty. A length larger than the body takes what is there, and a missing
// or negative one takes nothing. 5242881 is one byte above the size bound.
TEST_F(RequestFixture, UrlEncodedBodies) {
  const DecodeCase cases[] = {
      {"escapes", post("application/x-www-form-urlencoded", "10"), "TEXT=x%26y",
       {{"TEXT", "x&y"}}},
      {"body before query", post("application/x-www-form-urlencoded", "4", "OP=8"), "OP=4",
       {{"OP", "4"}, {"OP", "8"}}},
      {"plus is a blank", post("application/x-www-form-urlencoded", "11"), "a+b=c+d%2B",
       {{"a b", "c d+"}}},
      {"charset suffix", post("application/x-www-form-urlencoded; charset=UTF-8", "4", "Q=1"),
       "OP=4", {{"Q", "1"}}},
      {"other type", post("text/plain", "4", "Q=1"), "OP=4", {{"Q", "1"}}},
      {"no type", post("", "4"), "OP=4", {}},
      {"length cuts the body", post("application/x-www-form-urlencoded", "6"), "A=1&B=2",
       {{"A", "1"}, {"B", ""}}},
      {"body shorter than its length", post("application/x-www-form-urlencoded", "100"), "A=1&B=2",
       {{"A", "1"}, {"B", "2"}}},
      {"no length", post("application/x-www-form-urlencoded", ""), "A=1", {}},
      {"negative length", post("application/x-www-form-urlencoded", "-5"), "A=1", {}},
      {"oversized", post("application/x-www-form-urlencoded", "5242881", "Q=1"), "A=1",
       {{"Q", "1"}}},
      {"GET ignores a body", get("Q=1"), "A=1", {{"Q", "1"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = decode(c.environment, c.body);
    EXPECT_EQ(pairsOf(*request), c.pairs);
  }
  // Both sources set OP, and get returns the body's value because the body's pairs are added
  // first.
  EXPECT_EQ(decode(post("application/x-www-form-urlencoded", "4", "OP=8"), "OP=4")->get("OP"), "4");
}

// The boundary itself begins with four dashes. A delimiter line puts two more in front, hence the
// six dashes in the bodies below, and the closing delimiter ends in two further dashes.
std::string multipartType() { return "multipart/form-data; boundary=----XyZ"; }

// A multipart body of `count` uploads, each a file a.txt holding "bytes".
std::string uploadsBody(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body +=
        "------XyZ\r\n"
        "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "bytes\r\n";
  }
  return body + "------XyZ--\r\n";
}

// A NUL byte, escaped or sent as it is, is a blank in every name and value,
// so that no reader of the value as a C string sees less than the page shows.
TEST_F(RequestFixture, ANulByteInANameOrValueIsABlank) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a string built from the bare literal would end
  // there. The same holds for the raw body in the cases.
  const std::string field =
      "------XyZ\r\nContent-Disposition: form-data; name=\"TEXT\"\r\n\r\nautumn\0 -sunset\r\n"
      "------XyZ--\r\n"s;
  // The lengths count bytes as sent: TEXT=autumn%00+-sun is 19 long, and a raw NUL counts as one.
  // Two blanks in an expected value are the NUL and the real blank beside it.
  const DecodeCase cases[] = {
      {"query", get("TEXT=autumn%00%20-sunset"), "", {{"TEXT", "autumn  -sunset"}}},
      {"query name", get("TE%00XT=a"), "", {{"TE XT", "a"}}},
      {"trailing", get("TEXT=autumn%00"), "", {{"TEXT", "autumn "}}},
      {"url-encoded body", post("application/x-www-form-urlencoded", "19"), "TEXT=autumn%00+-sun",
       {{"TEXT", "autumn  -sun"}}},
      {"raw in a body", post("application/x-www-form-urlencoded", "12"), "TEXT=a\0b&S=1"s,
       {{"S", "1"}, {"TEXT", "a b"}}},
      {"multipart field", post(multipartType(), std::to_string(field.size())), field, {{"TEXT", "autumn  -sunset"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairsOf(*decode(c.environment, c.body)), c.pairs);
  }
}

// A reader that refuses a NUL byte (a tag) gets the values as sent, each in
// its place among the values of its name; every other reader a blank.
TEST_F(RequestFixture, ValuesAsSentKeepTheirNulBytes) {
  using namespace std::string_literals;
  const auto request = decode(get("TAG=sky&TAG=fav%00x&TEXT=a%00b&TAG=sea%00"), "");
  std::vector<std::string> values;
  // The calls share one vector, so each has to replace what the call before left in it; the last
  // one must leave it empty.
  EXPECT_EQ(request->getAllAsSent("TAG", values), (std::vector<std::string>{"sky", "fav\0x"s, "sea\0"s}));
  EXPECT_EQ(request->getAll("TAG", values), (std::vector<std::string>{"sky", "fav x", "sea "}));
  EXPECT_EQ(request->getAllAsSent("TEXT", values), std::vector<std::string>{"a\0b"s});
  EXPECT_EQ(request->getAllAsSent("NONE", values), std::vector<std::string>{});
}

TEST_F(RequestFixture, MultipartFieldsAndUpload) {
  // The content holds a line that starts with two dashes but is no delimiter, a NUL and a byte
  // above 127, so reading it as text lines or C strings would damage it. sizeof less 1 drops just
  // the literal's closing NUL and keeps the one inside.
  static const char kRaw[] = "line one\n--not-a-boundary\0\x01\xff";
  const std::string fileData = std::string(kRaw, sizeof kRaw - 1) + "\n";
  // The file's data ends in its own line feed, and the CR LF after it belongs to the delimiter
  // that follows.
  const std::string body =
      "------XyZ\r\n"
      "Content-Disposition: form-data; name=\"TEXT\"\r\n"
      "\r\n"
      "red car\r\n"
      "second line is dropped\r\n"
      "------XyZ\r\n"
      "Content-Disposition: form-data; name=\"OP\"\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "35\r\n"
      "------XyZ\r\n"
      "Content-Disposition: form-data; name=\"upload\"; filename=\"my pic.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n"
      "\r\n" +
      fileData +
      "\r\n"
      "------XyZ--\r\n";
  const auto request = decode(post(multipartType(), std::to_string(body.size()), "S=4"), body);
  // A field that is no file keeps its first line only.
  EXPECT_EQ(request->get("TEXT"), "red car");
  EXPECT_EQ(request->get("OP"), "35");
  // An upload is not stored under its field name: it adds file with the client's file name,
  // __fileType with its type and __tmpFileName with the path of the stored copy.
  EXPECT_EQ(request->get("file"), "my pic.jpg");
  EXPECT_EQ(request->get("__fileType"), "image/jpeg");
  EXPECT_EQ(request->get("S"), "4");
  const std::string stored = request->get("__tmpFileName");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.rfind(uploads() + "/", 0), 0u) << stored;
  EXPECT_EQ(readFile(stored), fileData);  // its own line feed stays
  // Folder and file are open to their owner alone.
  EXPECT_EQ(fileMode(stored), 0600);
  EXPECT_EQ(fileMode(uploads()), 0700);
}

// The parts share field name, file name and content, so nothing in the request itself can tell
// their stored copies apart. The lines end in a bare line feed here, which is accepted like CR LF,
// and the one before a delimiter is not part of the file.
TEST_F(RequestFixture, EveryUploadGetsItsOwnFile) {
  const std::string part =
      "------XyZ\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\n"
      "Content-Type: text/plain\n"
      "\n"
      "same\n";
  const std::string body = part + part + "------XyZ--\n";
  const auto first = decode(post(multipartType(), std::to_string(body.size())), body);
  // first is still alive at this point, so its two files are on disk when the second request picks
  // its names; both must last until the count of four.
  const auto second = decode(post(multipartType(), std::to_string(body.size())), body);
  std::vector<std::string> names, more;
  first->getAll("__tmpFileName", names);
  second->getAll("__tmpFileName", more);
  names.insert(names.end(), more.begin(), more.end());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 4u);
  for (const auto& name : names) EXPECT_EQ(readFile(name), "same");
  EXPECT_EQ(uploadCount(), 4u);
}

// Uploads last as long as their request, unless an operation takes one
// over; then that file is the operation's.
TEST_F(RequestFixture, UploadsAreRemovedWhenTheRequestEndsUnlessTakenOver) {
  const std::string body = uploadsBody(3);
  std::vector<std::string> names;
  {
    // The block ends the request's life before the folder is checked.
    const auto request = decode(post(multipartType(), std::to_string(body.size()), "OP=4"), body);
    request->getAll("__tmpFileName", names);
    ASSERT_EQ(names.size(), 3u);
    // Pending uploads are listed in the order in which the body sent them.
    EXPECT_EQ(request->pendingUploads(), names);
    EXPECT_EQ(uploadCount(), 3u);
    // An upload can be taken over once. A second call, or a path that is not among the request's
    // uploads, returns false and changes nothing.
    EXPECT_TRUE(request->takeUpload(names[1]));
    EXPECT_FALSE(request->takeUpload(names[1]));
    EXPECT_FALSE(request->takeUpload(dir_.file("tmp/other")));
    EXPECT_EQ(request->pendingUploads(), (std::vector<std::string>{names[0], names[2]}));
  }
  EXPECT_FALSE(std::filesystem::exists(names[0]));
  EXPECT_FALSE(std::filesystem::exists(names[2]));
  EXPECT_EQ(readFile(names[1]), "bytes");
  EXPECT_EQ(uploadCount(), 1u);
}

// A request ended by a signal half-way (the server gave up, the visitor
// went away) leaves none of its uploads behind, but the one an operation
// took over; the process still ends by that signal.
TEST_F(RequestFixture, ASignalThatEndsTheRequestRemovesItsUploads) {
  const std::string body = uploadsBody(3);
  for (const int signal : {SIGTERM, SIGINT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    // The file kept in the round before would otherwise be counted again.
    std::filesystem::remove_all(uploads());
    ASSERT_TRUE(test::childEndsBySignal(signal, [&] {
      const auto request = decode(post(multipartType(), std::to_string(body.size())), body);
      std::vector<std::string> names;
      request->getAll("__tmpFileName", names);
      const std::string kept = uploads() + "/kept";
      // Taking the file over comes before renaming it, so the request no longer holds the path
      // when the file moves. The new name lets the test find the file without knowing the
      // generated one.
      return names.size() == 3 && request->takeUpload(names[1]) && ::rename(names[1].c_str(), kept.c_str()) == 0;
    }));
    EXPECT_EQ(uploadCount(), 1u);
    EXPECT_EQ(readFile(uploads() + "/kept"), "bytes");
  }
}

// The handlers take only signals nobody else handles: an ignored SIGPIPE
// stays ignored. Uploads are forgotten once removed or taken over.
TEST_F(RequestFixture, TheCleanupLeavesAnIgnoredSignalAloneAndForgetsRemovedUploads) {
  const std::string body = uploadsBody(1);
  // A child process runs this part, so the changed signal disposition does not reach the tests
  // that follow.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set before decoding, so the signal is already ignored when the upload is stored. The child
    // then raises it: exit status 7 tells that the process went on and the upload was still there,
    // 2 that the count was different.
    std::signal(SIGPIPE, SIG_IGN);
    const auto request = decode(post(multipartType(), std::to_string(body.size())), body);
    ::raise(SIGPIPE);
    ::_exit(uploadCount() == 1 ? 7 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by SIGPIPE would fail here, as it would not have exited by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  // The child left through _exit, which runs no destructors, so its upload is still on disk.
  std::filesystem::remove_all(uploads());
  std::string path;
  {
    const auto request = decode(post(multipartType(), std::to_string(body.size())), body);
    path = request->get("__tmpFileName");
    EXPECT_TRUE(isRegisteredUpload(path));
  }
  // The request ended with the block, which has to take the path off the register as well as
  // delete the file.
  EXPECT_FALSE(isRegisteredUpload(path));
  const auto request = decode(post(multipartType(), std::to_string(body.size())), body);
  path = request->get("__tmpFileName");
  ASSERT_TRUE(request->takeUpload(path));
  // A path taken over leaves the register at once, while the request is still alive.
  EXPECT_FALSE(isRegisteredUpload(path));
}

TEST_F(RequestFixture, DamagedMultipartBodies) {
  // An intact part, appended to damaged ones to show that decoding goes on at the next delimiter.
  const std::string good =
      "------XyZ\r\nContent-Disposition: form-data; name=\"A\"\r\n\r\n1\r\n";
  // A part without a disposition, without a quoted name or without the blank line after its
  // headers adds nothing, and the parts after it still count. A value cut off by the end of the
  // body is kept as far as it came, and so is a file. The query's Q=q has to survive in each case.
  struct Case {
    std::string name;
    std::string type;
    std::string length;  // empty: the body's size
    std::string body;
    Pairs pairs;
    size_t uploads;
  } cases[] = {
      {"no boundary", "multipart/form-data", "", good + "------XyZ--\r\n", {{"Q", "q"}}, 0},
      {"other boundary", "multipart/form-data; boundary=other", "", good, {{"Q", "q"}}, 0},
      {"part without disposition", multipartType(), "",
       "------XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n" + good + "------XyZ--\r\n",
       {{"A", "1"}, {"Q", "q"}}, 0},
      {"missing blank line", multipartType(), "",
       "------XyZ\r\nContent-Disposition: form-data; name=\"B\"\r\nX: y\r\nvalue\r\n" + good,
       {{"A", "1"}, {"Q", "q"}}, 0},
      {"truncated in a value", multipartType(), "",
       "------XyZ\r\nContent-Disposition: form-data; name=\"A\"\r\n\r\nunfinish",
       {{"A", "unfinish"}, {"Q", "q"}}, 0},
      {"truncated in headers", multipartType(), "",
       "------XyZ\r\nContent-Disposition: form-data; na", {{"Q", "q"}}, 0},
      {"truncated upload", multipartType(), "",
       "------XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
       "Content-Type: image/png\r\n\r\n\x89PNG",
       {{"Q", "q"}, {"__fileType", "image/png"}, {"__tmpFileName", "*"}, {"file", "x"}}, 1},
      {"length beyond the body", multipartType(), "5000", good + "------XyZ--\r\n",
       {{"A", "1"}, {"Q", "q"}}, 0},
      {"oversized", multipartType(), "5242881", good, {{"Q", "q"}}, 0},
      {"length zero", multipartType(), "0", good, {{"Q", "q"}}, 0},
      {"nothing after the delimiter", multipartType(), "", "------XyZ", {{"Q", "q"}}, 0},
      {"name without quotes", multipartType(), "",
       "------XyZ\r\nContent-Disposition: form-data; name=A\r\n\r\nv\r\n------XyZ--",
       {{"Q", "q"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(uploads());
    const std::string length = c.length.empty() ? std::to_string(c.body.size()) : c.length;
    const auto request = decode(post(c.type, length, "Q=q"), c.body);
    Pairs pairs = pairsOf(*request);
    for (auto& [name, value] : pairs) {
      // The generated path differs from run to run, so a star stands for it. An empty path is left
      // alone and would fail the case that expects a stored file.
      if (name == "__tmpFileName" && !value.empty()) value = "*";
    }
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(uploadCount(), c.uploads);
  }
}

// A body above the bound is not taken from its stream at all, whatever the
// client sends; one at the bound is read.
TEST_F(RequestFixture, BodiesAboveTheBoundAreNotRead) {
  constexpr int64_t kBound = CgiRequest::kMaxBodySize;
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    std::string name;
    std::string type;
    int64_t length;
    // Whether the body is expected to be read.
    bool read;
  } cases[] = {
      {"url-encoded, 200 MB", form, int64_t{200} * 1048576, false},
      {"multipart, 200 MB", multipartType(), int64_t{200} * 1048576, false},
      {"url-encoded, one byte above", form, kBound + 1, false},
      {"multipart, one byte above", multipartType(), kBound + 1, false},
      {"url-encoded, at the bound", form, kBound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CountingBody body("TEXT=" + std::string(1000, 'x') + "&");
    // Built without decode, which would need the whole body in memory; this stream counts the
    // bytes taken from it instead.
    const CgiRequest request(post(c.type, std::to_string(c.length), "Q=q"), body.file(), uploads());
    if (c.read) {
      EXPECT_GE(body.bytesRead(), static_cast<uint64_t>(kBound));
      EXPECT_LT(body.bytesRead(), static_cast<uint64_t>(kBound) + 65536);  // one stdio buffer at most
      // The counted stream goes on far beyond one pair, and get returns the first TEXT.
      EXPECT_EQ(request.get("TEXT"), std::string(1000, 'x'));
    } else {
      EXPECT_EQ(body.bytesRead(), 0u);
      EXPECT_EQ(pairsOf(request), (Pairs{{"Q", "q"}}));
    }
    EXPECT_EQ(request.refusal().empty(), c.read);  // a body not read gets an answer
    EXPECT_EQ(uploadCount(), 0u);
  }
}

// What a request keeps stays within a small multiple of its size for every
// kind of body (values keep no spare room, whatever their length), and a
// request of more fields than the bound is refused whole.
TEST_F(RequestFixture, ARequestKeepsASmallMultipleOfItsSizeAndNoMoreThanTheFieldBound) {
  const std::string form = "application/x-www-form-urlencoded";
  // Each pair takes exactly pairSize bytes with its &: for 16, n0= is filled up to 15 characters
  // and the & is added. 19000 such pairs stay below the bound of 20000 fields.
  const auto pairs = [](size_t pairSize, size_t count) {
    std::string body;
    for (size_t i = 0; i < count; ++i) {
      std::string pair = "n" + std::to_string(i) + "=";
      pair.resize(pairSize - 1, 'v');
      body += pair + "&";
    }
    return body;
  };
  std::string marks = "RF=1";
  for (int i = 0; i < 1000; ++i) marks += "&SID" + std::to_string(i) + "=" + std::to_string(i) + "-p";
  std::string multipart;
  for (int i = 0; i < 2000; ++i) {
    multipart += "------XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n" +
                 std::string(200, 'v') + "\r\n";
  }
  multipart += "------XyZ--\r\n";
  struct Case {
    const char* name;
    std::string type;
    std::string body;
  } cases[] = {
      {"16-byte pairs", form, pairs(16, 19000)},
      {"17-byte pairs", form, pairs(17, 19000)},
      {"40-byte pairs", form, pairs(40, 19000)},
      {"4 KB pairs", form, pairs(4096, 1000)},
      {"one long value", form, "TEXT=" + std::string(CgiRequest::kMaxBodySize - 5, 'x')},
      {"1000 marks", form, marks},
      {"multipart fields", multipartType(), multipart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = decode(post(c.type, std::to_string(c.body.size())), c.body);
    ASSERT_EQ(request->refusal(), "");
    ASSERT_GT(request->variables().size(), 0u);
    // Bytes names and values hold beyond the map entries (whose number the
    // field bound limits): short ones live inside their entry.
    const auto heap = [](const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; };
    size_t kept = 0;
    for (const auto& [name, value] : request->variables()) kept += heap(name) + heap(value);
    // For example, the 40-byte pair n0= has a value of 36 characters, which takes 37 bytes without
    // spare room, while the limit allows 120.
    EXPECT_LT(kept, 3 * c.body.size()) << c.body.size();
  }
  std::string names;
  // The loop includes kMaxFields itself, so it writes one name more than allowed. Names without a
  // value count as fields too.
  for (size_t i = 0; i <= CgiRequest::kMaxFields; ++i) names += "a&";
  for (const std::string& many : {pairs(16, CgiRequest::kMaxFields + 1), names}) {
    const auto request = decode(post(form, std::to_string(many.size()), "Q=q"), many);
    EXPECT_EQ(request->refusal(), "Request refused: one request may carry at most 20000 fields.");
    // Even the query's Q=q is gone, unlike after a refusal for size or for too many files.
    EXPECT_TRUE(request->variables().empty());
  }
}

// The file parts of one request are bounded: up to the bound each is
// stored; beyond it the whole body is refused and nothing of it is stored
// or added, while the query string still counts.
TEST_F(RequestFixture, UploadsAreBoundedInNumberPerRequest) {
  const auto filePart = [](const std::string& boundary, size_t i) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + std::to_string(i) +
           ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\nx\r\n";
  };
  const auto bodyOf = [&](const std::string& boundary, size_t files) {
    // An ordinary field precedes the files, so a refused body shows that the fields read before
    // the excess file are not added either.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"OP\"\r\n\r\n35\r\n";
    for (size_t i = 0; i < files; ++i) body += filePart(boundary, i);
    return body + "--" + boundary + "--\r\n";
  };
  constexpr size_t kBound = CgiRequest::kMaxUploadFiles;
  const struct Case {
    size_t files;
    // With the boundary b, a part takes at most 100 bytes, so 51008 files come to about 5.1
    // million bytes and stay under the size bound of 5242880.
    bool refused;
  } cases[] = {{1, false}, {kBound, false}, {kBound + 1, true}, {51008, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files");
    std::filesystem::remove_all(uploads());
    const std::string body = bodyOf("b", c.files);
    // A larger body would be refused for its size, and the case would no longer test the number of
    // files.
    ASSERT_LE(body.size(), static_cast<size_t>(CgiRequest::kMaxBodySize));
    const auto request = decode(post("multipart/form-data; boundary=b", std::to_string(body.size()), "Q=q"), body);
    std::vector<std::string> stored;
    request->getAll("__tmpFileName", stored);
    if (c.refused) {
      // The number is written out, so a change of kMaxUploadFiles has to be made here too.
      EXPECT_EQ(request->refusal(), "Upload refused: one request may carry at most 16 files.");
      EXPECT_EQ(pairsOf(*request), (Pairs{{"Q", "q"}}));
      EXPECT_EQ(uploadCount(), 0u);
    } else {
      EXPECT_EQ(request->refusal(), "");
      EXPECT_EQ(request->get("OP"), "35");
      EXPECT_EQ(stored.size(), c.files);
      EXPECT_EQ(uploadCount(), c.files);
      for (const std::string& name : stored) EXPECT_EQ(readFile(name), "x");
    }
  }
  // The announced length alone leads to the refusal; the body sent is a single byte.
  const auto oversized = decode(post(multipartType(), std::to_string(CgiRequest::kMaxBodySize + 1)), "x");
  EXPECT_EQ(oversized->refusal(), "Upload refused: one request may carry at most 5242880 bytes.");
}

TEST_F(RequestFixture, AnUploadThatCannotBeStoredKeepsItsVariables) {
  // A regular file in the folder's place makes storing fail whatever rights the test runs with.
  test::writeFile(uploads(), "a file where the folder should be");
  const std::string body =
      "--b\nContent-Disposition: form-data; name=\"f\"; filename=\"x.gif\"\n"
      "Content-Type: image/gif\n\nGIF89a\n--b--\n";
  const auto request =
      decode(post("multipart/form-data; boundary=b", std::to_string(body.size())), body);
  EXPECT_EQ(request->get("file"), "x.gif");
  EXPECT_EQ(request->get("__fileType"), "image/gif");
  EXPECT_EQ(request->get("__tmpFileName"), "");
  // The variable exists although it is empty, so a reader can tell an upload that was not stored
  // from a request without one.
  EXPECT_EQ(request->variables().count("__tmpFileName"), 1u);
}

// The first call decodes the environment and later calls return the same object, so a changed
// QUERY_STRING has no effect until release. After that the old pointer must not be used, and the
// next call decodes anew.
TEST(CgiRequestInstance, DecodesTheProcessEnvironmentOnce) {
  test::EnvironmentGuard env;
  env.set("REQUEST_METHOD", "GET");
  env.set("QUERY_STRING", "OP=4");
  env.set("SERVER_PROTOCOL", "HTTP/1.0");
  CgiRequest* request = CgiRequest::instance();
  env.set("QUERY_STRING", "OP=5");
  EXPECT_EQ(CgiRequest::instance(), request);
  EXPECT_EQ(request->get("OP"), "4");
  EXPECT_EQ(request->protocol(), "HTTP/1.0");
  CgiRequest::release();
  EXPECT_EQ(CgiRequest::instance()->get("OP"), "5");
  // Released again, so that no later test meets this test's values.
  CgiRequest::release();
}

// Python's form decoder is the reference for query strings.
TEST_F(RequestFixture, QueryDecodingAgreesWithPython) {
  const std::vector<std::string> queries = {
      "a=1&a=2&b",
      "TEXT=x%26y&T=%2541",
      "q=%E9t%C3%A9+caf%e9",
      "x=%&y=%4&z=%g0&w=%%25",
      "=v&k=&&&m",
      "n%3Dm=a%3Db%3Dc",
      "s=a+b%2Bc+",
      "weird=\x01\x7f\xff&tab=\t",
      "long=" + std::string(3000, 'z') + "%41",
  };
  // The queries hold control bytes, a tab and bytes above 127, so each one is passed as a line of
  // hexadecimal digits.
  const std::string input = dir_.file("queries.txt");
  {
    std::string lines;
    static const char kHex[] = "0123456789abcdef";
    for (const auto& q : queries) {
      // The loop variable is unsigned, because a negative char would give a negative index into
      // the digits.
      for (unsigned char c : q) {
        lines += kHex[c >> 4];
        lines += kHex[c & 15];
      }
      lines += '\n';
    }
    test::writeFile(input, lines);
  }
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/search/front/parse_query.py";
  std::string all;
  // Without a clean exit of the script there is nothing to compare with, so the test stops here.
  ASSERT_EQ(test::runPeer({test::kPython, script, input}, &all), 0);

  // One output line answers one query, in the same order. A line may be empty, and it still has to
  // be kept to hold its place.
  std::vector<std::string> expected;
  {
    std::string line;
    for (char c : all) {
      if (c == '\n') {
        expected.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
  }
  ASSERT_EQ(expected.size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i].substr(0, 60));
    std::string ours;
    static const char kHex[] = "0123456789abcdef";
    auto hex = [&](const std::string& s) {
      std::string h;
      for (unsigned char c : s) {
        h += kHex[c >> 4];
        h += kHex[c & 15];
      }
      return h;
    };
    // Python lists pairs in query order; ours are grouped by name, so compare
    // through the per-name value lists.
    const auto request = decode(get(queries[i]));
    std::map<std::string, std::vector<std::string>> pythonPairs, ourPairs;
    std::string word;
    // The added blank ends the last word, so the loop needs no extra step after it.
    std::string line = expected[i] + " ";
    for (char c : line) {
      if (c != ' ') {
        word += c;
        continue;
      }
      if (word.empty()) continue;
      // Names and values are written in hexadecimal, so the first colon is the separator even
      // where the name is empty, as in =v.
      const size_t colon = word.find(':');
      pythonPairs[word.substr(0, colon)].push_back(word.substr(colon + 1));
      word.clear();
    }
    for (const auto& [name, value] : request->variables()) ourPairs[hex(name)].push_back(hex(value));
    // The lists keep the order within each name, so swapped values of one name would fail as well.
    EXPECT_EQ(ourPairs, pythonPairs);
  }
}

}  // namespace
}  // namespace orlix
