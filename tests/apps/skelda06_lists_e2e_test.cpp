// The visitor's kept lists through lighttpd (scripts/serve): requests of one
// session that save lists and mark items at the same time each take effect or
// are answered busy, and none is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/served_catalog.h"
#include "tables/icon_table.h"

namespace orlix {
namespace {

using testing_apps::HttpResponse;
using testing_apps::ServedCatalogTest;

namespace fs = std::filesystem;

class Skelda06ListsE2e : public ServedCatalogTest {};

// Requests of one session run one after the other; one that waits longer
// than the program's own bound for the session is answered busy and changes
// nothing. So on a slow machine some of the burst may be answered busy: each
// request is held to its own answer, never to how fast the machine is.
TEST_F(Skelda06ListsE2e, ParallelSavesAndCartMarksOfOneSessionTakeEffectOrAnswerBusy) {
  constexpr int kRequests = 50;
  // The marks name items 1001 to 1049: only items of the catalog are marked.
  IconTable icons;
  ASSERT_EQ(icons.resize(1000 + kRequests, 0), 1000 + kRequests);
  for (int k = 0; k < 1000 + kRequests; ++k) icons.tupleAt(k)->id = k;
  ASSERT_GT(icons.save(catalog.path("cgi-bin/db/icon.bdb").c_str(), 1), 0);
  server->setReadTimeout(600000);
  ASSERT_EQ(server->get(skelda("OP=3")).status, 200) << server->log();
  const auto files = catalog.sessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string id = name.substr(name.find("_S") + 2, name.size() - name.find("_S") - 2 - 5);
  const std::string list = catalog.sessionValues()["LIST"];
  ASSERT_FALSE(list.empty());
  const std::string listBytes = catalog.readFile("cgi-bin/lists/" + list + ".bdb");
  ASSERT_GT(listBytes.size(), 56u);

  std::vector<HttpResponse> responses(kRequests);
  std::vector<std::thread> visitors;
  for (int i = 0; i < kRequests; ++i) {
    visitors.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      const std::string query = i % 2 == 0 ? "SessID=" + id + "&OP=32&LM=1&TEXT=kept" + n
                                           : "SessID=" + id + "&OP=31&ED=0&R=0&T=0&RF=1&SID0=" +
                                                 std::to_string(1000 + i) + "-p";
      responses[static_cast<size_t>(i)] = server->get(skelda(query));
    });
  }
  for (std::thread& visitor : visitors) visitor.join();

  // Nothing but the session's own file and the saved lists is left: no
  // temporary file beside either.
  ASSERT_EQ(catalog.sessionFiles().size(), 1u) << "a file was left beside the session";
  std::set<std::string> saved;
  for (const auto& entry : fs::directory_iterator(catalog.path("cgi-bin/saved"))) {
    saved.insert(entry.path().filename().string());
    EXPECT_EQ(catalog.readFile("cgi-bin/saved/" + entry.path().filename().string()), listBytes) << entry.path();
  }
  std::set<int> marked;
  for (const auto& [variable, value] : catalog.sessionValues()) {
    if (variable.rfind("CART_", 0) == 0) marked.insert(std::stoi(value.substr(0, value.find(':'))));
  }

  const std::string busy = "This session is busy with another request. Please try again in a moment.";
  int savesKept = 0;
  int marksKept = 0;
  for (int i = 0; i < kRequests; ++i) {
    const HttpResponse& response = responses[static_cast<size_t>(i)];
    ASSERT_TRUE(response.complete) << "request " << i << " had no answer";
    EXPECT_EQ(response.status, 200) << "request " << i;
    const bool save = i % 2 == 0;
    const bool tookEffect = save ? saved.erase("kept" + std::to_string(i) + ".bdb") == 1 : marked.erase(1000 + i) == 1;
    const bool answeredBusy = response.body.find(busy) != std::string::npos;
    if (answeredBusy) {
      EXPECT_FALSE(tookEffect) << "request " << i << " was answered busy but changed the session";
    } else {
      EXPECT_TRUE(tookEffect) << "request " << i << " was neither kept nor answered busy:\n" << response.body;
    }
    if (tookEffect) ++(save ? savesKept : marksKept);
  }
  EXPECT_TRUE(saved.empty()) << "files no request saved: " << *saved.begin();
  EXPECT_TRUE(marked.empty()) << "marks no request made: " << *marked.begin();
  // A burst answered busy throughout would show nothing of the session's order.
  EXPECT_GT(savesKept, 0);
  EXPECT_GT(marksKept, 0);
}

TEST_F(Skelda06ListsE2e, ATraversalNameIsRefusedThroughTheServer) {
  ASSERT_EQ(server->get(skelda("OP=3")).status, 200) << server->log();
  const std::string before = catalog.readFile("cgi-bin/vars.txt");
  for (const char* name : {"..%2F..%2Fvars.txt", "%2Fetc%2Fx", "a%2F..%2F..%2Fb", "..%2Fdb%2Ficon"}) {
    for (const char* op : {"OP=32&LM=1", "OP=32&LM=4", "OP=43&QM=1", "OP=43&QM=4", "OP=32&LM=2"}) {
      const HttpResponse response = server->get(skelda(std::string(op) + "&TEXT=" + name));
      EXPECT_EQ(response.status, 200) << op << " " << name;
      EXPECT_NE(response.body.find("A list name may hold only the letters"), std::string::npos) << op << " " << name;
    }
  }
  EXPECT_EQ(catalog.readFile("cgi-bin/vars.txt"), before);
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved")));
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/finalized")));
}

}  // namespace
}  // namespace orlix
