// A Start on a catalog that a run was killed while putting in place: the
// dialog and the run without a window finish the swap before they ask
// about the catalog, so that the question is about the catalog recovered.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "collector/headless_run.h"
#include "collector/start_sequence.h"
#include "collector_fakes.h"
#include "support/half_swapped_catalog.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// Prompts that look at the catalog when the overwrite question comes.
class SwapCheckingPrompts : public test::RecordingPrompts {
 public:
  explicit SwapCheckingPrompts(std::string catalog) : catalog_(std::move(catalog)) {}
  Answer askYesNoCancel(const std::string& text, const std::string& caption) override {
    atQuestion = test::holdsSwappedInCatalog(catalog_);
    return RecordingPrompts::askYesNoCancel(text, caption);
  }
  ::testing::AssertionResult atQuestion = ::testing::AssertionFailure() << "no question was asked";

 private:
  std::string catalog_;
};

class InterruptedSwapStartTest : public ::testing::Test {
 protected:
  InterruptedSwapStartTest() : here_(work_.path()) { test::writeFile(user_ / "images/a.jpg", "x"); }

  std::string catalog() const { return user_ / "catalogs/beach"; }

  test::ScratchFolder work_;  // the working folder
  test::ScratchFolder user_;  // the search folder and the repository
  test::WorkingDirectory here_;
};

// Each kind of Start meets a first collection and an overwrite killed with
// only their database folder in place, and with their overview pictures in
// place too. Before the question (answered Yes in the dialog, Cancel
// without a window) the new catalog is put in place whole and the run
// says so; a first collection is asked about like any other catalog.
TEST_F(InterruptedSwapStartTest, SwapIsFinishedBeforeTheQuestion) {
  enum class Kind { kDialog, kWithoutWindow };
  struct Case {
    Kind kind;
    bool overwrite;
    const char* step;  // the swap was killed before it
  };
  const Case cases[] = {
      {Kind::kDialog, false, "docs/over"},        {Kind::kDialog, false, "docs/icons"},
      {Kind::kDialog, true, "docs/over"},         {Kind::kDialog, true, "docs/icons"},
      {Kind::kWithoutWindow, false, "docs/over"}, {Kind::kWithoutWindow, false, "docs/icons"},
      {Kind::kWithoutWindow, true, "docs/over"},  {Kind::kWithoutWindow, true, "docs/icons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind == Kind::kDialog ? "the dialog" : "without a window") + " on " +
                 (c.overwrite ? "an overwrite" : "a first collection") + " killed before " + c.step);
    std::filesystem::remove_all(user_ / "catalogs");
    ASSERT_TRUE(test::killedWhileSwapping(catalog(), c.step, c.overwrite));
    ASSERT_FALSE(test::holdsSwappedInCatalog(catalog()));
    const std::string note = std::string("Finished putting in place the new catalog of ") +
                             (c.overwrite ? "an overwrite" : "a first collection") + " that was interrupted";
    if (c.kind == Kind::kDialog) {
      AppSettings app;
      CollectSettings settings;
      setDefaultSettings(settings);
      settings.SEARCHDIR = user_ / "images";
      settings.CATALOGROOT = user_ / "catalogs";
      settings.CATALOGNAME = "beach";
      SwapCheckingPrompts prompts(catalog());
      prompts.answer = Answer::kYes;
      StartContext context{settings, app, {}, prompts, prompts, "", false};
      VOrlixParms parms;
      EngineTexts texts;
      EXPECT_TRUE(prepareStart(context, parms, texts)) << ::testing::PrintToString(prompts.shown);
      EXPECT_TRUE(prompts.atQuestion);
      ASSERT_GE(prompts.shown.size(), 2u);
      EXPECT_EQ(prompts.shown[0], "Interrupted run: " + note);
      EXPECT_EQ(prompts.shown[1].rfind("Overwrite existing catalog?: ", 0), 0u) << prompts.shown[1];
      EXPECT_EQ(settings.runMode, 0);
      EXPECT_TRUE(context.lock.held());
    } else {
      test::writeFile(user_ / "prefs.txt", "SEARCHDIR=images\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n");
      int calls = 0;
      HeadlessRun headless{"prefs.txt", user_.path(), [&calls](VOrlixParms&) { return ++calls; }, nullptr, {}};
      std::ostringstream out;
      std::ostringstream err;
      EXPECT_EQ(runHeadless(headless, out, err), 1);
      EXPECT_EQ(calls, 0);
      const std::string said = err.str();
      const size_t recovered = said.find("Orsin: note: Interrupted run: " + note + "\n");
      EXPECT_NE(recovered, std::string::npos) << said;
      EXPECT_LT(recovered, said.find("Overwrite existing catalog?: ")) << said;
      EXPECT_NE(said.find("(answered Cancel)"), std::string::npos) << said;
    }
    EXPECT_TRUE(test::holdsSwappedInCatalog(catalog()));
  }
}

}  // namespace
}  // namespace orlix
