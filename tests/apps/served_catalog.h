// A test fixture: the fixture catalog with the built programs, served by
// lighttpd through scripts/serve for the test's lifetime. Skips where
// lighttpd is missing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/fixture_catalog.h"
#include "apps/serve_harness.h"

namespace orlix::testing_apps {

class ServedCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServeHarness::lighttpdInstalled())
      GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    server = std::make_unique<ServeHarness>(catalog.root());
    ASSERT_TRUE(server->running()) << server->error();
  }
  // The search program's address with that query ("" for none).
  std::string skelda(const std::string& query) const {
    return std::string(FixtureCatalog::kCgiUrlPath) + "Skelda06.exe" + (query.empty() ? "" : "?" + query);
  }

  FixtureCatalog catalog;
  std::unique_ptr<ServeHarness> server;
};

}  // namespace orlix::testing_apps
