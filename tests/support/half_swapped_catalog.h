// A catalog folder as a run killed while it put its new catalog in place
// leaves it, made by the catalog's own swap in a child killed before a step
// of it: a first collection's (the new catalog partly in place beside the
// kept folder, no pages yet) or an overwrite's (a mix of the old catalog and
// the new). For the tests of every kind of run that meets such a folder.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "pipeline/kept_catalog.h"
#include "pipeline/run_leftovers.h"
#include "support/signal_child.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/table_header.h"

namespace orlix::test {

// The pages and pictures of the old catalog and of the new one; the new
// file table has two rows, the old one one.
inline std::map<std::string, std::string> halfSwappedCatalogFiles(bool built) {
  const std::string which = built ? "new " : "old ";
  return {{"docs/over/0.jpg", which + "overview"},
          {"docs/icons/0/0.jpg", which + "icon"},
          {"docs/index.html", which + "page"}};
}

inline bool writeHalfSwappedCatalog(const std::string& root, bool built) {
  std::filesystem::create_directories(root + "/cgi-bin/db");
  const int rows = built ? 2 : 1;
  FileNameTable files(rows);
  for (int row = 0; row < rows; ++row) {
    files.tupleAt(row)->id = row;
    files.tupleAt(row)->setPath(("/photos/" + std::to_string(row) + ".jpg").c_str());
  }
  files.header.length = rows;
  if (files.save((root + "/cgi-bin/db/files.bdb").c_str(), 1) <= 0) return false;
  for (const auto& [path, bytes] : halfSwappedCatalogFiles(built)) {
    if (!writeFile(root + "/" + path, bytes)) return false;
  }
  return true;
}

// Makes catalog what a first collection (overwrite: an overwrite of an old
// catalog) killed before the swap step `step` leaves. The swap exchanges the
// database folder ("cgi-bin/db"), then the overview pictures ("docs/over"),
// then the icons ("docs/icons"), then moves the pages in ("rest").
inline ::testing::AssertionResult killedWhileSwapping(const std::string& catalog, const std::string& step,
                                                      bool overwrite) {
  std::filesystem::create_directories(catalog);
  if (!writeFile(catalog + "/" + kCatalogMark, "") || (overwrite && !writeHalfSwappedCatalog(catalog, false))) {
    return ::testing::AssertionFailure() << "cannot lay out " << catalog;
  }
  return childEndsBySignal(SIGKILL, [&catalog, &step] {
    swapStepHook() = [&step](const std::string& at) {
      if (at == step) ::raise(SIGKILL);
    };
    KeptCatalog kept(catalog + "/");
    const std::string build = kept.startBuilding(KeptCatalog::BuildKind::kNew);
    if (build.empty() || !writeHalfSwappedCatalog(build, true)) return false;
    kept.swapIn();
    return false;  // the step never came
  });
}

// Whether catalog holds the new catalog whole, with nothing of the swap left.
inline ::testing::AssertionResult holdsSwappedInCatalog(const std::string& catalog) {
  namespace fs = std::filesystem;
  for (const char* left : {KeptCatalog::kFolder, KeptCatalog::kBuildFolder}) {
    if (fs::exists(catalog + "/" + left)) return ::testing::AssertionFailure() << left << " is left";
  }
  if (const int rows = TableHeader::rowCountOf(catalog + "/cgi-bin/db/files.bdb"); rows != 2) {
    return ::testing::AssertionFailure() << "the file table in place has " << rows << " rows, not the new 2";
  }
  for (const auto& [path, bytes] : halfSwappedCatalogFiles(true)) {
    if (readFile(catalog + "/" + path) != bytes) return ::testing::AssertionFailure() << path << " is not the new one";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orlix::test
