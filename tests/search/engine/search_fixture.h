// A scratch catalog for the searches: the results-page folder of
// PageCatalog plus label lists, the label index, item label files and
// outside commands written as small scripts (which can record the argument
// vector they were given). Not thread-safe.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "page_catalog.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"
#include "search/engine/label_search.h"
#include "search/front/request_params.h"
#include "support/dist_list.h"
#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix::test {

class SearchFixture : public PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.TAGGING = 0;
    displaySettings.CONCEPTS_TO_ADD = -1;
    lastItemId = 99;
    ASSERT_TRUE(writeIconTable("db/icon.bdb", 100));
    std::filesystem::create_directories(dir / "sessions");
  }
  void TearDown() override {
    SearchSession::destroy();
    PageCatalog::TearDown();
  }

  // The request's values (a GET) in a new session of the catalog.
  void setRequest(const std::map<std::string, std::string>& values) {
    std::string query;
    for (const auto& [name, value] : values) {
      query += (query.empty() ? "" : "&") + name + "=" + urlArgumentEscape(value);
    }
    SearchSession::destroy();
    environment.set("REQUEST_METHOD", "GET");
    environment.set("QUERY_STRING", query);
    ASSERT_NE(SearchSession::create((dir / "sessions").c_str()), nullptr);
  }

  // The label list of a facet@value label, where the search program looks.
  static void writeList(const std::string& label, const DistEntries& entries) {
    const std::string path = labelListPath("", label);
    ASSERT_FALSE(path.empty()) << label;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_GT(makeList(entries).saveBinary(path.c_str(), "wb", 0), 0);
  }

  // A text label table (id, label, score) at a path.
  static void writeLabels(const std::string& path, const std::vector<std::tuple<int, std::string, float>>& rows) {
    LabelTable t(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      t.setEntry(static_cast<int>(i), std::get<0>(rows[i]), std::get<1>(rows[i]).c_str(), std::get<2>(rows[i]));
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(t.saveText(path.c_str()), 1);
  }

  // An executable /bin/sh script in the catalog folder; returns its path.
  std::string writeScript(const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + body));
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // The list the request's LIST names.
  static DistTable storedList() {
    DistTable list;
    list.loadBinary(("lists/" + std::to_string(requestParams.LIST) + ".bdb").c_str(), "rb");
    return list;
  }
  static std::set<int> idsOf(const DistTable& list) {
    std::set<int> ids;
    for (int i = 0; i < list.length(); ++i) ids.insert(list.idAt(i));
    return ids;
  }
  // Files in lists/ other than the request's stored list and the files the
  // results page keeps beside it.
  static std::vector<std::string> strayListFiles() {
    std::vector<std::string> files;
    const std::string stored = std::to_string(requestParams.LIST) + ".";
    for (const auto& entry : std::filesystem::directory_iterator("lists")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(stored, 0) != 0) files.push_back(name);
    }
    return files;
  }
  // Runs a search page again in the same test.
  static void nextRequest() {
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    ConsoleLog.clear();
    ConsoleLog.str("");
  }

  EnvironmentGuard environment;
};

}  // namespace orlix::test
