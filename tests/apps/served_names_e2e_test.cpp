// Catalog names and web aliases through the run without a window and the
// serve script: every name the run accepts ends on an address that the
// served catalog answers; an alias that cannot be served is refused before
// anything is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/orsin/orsin_pictures.h"
#include "apps/serve_harness.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using testing_apps::HttpResponse;
using testing_apps::percentEncodedPath;
using testing_apps::ServeHarness;

namespace fs = std::filesystem;

// Line n (from 0) of a text file, without its line end; "" past the end.
std::string lineOf(const std::string& text, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start >= text.size()) return {};
  return text.substr(start, text.find('\n', start) - start);
}

TEST(ServedNamesE2e, WhatTheRunAcceptsIsServedAndTheRestIsRefused) {
  if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
  struct Case {
    const char* name;     // CATALOGNAME as typed
    const char* alias;    // ALIASFAKENAME
    const char* catalog;  // the folder the run makes; null: refused
    const char* address;  // the address the run ends on, or the refusal
  } cases[] = {
      {"my ñ cat", "kodran/test", "my_ñ_cat", "http://127.0.0.1:8080/kodran/my_%C3%B1_cat/"},
      {"it's \"q\" (a&b)", "kodran/test", "it's_\"q\"_(a&b)", "http://127.0.0.1:8080/kodran/it%27s_%22q%22_%28a%26b%29/"},
      {".hidden", "gallery", ".hidden", "http://127.0.0.1:8080/gallery/.hidden/"},
      {"alias1", "..", nullptr, "The Docs alias\n\n../alias1    \n\ncannot be served: \"..\" is not a folder name."},
      {"100%", "kodran/test", nullptr,
       "The Docs alias\n\nkodran/100%    \n\ncannot be served: its \"%\" has a meaning of its own in a web address."},
      {"alias1", "/kodran/test", nullptr,
       "The Docs alias\n\n/kodran/alias1    \n\ncannot be served: it holds an empty folder name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" with alias ") + c.alias);
    test::ScratchFolder user;
    writePicture(user / "photos/a.jpg", 3);
    ASSERT_TRUE(test::writeFile(user / "prefs.txt", "SEARCHDIR=" + user / "photos" + "\nCATALOGROOT=" +
                                                        user / "catalogs" + "\nCATALOGNAME=" + c.name +
                                                        "\nALIASFAKENAME=" + c.alias + "\nEXTRACTCLUSTERS=0\n"));
    std::string output;
    const int status = test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "prefs.txt"}, &output,
                                     {"XDG_CONFIG_HOME=" + user / "config"}, OutputCapture::kStdoutAndStderr);
    if (c.catalog == nullptr) {
      EXPECT_EQ(status, 1) << output;
      EXPECT_NE(output.find(c.address), std::string::npos) << output;
      EXPECT_FALSE(fs::exists(user / "catalogs")) << output;
      continue;
    }
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Success: Cataloged 1 files at " + std::string(c.address)), std::string::npos)
        << output;
    const std::string catalog = user / ("catalogs/" + std::string(c.catalog));
    ASSERT_TRUE(fs::is_directory(catalog)) << output;

    ServeHarness server(catalog);
    ASSERT_TRUE(server.running()) << server.error();
    const std::string path = std::string(c.address).substr(std::string("http://127.0.0.1:8080").size());
    const HttpResponse start = server.get(path);
    ASSERT_TRUE(start.complete) << server.log();
    EXPECT_EQ(start.status, 200) << start.statusLine << "\n" << server.log();
    EXPECT_EQ(start.body, test::readFile(catalog + "/docs/index.html"));
    // The search program answers at the catalog's CGI path.
    const std::string cgiPath = lineOf(test::readFile(catalog + "/cgi-bin/skelda.txt"), 3);
    const HttpResponse search = server.get(percentEncodedPath(cgiPath) + "Skelda06.exe");
    ASSERT_TRUE(search.complete) << server.log();
    EXPECT_EQ(search.status, 200) << search.statusLine << "\n" << server.log();
    EXPECT_NE(search.body.find("<html>"), std::string::npos) << search.body;
    EXPECT_EQ(server.get(percentEncodedPath(cgiPath) + "vars.txt").status, 403);
  }
}

}  // namespace
}  // namespace orlix
