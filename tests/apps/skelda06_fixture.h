// A test fixture: the fixture catalog with the built programs linked in,
// asked by GET requests the way a browser on this machine asks the search
// program, and the page each request answers with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "search/front/result_lists.h"
#include "tables/flex_vector_table.h"

namespace orlix::testing_apps {

class Skelda06Test : public ::testing::Test {
 protected:
  static constexpr const char* kContentType = "Content-type: text/html\n\n";

  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
  }

  // The environment of a GET request from this machine with that query.
  static std::vector<std::string> getEnvironment(const std::string& query) {
    return {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1", "REMOTE_ADDR=127.0.0.1", "QUERY_STRING=" + query};
  }
  CgiResult get(const std::string& query) const { return catalog.runCgi("Skelda06.exe", getEnvironment(query)); }
  // A form's url-encoded POST to the address with that query, as a browser
  // sends it.
  CgiResult post(const std::string& query, const std::string& body) const {
    return catalog.runCgi("Skelda06.exe",
                          {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "REMOTE_ADDR=127.0.0.1",
                           "QUERY_STRING=" + query, "CONTENT_TYPE=application/x-www-form-urlencoded",
                           "CONTENT_LENGTH=" + std::to_string(body.size())},
                          body);
  }

  // The page after the content-type lines; a run that failed or answered
  // without them fails the test.
  static std::string pageOf(const CgiResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(kContentType, 0), 0u) << r.out.substr(0, 200);
    const size_t head = std::string(kContentType).size();
    return r.out.size() < head ? std::string() : r.out.substr(head);
  }
  std::string page(const std::string& query) const { return pageOf(get(query)); }

  // Marks a list written into the catalog's lists folder as made by the
  // session of that id, as the program marks each list it stores: only that
  // session is shown it.
  bool markListOf(int number, const std::string& sessionId) {
    return catalog.writeFile("cgi-bin/lists/" + std::to_string(number) + ".owner", historyOwnerMark(sessionId));
  }

  // A colour feature for the visual examples: item k's vector grows with k.
  void writeColourFeature(int items = FixtureCatalog::kItemCount) {
    FlexVectorTable features(items, 1, 2);
    for (int k = 0; k < items; ++k) {
      features.tupleAt(k)->id = k;
      for (int i = 0; i < 2; ++i) features.tupleAt(k)->values[i] = 0.1f * static_cast<float>(k * k);
    }
    ASSERT_GT(features.saveBinary(catalog.path("cgi-bin/db/colour.bdb").c_str(), "wb", 0), 0);
    ASSERT_TRUE(catalog.writeFile("cgi-bin/db/featurelist.txt",
                                  "# Lists the features\n0 1 colour.bdb colour colour# i5.gif\n"));
  }

  // How many times part stands in text (overlapping ones counted).
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // A multipart body (boundary "b", content type
  // "multipart/form-data; boundary=b") of the field OP=39 and a picture
  // upload sea.jpg of `size` bytes.
  static std::string uploadBody(size_t size) {
    return "--b\r\n"
           "Content-Disposition: form-data; name=\"OP\"\r\n"
           "\r\n"
           "39\r\n"
           "--b\r\n"
           "Content-Disposition: form-data; name=\"picture\"; filename=\"sea.jpg\"\r\n"
           "Content-Type: image/jpeg\r\n"
           "\r\n" +
           std::string(size, 'j') +
           "\r\n"
           "--b--\r\n";
  }

  FixtureCatalog catalog;
};

}  // namespace orlix::testing_apps
