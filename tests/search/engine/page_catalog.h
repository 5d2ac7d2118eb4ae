// A scratch CGI folder for the results pages: an icon table of n items (item
// k at record k, icon "<hundreds>/<k>.jpg"), the lists/ and history/
// folders, a header template holding every placeholder, and the request's
// globals reset to their defaults with that folder as the working folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/icon_table.h"
#include "tables/label_table.h"

namespace orlix::test {

inline bool writeIconTable(const std::string& path, int n) {
  IconTable table;
  if (n > 0 && table.resize(n, 0) != n) return false;
  for (int k = 0; k < n; ++k) {
    IconTuple* t = static_cast<IconTuple*>(table.tupleAt(k));
    t->id = k;
    t->width = 100;
    t->height = 75;
    const std::string name = std::to_string(k / 100 * 100) + "/" + std::to_string(k) + ".jpg";
    t->setIconFile(name.c_str());
    t->setImageFile(name.c_str());
    t->setFourthPath(("photos/item" + std::to_string(k) + ".jpg").c_str());
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return table.saveBinary(path.c_str(), "wb", 0) > 0;
}

inline DistTable distList(int n, int firstId = 0) {
  DistTable list(n);
  for (int i = 0; i < n; ++i) list.setEntry(i, firstId + i, i / static_cast<float>(n));
  return list;
}

class PageCatalog : public ::testing::Test {
 protected:
  static constexpr const char* kTemplate =
      "<html>{TABS_NAV}{HISTORY_AND_SHOPPINGCART}{SEARCH_COLUMN}{PREFSBLOCK}\n";

  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeFile(dir / "header.html", kTemplate));
    std::filesystem::create_directories(dir / "lists");
    std::filesystem::create_directories(dir / "history");
    std::filesystem::create_directories(dir / "db/labels");
    here = std::make_unique<WorkingDirectory>(dir.path());
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
    displaySettings.SHOW_CONSOLE = 1;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
  }
  void TearDown() override {
    PageBuffer::release();
    here.reset();
  }
  // No concept, word or filter suggestions: pages without the search bar's
  // look-ups, for tests of what sits beside it.
  static void withoutSuggestions() {
    displaySettings.CONCEPTS_TO_SUGGEST = 0;
    displaySettings.WORDS_TO_SUGGEST = 0;
    displaySettings.FILTERS_TO_SUGGEST = 0;
  }
  // Runs the page writer and gives what reached standard output.
  template <class F>
  std::string page(F&& write) {
    ::testing::internal::CaptureStdout();
    write();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // The catalog's pages folder lies beside its program folder ("../docs"):
  // both inside a folder of this test's own, so that tests running at the
  // same time never share one.
  ScratchFolder catalogFolder;
  ScratchFolder dir{catalogFolder.path()};
  std::unique_ptr<WorkingDirectory> here;
  WebEnv env;
};

}  // namespace orlix::test
