// The collector dialog offscreen: pages shown from "mconfig.txt", the
// Default button, slider labels, a run with a fake engine from Start to the
// opened catalog, Stop, a preview pixel, and the record a dialog Start
// hands the engine beside the one of the run without a window.
#include "apps/orsin/orsin_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "collector/collector_fakes.h"
#include "platform/catalog_lock.h"
#include "collector/headless_run.h"
#include "collector/stop_signals.h"
#include "image/color_image.h"
#include "image/image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// Qt's waits take milliseconds.
constexpr int kHangMs = static_cast<int>(std::chrono::milliseconds(test::kHangBound).count());

// One application for the whole program, made before the first test and
// gone before the program's static objects (Qt's own among them) are.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[12] = "orsin_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Every field of the record that a Start fills, as text.
std::string describe(const VOrlixParms& p) {
  std::ostringstream o;
  const CollectOptions& x = p.options;
  o << x.searchSubdirs << ' ' << x.verbose << ' ' << x.batch << ' ' << x.noCrawl << ' ' << x.numThreads << ' '
    << x.sourceMode << ' ' << x.privateFlags << ' ' << x.limit << ' ' << x.append << ' ' << x.maxFiles << ' '
    << x.skipBlank << ' ' << x.createIcons << ' ' << x.iconSize << ' ' << x.iconQuality << ' ' << x.createImages
    << ' ' << x.imageSize << ' ' << x.imageQuality << ' ' << x.normalize << ' ' << x.equalize << ' ' << x.brighten
    << ' ' << x.crop << ' ' << x.cropSize << ' ' << x.videoLimit << ' ' << x.videoFrameLimit << ' '
    << x.videoSkipFactor << ' ' << x.videoFrameType << ' ' << x.videoSampling << ' ' << x.videoFrameExtraction
    << ' ' << x.classSpeedup << ' ' << x.progressiveThreshold << ' ' << x.taxonomyExpand << ' ' << x.staticPages
    << ' ' << x.similarityPages << ' ' << x.infoPages << ' ' << x.linkColumn << ' ' << x.minSize << ' '
    << x.maxSize << ' ' << x.maxAspect << ' ' << x.storeLocation << ' ' << x.storeReadType << ' '
    << x.storeWriteType << ' ' << x.useStore << '\n';
  o << p.catalogRoot << '|' << p.catalogDir << '|' << p.searchDir << '|' << p.docAlias << '|' << p.scriptAlias
    << '|' << p.frameExtractExe << '|' << p.frameExtractCall << '|' << p.frameSequenceCall << '|' << p.mode << '\n';
  o << p.metadataVideos << p.metadataFileNames << p.metadataDates << p.metadataCamera << p.metadataExif
    << p.metadataIptc << p.metadataExternal << p.identifyDuplicates << p.removeDuplicates << p.identifyNearDups
    << p.labelNearDups << p.labelClusters << p.copySource << p.linkSource << p.linkIcons << '\n';
  auto list = [&o](char** a, int n) {
    for (int i = 0; i < n; ++i) o << a[i] << ',';
    o << '\n';
  };
  list(p.imageExts, p.imageExtCount);
  list(p.nativeVideoExts, p.nativeVideoExtCount);
  list(p.videoExts, p.videoExtCount);
  for (const StageSelection* s : {&p.concepts, &p.classifiers, &p.clusters, &p.types, &p.features}) {
    o << s->enabled << ' ' << s->param << ':';
    for (int i = 0; i < s->count; ++i) o << s->name(i) << ',';
    o << '\n';
  }
  o << p.statusText << '\n';
  return o.str();
}

class OrsinDialogTest : public ::testing::Test {
 protected:
  OrsinDialogTest() : here_(work_.path()) {
    fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", work_ / "FeatureCS.tdb");
    test::writeFile(user_ / "images/a.jpg", "x");
    services_.prompts = &prompts_;
    services_.picker = &prompts_;
    services_.opener = &prompts_;
    services_.userFolder = user_.path();
    services_.engine = [this](VOrlixParms& parms) { return engine_(parms); };
  }

  // Preferences the dialog starts with: the folders of this test and more.
  void lastPreferences(const std::string& more) {
    test::writeFile(work_ / "preflast.txt",
                    "SEARCHDIR=" + user_ / "images" + "\nCATALOGROOT=" + user_ / "catalogs" + "\nCATALOGNAME=beach\n" + more);
  }

  static bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, kHangMs);
  }

  test::ScratchFolder work_;
  test::ScratchFolder user_;
  test::WorkingDirectory here_;
  test::RecordingPrompts prompts_;
  DialogServices services_;
  std::function<int(VOrlixParms&)> engine_ = [](VOrlixParms&) { return 0; };
};

QLabel* sliderLabel(OrsinDialog& dialog, const char* title) {
  auto* slider = dialog.findChild<QSlider*>(title);
  return slider != nullptr ? slider->parentWidget()->findChild<QLabel*>() : nullptr;
}

TEST_F(OrsinDialogTest, PagesShownFromTheApplicationSettings) {
  test::writeFile(work_ / "mconfig.txt", "TAB_PROGRESS=0\nTAB_VIDEO=0\n");
  OrsinDialog dialog(services_);
  QTabWidget* tabs = dialog.tabs();
  ASSERT_EQ(tabs->count(), 12);
  EXPECT_FALSE(tabs->isTabVisible(0));
  EXPECT_FALSE(tabs->isTabVisible(3));
  for (int i : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_TRUE(tabs->isTabVisible(i)) << i;
  EXPECT_EQ(tabs->tabText(1), "Options");
  EXPECT_EQ(tabs->tabText(9), "Static");
  // A hidden page's values are still gathered and used.
  EXPECT_EQ(dialog.settings().VIDEOLIMIT, 6);
}

TEST_F(OrsinDialogTest, DefaultButtonAndSliderLabels) {
  lastPreferences("LIMIT=15\nGIF=1\nPROGRESSIVETHRESHOLD=-10\nNUMCLUSTERS=75\n");
  test::writeFile(work_ / "prefdflt.txt", "LIMIT=7\n");
  OrsinDialog dialog(services_);
  // Values the controls cannot show are normalised at once.
  EXPECT_EQ(dialog.settings().LIMIT, 10);
  EXPECT_EQ(dialog.settings().NUMCLUSTERS, 50);
  EXPECT_FLOAT_EQ(dialog.settings().PROGRESSIVETHRESHOLD, -1.1f);
  EXPECT_EQ(sliderLabel(dialog, "Ingestion Limit")->text(), "20K");
  EXPECT_EQ(sliderLabel(dialog, "Drop-off threshold")->text(), "None");
  EXPECT_EQ(sliderLabel(dialog, "Number of Clusters")->text(), "50");
  EXPECT_EQ(sliderLabel(dialog, "Image size")->text(), "720");
  dialog.findChild<QSlider*>("Frame Extraction Limit")->setValue(12);
  EXPECT_EQ(sliderLabel(dialog, "Frame Extraction Limit")->text(), "All");
  dialog.findChild<QSlider*>("Speedup (vs. accuracy)")->setValue(3);
  EXPECT_EQ(sliderLabel(dialog, "Speedup (vs. accuracy)")->text(), "3x");

  QPushButton* defaults = nullptr;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == "&Default") defaults = button;
  }
  ASSERT_NE(defaults, nullptr);
  defaults->click();
  EXPECT_EQ(dialog.findChild<QSlider*>("Ingestion Limit")->value(), 7);
  EXPECT_EQ(sliderLabel(dialog, "Ingestion Limit")->text(), "2.5K");
  bool gif = true;
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (box->text() == "GIF") gif = box->isChecked();
  }
  EXPECT_FALSE(gif);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("CATALOGNAME")->text(), "test");
}

// A last-used preference name that is no file (here a folder, which the
// file stream would fail on only while reading) is passed over for the
// default preferences.
TEST_F(OrsinDialogTest, LastPreferencesThatAreAFolderFallBackToTheDefaults) {
  fs::create_directory(work_ / "preflast.txt");
  test::writeFile(work_ / "prefdflt.txt", "CATALOGNAME=fromdefaults\nLIMIT=7\n");
  OrsinDialog dialog(services_);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("CATALOGNAME")->text(), "fromdefaults");
  EXPECT_EQ(dialog.settings().LIMIT, 7);
}

// The check rule on the page's tree, by a click on a box.
TEST_F(OrsinDialogTest, TreeCheckRuleOnUserToggles) {
  test::writeFile(work_ / "ClustersCS.tdb", "");
  fs::create_directories(work_ / "Classifiers/animal");
  test::writeFile(work_ / "Classifiers/animal/cat.bmf", "m");
  test::writeFile(work_ / "Classifiers/animal/dog.bmf", "m");
  OrsinDialog dialog(services_);
  auto* tree = dialog.findChild<QTreeWidget*>("Classifiers Taxonomy");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QTreeWidgetItem* cat = root->child(0)->child(0);
  EXPECT_EQ(cat->text(0), "cat");
  cat->setCheckState(0, Qt::Unchecked);  // as the user's toggle does
  EXPECT_EQ(root->checkState(0), Qt::Unchecked);
  EXPECT_EQ(root->child(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(root->child(0)->child(1)->checkState(0), Qt::Checked);
  cat->setCheckState(0, Qt::Checked);
  EXPECT_EQ(root->checkState(0), Qt::Checked);
}

// Cancel in the enlarged tree leaves the page's tree as it was; OK
// replaces it with the edited copy.
TEST_F(OrsinDialogTest, EnlargedTreeCopiesBackOnlyOnOk) {
  OrsinDialog dialog(services_);
  auto* tree = dialog.findChild<QTreeWidget*>("Feature Taxonomy");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 120);
  ASSERT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
  for (const bool ok : {false, true}) {
    ExpandTreeDialog enlarged(&dialog, tree, "Feature Taxonomy");
    EXPECT_EQ(enlarged.windowTitle(), "Feature Taxonomy");
    ASSERT_EQ(enlarged.tree()->topLevelItemCount(), 120);
    enlarged.tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    if (ok) {
      enlarged.accept();
    } else {
      enlarged.reject();
    }
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), ok ? Qt::Unchecked : Qt::Checked);
  }
}

// Browse and Change go through the picker; a cancelled picker beeps and
// changes nothing.
TEST_F(OrsinDialogTest, BrowseAndChangeUseThePicker) {
  OrsinDialog dialog(services_);
  auto* search = dialog.findChild<QLineEdit*>("SEARCHDIR");
  auto* root = dialog.findChild<QLineEdit*>("CATALOGROOT");
  const QString before = root->text();
  dialog.onChange();
  EXPECT_EQ(prompts_.beeps, 1);
  EXPECT_EQ(root->text(), before);
  prompts_.pickedFolder = user_ / "picked";
  dialog.onBrowse();
  dialog.onChange();
  EXPECT_EQ(search->text().toStdString(), user_ / "picked");
  EXPECT_EQ(root->text().toStdString(), user_ / "picked");
  EXPECT_EQ(prompts_.shown[0], "picker: Set Catalog Repository Folder");
  EXPECT_EQ(prompts_.shown[1], "picker: Target Search Directory");
}

// Without a display and without --no-gui the program says so in one line
// and ends before any window code runs.
TEST(OrsinProgramTest, NoDisplayIsOneErrorLine) {
  test::ScratchFolder home;
  std::string output;
  const int status =
      test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin"}, &output,
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=" + home / "config"},
                    OutputCapture::kStdoutAndStderr);
  EXPECT_NE(status, 0);
  EXPECT_EQ(output,
            "Orsin: no display (DISPLAY is not set); use Orsin --no-gui PREFS to collect without a window\n");
  // Nothing was seeded either: the check comes first.
  EXPECT_FALSE(fs::exists(home / "config"));
  EXPECT_EQ(test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui"}, &output, {},
                          OutputCapture::kStdoutAndStderr),
            2);
  EXPECT_EQ(output, "usage: Orsin [--no-gui PREFS]\n");
}

// Start -> progress -> "Success" -> the catalog opened; the preview shows
// the engine's picture.
TEST_F(OrsinDialogTest, StartRunsToSuccessAndOpensTheCatalog) {
  lastPreferences("");
  std::atomic<bool> release{false};
  engine_ = [&](VOrlixParms& parms) {
    parms.axisMax.store(400);
    parms.percentDone.store(50);
    setStatusText(parms, "Cataloging item [1 of 2]");
    Image red(std::make_unique<ColorImage>(160, 120, 255, 0, 0));
    parms.progress.putImageConverted(red);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    parms.imagesFound.store(2);
    setStatusText(parms, "Cataloged 2 total files");
    return 2;
  };
  OrsinDialog dialog(services_);
  dialog.show();
  auto* start = dialog.findChild<QPushButton*>("start");
  auto* exit = dialog.findChild<QPushButton*>("exit");
  start->click();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(exit->text(), "Stop");
  auto* progressBox = static_cast<QGroupBox*>(dialog.progressBar()->parentWidget());
  ASSERT_TRUE(waitFor([&] { return dialog.progressBar()->value() == 50; }));
  ASSERT_TRUE(waitFor([&] { return progressBox->title() == "Cataloging item [1 of 2]"; }));
  EXPECT_EQ(dialog.findChild<QLabel*>("axis4")->text(), "400");
  EXPECT_EQ(dialog.findChild<QLabel*>("axis2")->text(), "200");
  // A second Start while the run goes on does nothing.
  dialog.onStart();
  release.store(true);
  ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
  EXPECT_EQ(dialog.runState(), RunState::kFinished);
  EXPECT_EQ(dialog.progressBar()->value(), 100);
  EXPECT_EQ(progressBox->title(), "Cataloged 2 total files");
  EXPECT_EQ(exit->text(), "Exit");
  ASSERT_EQ(prompts_.opened.size(), 1u);
  // No static start page was made: the served catalog is opened and named.
  EXPECT_EQ(prompts_.opened[0], "web http://127.0.0.1:8080/kodran/beach/");
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back(),
            "Success: Cataloged 2 files at            \n\nhttp://127.0.0.1:8080/kodran/beach/        \n\n");
  auto* preview = dialog.findChild<PreviewFrame*>("preview0");
  const QImage shown = preview->grab().toImage();
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(preview->picture().format(), QImage::Format_RGB32);
  // A click on the first preview shows the results again.
  QTest::mouseClick(preview, Qt::LeftButton);
  EXPECT_EQ(prompts_.opened.size(), 2u);
}

// The final message counts what the engine returned: after an append the
// whole catalog's items, with the files the append added beside them.
TEST_F(OrsinDialogTest, FinalMessageCountsTheEnginesResult) {
  lastPreferences("");
  int items = 0;  // the catalog's, as the engine leaves it
  int added = 0;  // by the run
  engine_ = [&](VOrlixParms& parms) {
    const std::string catalog = parms.catalogDir;
    test::writeFile(catalog + "/.orlix-catalog", "");
    if (added > 0) {
      EXPECT_TRUE(test::writeCatalogTables(catalog));
      items = (parms.mode == 1 ? items : 0) + added;
    }
    parms.imagesFound.store(added);
    return added > 0 ? items : 0;
  };
  const std::string address = " at            \n\nhttp://127.0.0.1:8080/kodran/beach/        \n\n";
  struct Case {
    const char* what;
    Answer answer;  // to the overwrite question, when asked
    int added;
    std::string said;
  } const cases[] = {
      {"a first collection", Answer::kCancel, 340, "Success: Cataloged 340 files" + address},
      {"an overwrite", Answer::kYes, 340, "Success: Cataloged 340 files" + address},
      {"an append with new files", Answer::kNo, 6, "Success: Cataloged 346 files (6 new)" + address},
      {"an append with no new files", Answer::kNo, 0, "Files not found: No new files found in "},
  };
  OrsinDialog dialog(services_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompts_.answer = c.answer;
    added = c.added;
    prompts_.shown.clear();
    dialog.onStart();
    ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
    ASSERT_FALSE(prompts_.shown.empty());
    EXPECT_EQ(prompts_.shown.back().rfind(c.said, 0), 0u) << prompts_.shown.back();
  }
}

// A run that catalogues nothing takes away what it made of the catalog but
// its log and the folder's mark, so that the next Start makes a new catalog
// without asking.
TEST_F(OrsinDialogTest, RunThatCataloguesNothingLeavesOnlyItsLog) {
  lastPreferences("");
  int found = 0;
  engine_ = [&](VOrlixParms& parms) {
    const std::string catalog = parms.catalogDir;
    // The engine marks the folder before it writes its log.
    test::writeFile(catalog + "/.orlix-catalog", "");
    test::writeFile(catalog + "/log.txt", "INCREMENTAL PROCESSING IS SET TO 0\n");
    fs::create_directories(catalog + "/docs");
    fs::create_directories(catalog + "/cgi-bin");
    if (found > 0) {
      EXPECT_TRUE(test::writeCatalogTables(catalog));
    }
    parms.imagesFound.store(found);
    return found;
  };
  OrsinDialog dialog(services_);
  dialog.onStart();
  ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back().rfind("Files not found: ", 0), 0u) << prompts_.shown.back();
  EXPECT_EQ(test::readFile(user_ / "catalogs/beach/log.txt"), "INCREMENTAL PROCESSING IS SET TO 0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(user_ / "catalogs/beach"), fs::directory_iterator()), 2);
  found = 1;
  prompts_.shown.clear();
  dialog.onStart();
  ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].rfind("Success: ", 0), 0u) << prompts_.shown[0];
  EXPECT_TRUE(fs::exists(user_ / "catalogs/beach/log.txt"));
}

// Stop during a run (the Exit button reads "Stop"), and closing the window
// during a run, stop the run and keep the dialog; each stop says what the
// engine said it left and where the run's log is.
TEST_F(OrsinDialogTest, StopAndCloseDuringARun) {
  lastPreferences("");
  std::atomic<int> entered{0};
  engine_ = [&](VOrlixParms& parms) {
    ++entered;
    setStatusText(parms, "Clustering");
    while (parms.cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    setStatusText(parms, "Stopped: no catalog was made (total time: 0 s)");
    return 0;
  };
  const std::string told = "Stopped: Stopped: no catalog was made (total time: 0 s)\n\nThe run's log: " +
                           user_ / "catalogs/beach/log.txt";
  OrsinDialog dialog(services_);
  dialog.show();
  auto* start = dialog.findChild<QPushButton*>("start");
  auto* exit = dialog.findChild<QPushButton*>("exit");
  auto* progressBox = static_cast<QGroupBox*>(dialog.progressBar()->parentWidget());
  start->click();
  exit->click();  // perhaps before the engine has even begun
  EXPECT_EQ(progressBox->title(), "Stopped");
  EXPECT_EQ(dialog.runState(), RunState::kStopped);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.idle());
  EXPECT_EQ(exit->text(), "Exit");
  EXPECT_EQ(prompts_.beeps, 1);
  EXPECT_EQ(prompts_.shown, std::vector<std::string>{told});

  start->click();
  ASSERT_TRUE(waitFor([&] { return entered.load() == 2; }));
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(progressBox->title(), "Stopped");
  EXPECT_TRUE(prompts_.opened.empty());
  EXPECT_EQ(prompts_.shown, (std::vector<std::string>{told, told}));
  // With nothing running, Exit closes the dialog.
  exit->click();
  EXPECT_FALSE(dialog.isVisible());
}

// A Stop that comes once the engine has put the new catalog in place stops
// nothing: the run ends as a finished one, with its results.
TEST_F(OrsinDialogTest, AStopAfterTheCatalogIsInPlaceEndsTheRunAsFinished) {
  lastPreferences("");
  std::atomic<bool> entered{false};
  engine_ = [&](VOrlixParms& parms) {
    entered.store(true);
    while (parms.cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Too late to stop anything: the engine ends as it would have.
    EXPECT_TRUE(test::writeCatalogTables(parms.catalogDir));
    setStatusText(parms, "Cataloged 2 total files");
    parms.imagesFound.store(2);
    return 2;
  };
  OrsinDialog dialog(services_);
  dialog.show();
  auto* progressBox = static_cast<QGroupBox*>(dialog.progressBar()->parentWidget());
  dialog.findChild<QPushButton*>("start")->click();
  ASSERT_TRUE(waitFor([&] { return entered.load(); }));
  dialog.findChild<QPushButton*>("exit")->click();
  EXPECT_TRUE(dialog.idle());
  EXPECT_EQ(dialog.runState(), RunState::kFinished);
  EXPECT_EQ(progressBox->title(), "Cataloged 2 total files");
  EXPECT_EQ(dialog.progressBar()->value(), 100);
  EXPECT_EQ(prompts_.beeps, 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].rfind("Success: ", 0), 0u) << prompts_.shown[0];
  EXPECT_EQ(prompts_.opened.size(), 1u);
}

// Return starts the collection from the folder fields and the Start
// button, and does nothing on any other button; it never opens the banner's
// web link, which only a click opens.
// The widget of the dialog that is a check box or radio button with this
// text.
template <class Button>
Button* buttonWithText(OrsinDialog& dialog, const char* text) {
  for (Button* button : dialog.findChildren<Button*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Return presses the focused button, check box or radio button as a click
// would; in a field (or on Start) it starts the collection.
TEST_F(OrsinDialogTest, ReturnPressesTheFocusedButtonElseStarts) {
  lastPreferences("BATCH=1\n");
  int calls = 0;
  engine_ = [&](VOrlixParms&) { return ++calls, 0; };
  const struct Case {
    const char* widget;  // an object name, or a check box's or radio button's text
    bool starts;
    const char* shown;   // the start of what the press shows, or null
  } cases[] = {
      {"SEARCHDIR", true, "Files not found: "},
      {"CATALOGNAME", true, "Files not found: "},
      {"CATALOGROOT", true, "Files not found: "},
      {"start", true, "Files not found: "},
      {"browse", false, "picker: Target Search Directory"},
      {"change", false, "picker: Set Catalog Repository Folder"},
      {"about", false, "About Orsin: "},
      {"defaults", false, nullptr},
      {"exit", false, nullptr},
      {"banner", false, nullptr},
      {"Batch process (skip previews)", false, nullptr},
      {"Equalize", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    calls = 0;
    prompts_.shown.clear();
    prompts_.opened.clear();
    OrsinDialog dialog(services_);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kHangMs));
    QWidget* widget = dialog.findChild<QWidget*>(c.widget);
    if (widget == nullptr) widget = buttonWithText<QCheckBox>(dialog, c.widget);
    if (widget == nullptr) {
      widget = buttonWithText<QRadioButton>(dialog, c.widget);
      if (widget != nullptr) dialog.tabs()->setCurrentIndex(2);
    }
    ASSERT_NE(widget, nullptr);
    widget->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), widget);
    auto* check = qobject_cast<QAbstractButton*>(widget);
    const bool checkedBefore = check != nullptr && check->isChecked();
    QTest::keyClick(widget, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
    EXPECT_EQ(calls, c.starts ? 1 : 0);
    if (c.shown != nullptr) {
      ASSERT_FALSE(prompts_.shown.empty());
      EXPECT_EQ(prompts_.shown[0].rfind(c.shown, 0), 0u) << prompts_.shown[0];
    } else {
      EXPECT_EQ(prompts_.shown, std::vector<std::string>());
    }
    const std::string name = c.widget;
    // Exit closes the dialog; the banner opens its link.
    EXPECT_EQ(dialog.isVisible(), name != "exit");
    EXPECT_EQ(prompts_.opened, name == "banner" ? std::vector<std::string>{"web " + dialog.appSettings().bannerLink()}
                                                : std::vector<std::string>());
    // The check box turns off, the radio button on; Default takes the
    // default of the check box the preferences had turned on.
    if (name == "Batch process (skip previews)") {
      EXPECT_NE(check->isChecked(), checkedBefore);
    }
    if (name == "Equalize") {
      EXPECT_TRUE(check->isChecked());
    }
    if (name == "defaults") {
      EXPECT_FALSE(buttonWithText<QCheckBox>(dialog, "Batch process (skip previews)")->isChecked());
    }
  }
  // The banner is never the default button.
  OrsinDialog dialog(services_);
  auto* banner = dialog.findChild<QPushButton*>("banner");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->autoDefault());
  EXPECT_FALSE(banner->isDefault());
}

// Tab walks through every control of the dialog, the banner link and the
// first preview among them, and each stop looks different while it has the
// focus; Return on the first preview shows the results again.
TEST_F(OrsinDialogTest, TabReachesEveryControlAndShowsItsFocus) {
  lastPreferences("");
  OrsinDialog dialog(services_);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kHangMs));
  auto* start = dialog.findChild<QPushButton*>("start");
  start->setFocus();
  std::vector<QWidget*> stops;
  for (int i = 0; i < 200; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (focused == start) break;
    stops.push_back(focused);
  }
  std::vector<std::string> names;
  for (QWidget* stop : stops) names.push_back(stop->objectName().toStdString());
  for (const char* wanted : {"exit", "banner", "SEARCHDIR", "browse", "CATALOGROOT", "change", "CATALOGNAME",
                             "preview0", "defaults", "about"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  }
  for (const char* never : {"preview1", "preview2", "preview3"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), never), names.end()) << never;
  }
  EXPECT_NE(std::find(stops.begin(), stops.end(), dialog.tabs()->tabBar()), stops.end());
  EXPECT_EQ(std::count_if(stops.begin(), stops.end(), [](QWidget* w) { return qobject_cast<QCheckBox*>(w); }), 3);
  // Every stop (Start too): its picture with the focus differs from the one
  // without.
  stops.push_back(start);
  auto* other = dialog.findChild<QLineEdit*>("CATALOGNAME");
  for (QWidget* stop : stops) {
    SCOPED_TRACE(stop->metaObject()->className() + (" " + stop->objectName().toStdString()));
    stop->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = stop->grab().toImage();
    (stop == other ? static_cast<QWidget*>(start) : static_cast<QWidget*>(other))->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage unfocused = stop->grab().toImage();
    EXPECT_NE(focused, unfocused);
  }
  // The first preview, reached from the keyboard, shows the last run's
  // results as a click does.
  int calls = 0;
  engine_ = [&](VOrlixParms&) { return ++calls, 0; };
  start->click();
  ASSERT_TRUE(waitFor([&] { return dialog.idle(); }));
  ASSERT_EQ(calls, 1);
  prompts_.shown.clear();
  auto* preview = dialog.findChild<QWidget*>("preview0");
  preview->setFocus(Qt::TabFocusReason);
  QTest::keyClick(preview, Qt::Key_Return);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].rfind("Files not found: ", 0), 0u) << prompts_.shown[0];
  EXPECT_TRUE(dialog.isVisible());
}

// SIGTERM and SIGINT during a run take the Stop path: the engine is asked
// to stop and returns, and then the dialog closes.
TEST_F(OrsinDialogTest, StopSignalDuringARunStopsItThenCloses) {
  lastPreferences("");
  std::atomic<int> entered{0};
  std::atomic<bool> sawCancel{false};
  engine_ = [&](VOrlixParms& parms) {
    ++entered;
    setStatusText(parms, "Clustering");
    while (parms.cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel.store(true);
    setStatusText(parms, "Stopped: no catalog was made (total time: 0 s)");
    return 0;
  };
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    entered.store(0);
    sawCancel.store(false);
    const volatile std::sig_atomic_t* request = installStopSignals();
    *const_cast<volatile std::sig_atomic_t*>(request) = 0;
    OrsinDialog dialog(services_);
    dialog.watchStopRequest(request);
    dialog.show();
    dialog.findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitFor([&] { return entered.load() == 1; }));
    ASSERT_EQ(std::raise(number), 0);
    ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(dialog.runState(), RunState::kStopped);
    EXPECT_EQ(static_cast<QGroupBox*>(dialog.progressBar()->parentWidget())->title(), "Stopped");
    EXPECT_TRUE(prompts_.opened.empty());
    // The dialog closes without a box to wait on.
    EXPECT_TRUE(prompts_.shown.empty());
    // The run let go of its catalog.
    EXPECT_FALSE(fs::exists(fs::path(user_ / "catalogs/beach") / CatalogLock::kFileName));
  }
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

// A Start on a catalog that another run holds is refused, naming that run.
TEST_F(OrsinDialogTest, StartOnACatalogInUseIsRefused) {
  lastPreferences("");
  int calls = 0;
  engine_ = [&](VOrlixParms&) { return ++calls, 0; };
  fs::create_directories(user_ / "catalogs/beach");
  CatalogLock other;
  std::string text;
  ASSERT_EQ(other.take(user_ / "catalogs/beach", "Orsin without a window, process 7, started now", text),
            CatalogLock::Taken::kTaken);
  OrsinDialog dialog(services_);
  dialog.onStart();
  EXPECT_TRUE(dialog.idle());
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0], "ERROR: The catalog\n\n" + user_ / "catalogs/beach" +
                                   "    \n\nis in use by another collection:\n\nOrsin without a window, process 7, "
                                   "started now    \n\nThe collection was not started");
}

// For each preference file, the record a dialog Start hands the engine is
// the record of the run without a window (previews apart).
TEST_F(OrsinDialogTest, HeadlessRecordEqualsTheDialogsRecord) {
  const char* const kFiles[] = {
      "",
      "LIMIT=15\nNUMCLUSTERS=1200\nPROGRESSIVETHRESHOLD=-10\nCATALOGNAME= my photos/2008 \nEXTRACTTYPES=1\nAPPEND=1\n",
      "IDENTIFYNEARDUPLICATES=1\nLABELNEARDUPLICATES=1\nNORMALIZE=1\nEQUALIZE=1\nCOPYSOURCE=0\nLINKICONS=1\n"
      "VIDEOFRAMEEXTRACTION=2\nVIDEOSAMPLING=5\nIDENTIFYDUPLICATES=1\nREMOVEDUPLICATES=1\n",
      "ICONQUALITY=10\nCROPSIZE=40\nMINSIZE=9999\nNONNATIVEVIDEO_EXTENSIONS=MOV, avi;;x\nJPEG=0\nNUMTHREADS=3\n"
      "ALIASFAKENAME=web\nSTATICPAGES=0\nCLASSSPEEDUP=-4\nVIDEOFRAMELIMIT=99\n",
  };
  for (const char* more : kFiles) {
    SCOPED_TRACE(more);
    lastPreferences(more);
    test::writeFile(user_ / "case.txt", test::readFile(work_ / "preflast.txt"));
    std::string fromDialog;
    engine_ = [&](VOrlixParms& parms) {
      fromDialog = describe(parms);
      return 0;
    };
    {
      OrsinDialog dialog(services_);
      dialog.onStart();
      ASSERT_TRUE(waitFor([&] { return dialog.idle() && !fromDialog.empty(); }));
    }
    std::string fromHeadless;
    HeadlessRun run{"case.txt", user_.path(), [](VOrlixParms&) { return 0; }, nullptr,
                    [&](const VOrlixParms& parms) { fromHeadless = describe(parms); }};
    std::ostringstream out, err;
    runHeadless(run, out, err);
    EXPECT_FALSE(fromDialog.empty());
    EXPECT_EQ(fromHeadless, fromDialog) << err.str();
  }
}

// Negative limits in the last preferences, which the run without a window
// refuses, are not taken by the dialog either: it names them and keeps the
// defaults, so its Start runs with limits, not without.
TEST_F(OrsinDialogTest, NegativeLimitsFromTheFileAreNamedAndNotTaken) {
  lastPreferences("LIMIT=-1\nMAX=-1\nVIDEOLIMIT=-2\nMAXASPECT=-1\n");
  test::writeFile(user_ / "case.txt", test::readFile(work_ / "preflast.txt"));
  HeadlessRun run{"case.txt", user_.path(), [](VOrlixParms&) { return 0; }, nullptr, nullptr};
  std::ostringstream out, err;
  EXPECT_EQ(runHeadless(run, out, err), 1);
  OrsinDialog dialog(services_);
  ASSERT_TRUE(waitFor([&] { return !prompts_.shown.empty(); }));
  CollectSettings defaults;
  setDefaultSettings(defaults);
  EXPECT_EQ(dialog.settings().LIMIT, defaults.LIMIT);
  EXPECT_EQ(dialog.settings().MAX, defaults.MAX);
  EXPECT_EQ(dialog.settings().VIDEOLIMIT, defaults.VIDEOLIMIT);
  EXPECT_EQ(dialog.settings().MAXASPECT, defaults.MAXASPECT);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  for (const char* line : {"LIMIT=-1: a negative limit would mean no limit, ", "MAX=-1: a limit cannot be negative, ",
                           "VIDEOLIMIT=-2: a negative limit", "MAXASPECT=-1: a negative limit"}) {
    EXPECT_NE(prompts_.shown[0].find(line), std::string::npos) << line << " in " << prompts_.shown[0];
  }
  std::string record;
  engine_ = [&](VOrlixParms& parms) {
    record = describe(parms);
    return 0;
  };
  dialog.onStart();
  ASSERT_TRUE(waitFor([&] { return dialog.idle() && !record.empty(); }));
  EXPECT_GT(dialog.record().options.limit, 0);
  EXPECT_GT(dialog.record().options.videoLimit, 0);
  EXPECT_GT(dialog.record().options.maxAspect, 0);
  EXPECT_GT(dialog.record().options.maxFiles, 0);
}

// Every control's state as text: check boxes and radio buttons, sliders,
// edits and every item of every tree.
void describeTreeItems(const QTreeWidgetItem* item, std::ostringstream& o) {
  for (int i = 0; i < item->childCount(); ++i) {
    const QTreeWidgetItem* child = item->child(i);
    o << child->text(0).toStdString() << '=' << child->checkState(0) << ';';
    describeTreeItems(child, o);
  }
}

std::string describeControls(const OrsinDialog& dialog) {
  std::ostringstream o;
  for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (button->isCheckable()) o << button->text().toStdString() << '=' << button->isChecked() << '\n';
  }
  for (const QSlider* slider : dialog.findChildren<QSlider*>()) {
    o << slider->objectName().toStdString() << '=' << slider->value() << '\n';
  }
  for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    o << edit->objectName().toStdString() << '=' << edit->text().toStdString() << '\n';
  }
  for (const QTreeWidget* tree : dialog.findChildren<QTreeWidget*>()) {
    o << tree->objectName().toStdString() << ':';
    describeTreeItems(tree->invisibleRootItem(), o);
    o << '\n';
  }
  return o.str();
}

QAbstractButton* buttonNamed(const OrsinDialog& dialog, const QString& text) {
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

std::vector<std::string> selectionNames(const StageSelection& selection) {
  std::vector<std::string> names;
  for (int i = 0; i < selection.count; ++i) names.emplace_back(selection.name(i));
  return names;
}

// A Start refused for each reason leaves every control as the user set it,
// tree check marks among them; the same Start after the mend runs with
// those choices.
TEST_F(OrsinDialogTest, RefusedStartKeepsEveryControl) {
  fs::copy_file(ORLIX_SOURCE_DIR "/resources/ClustersCS.tdb", work_ / "ClustersCS.tdb");
  fs::create_directories(work_ / "Classifiers/animal");
  test::writeFile(work_ / "Classifiers/animal/cat.bmf", "m");
  test::writeFile(work_ / "Classifiers/animal/dog.bmf", "m");
  const std::string features = test::readFile(work_ / "FeatureCS.tdb");
  const std::string clusters = test::readFile(work_ / "ClustersCS.tdb");
  const std::string catalog = user_ / "catalogs/beach";
  auto edit = [](OrsinDialog& d, const char* name, const std::string& text) {
    d.findChild<QLineEdit*>(name)->setText(QString::fromStdString(text));
  };
  struct Case {
    const char* reason;
    std::function<void(OrsinDialog&)> fault;
    std::function<void(OrsinDialog&)> mend;
    const char* message;
  } cases[] = {
      {"search folder that does not exist", [&](OrsinDialog& d) { edit(d, "SEARCHDIR", user_ / "nothing"); },
       [&](OrsinDialog& d) { edit(d, "SEARCHDIR", user_ / "images"); }, "ERROR: Invalid search directory:"},
      {"repository of blanks, picker cancelled", [&](OrsinDialog& d) { edit(d, "CATALOGROOT", "   "); },
       [&](OrsinDialog&) { prompts_.pickedFolder = user_ / "catalogs"; },
       "ERROR: No catalog repository was chosen."},
      {"repository that cannot be made", [&](OrsinDialog& d) { edit(d, "CATALOGROOT", user_ / "images/a.jpg/x"); },
       [&](OrsinDialog& d) { edit(d, "CATALOGROOT", user_ / "catalogs"); },
       "ERROR: Cannot create catalog repository in"},
      {"blank catalog name", [&](OrsinDialog& d) { edit(d, "CATALOGNAME", ""); },
       [&](OrsinDialog& d) { edit(d, "CATALOGNAME", "beach"); },
       "ERROR: Please specify a non-blank name for this collection"},
      {"catalog name that leaves the repository", [&](OrsinDialog& d) { edit(d, "CATALOGNAME", ".."); },
       [&](OrsinDialog& d) { edit(d, "CATALOGNAME", "beach"); },
       "ERROR: The catalog name \"..\" names no folder inside the catalog repository"},
      {"search folder that is a file", [&](OrsinDialog& d) { edit(d, "SEARCHDIR", user_ / "images/a.jpg"); },
       [&](OrsinDialog& d) { edit(d, "SEARCHDIR", user_ / "images"); }, "ERROR: The search folder cannot be read:"},
      {"search folder inside the catalog",
       [&](OrsinDialog& d) {
         edit(d, "CATALOGROOT", user_.path());
         edit(d, "CATALOGNAME", "imag");
       },
       [&](OrsinDialog& d) {
         edit(d, "CATALOGROOT", user_ / "catalogs");
         edit(d, "CATALOGNAME", "beach");
       },
       "ERROR: Input search directory"},
      {"existing catalog, question cancelled",
       [&](OrsinDialog&) {
         ASSERT_TRUE(test::writeCatalogTables(catalog));
         prompts_.answer = Answer::kCancel;
       },
       [&](OrsinDialog&) { prompts_.answer = Answer::kYes; },
       "Overwrite existing catalog?: Output catalog already exists"},
      {"catalog folder that cannot be made", [&](OrsinDialog&) { test::writeFile(catalog, "a file"); },
       [&](OrsinDialog&) { fs::remove(catalog); }, "ERROR: Output catalog cannot be created:"},
      {"taxonomy table that cannot be written",
       [&](OrsinDialog&) { fs::create_directory(work_ / "ClassifiersCS.tdb"); },
       [&](OrsinDialog&) { fs::remove(work_ / "ClassifiersCS.tdb"); }, "ERROR: Cannot write the taxonomy table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    lastPreferences("");
    test::writeFile(work_ / "FeatureCS.tdb", features);
    test::writeFile(work_ / "ClustersCS.tdb", clusters);
    fs::remove_all(work_ / "ClassifiersCS.tdb");
    fs::remove_all(user_ / "catalogs");
    prompts_ = test::RecordingPrompts();
    int runs = 0;
    std::vector<std::string> ran[3];
    int32_t nearDups[2] = {};
    int limit = 0;
    engine_ = [&](VOrlixParms& parms) {
      ++runs;
      ran[0] = selectionNames(parms.features);
      ran[1] = selectionNames(parms.classifiers);
      ran[2] = selectionNames(parms.clusters);
      nearDups[0] = parms.identifyNearDups;
      nearDups[1] = parms.labelNearDups;
      limit = parms.options.limit;
      return 0;
    };
    OrsinDialog dialog(services_);
    // The user's choices: trees, a slider, a check box and a radio button.
    QTreeWidget* featureTree = dialog.findChild<QTreeWidget*>("Feature Taxonomy");
    QTreeWidget* classifierTree = dialog.findChild<QTreeWidget*>("Classifiers Taxonomy");
    QTreeWidget* clusterTree = dialog.findChild<QTreeWidget*>("Cluster Taxonomy");
    ASSERT_EQ(featureTree->topLevelItem(0)->checkState(0), Qt::Checked);
    ASSERT_EQ(featureTree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    ASSERT_EQ(clusterTree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    featureTree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    featureTree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    const std::string feature = featureTree->topLevelItem(1)->text(0).toStdString();
    QTreeWidgetItem* cat = classifierTree->topLevelItem(0)->child(0)->child(0);
    ASSERT_EQ(cat->text(0), "cat");
    cat->setCheckState(0, Qt::Unchecked);
    clusterTree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    const std::string cluster = clusterTree->topLevelItem(1)->text(0).toStdString();
    dialog.findChild<QSlider*>("Ingestion Limit")->setValue(3);
    buttonNamed(dialog, "PNG")->click();
    buttonNamed(dialog, "Identify near-duplicates")->click();

    c.fault(dialog);
    const std::string before = describeControls(dialog);
    dialog.onStart();
    EXPECT_EQ(describeControls(dialog), before);
    ASSERT_FALSE(prompts_.shown.empty());
    EXPECT_NE(prompts_.shown.back().find(c.message), std::string::npos) << prompts_.shown.back();
    EXPECT_EQ(runs, 0);

    c.mend(dialog);
    dialog.onStart();
    ASSERT_TRUE(waitFor([&] { return dialog.idle() && runs == 1; })) << prompts_.shown.size();
    int checkedFeatures = 0;
    for (int i = 0; i < featureTree->topLevelItemCount(); ++i) {
      checkedFeatures += featureTree->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    EXPECT_EQ(ran[0].size(), static_cast<size_t>(checkedFeatures));
    EXPECT_EQ(std::count(ran[0].begin(), ran[0].end(), feature), 1);
    EXPECT_EQ(std::count(ran[0].begin(), ran[0].end(), featureTree->topLevelItem(0)->text(0).toStdString()), 0);
    EXPECT_EQ(ran[1], std::vector<std::string>{"Classifiers/animal/dog"});
    EXPECT_EQ(std::count(ran[2].begin(), ran[2].end(), cluster), 1);
    EXPECT_EQ(nearDups[0], 1);
    EXPECT_EQ(nearDups[1], 0);
    EXPECT_EQ(limit, 50);
    EXPECT_EQ(dialog.settings().PNG, 0);
  }
}

// Two switches of one group both on (the near-duplicate defaults, or a
// preference file that sets both cluster switches): the page shows the
// choice that says what the run does (labelling, which extracts or
// identifies too), and a click on the shown choice changes nothing; another
// choice does.
TEST_F(OrsinDialogTest, TwoSwitchChoicesShowWhatTheRunDoes) {
  using S = CollectSettings;
  struct Case {
    const char* group;
    const char* preferences;
    const char* shown;
    const char* clicked;
    int first;   // IDENTIFYNEARDUPLICATES or EXTRACTCLUSTERS after the click
    int second;  // LABELNEARDUPLICATES or LABELCLUSTERS after the click
  } cases[] = {
      {"Near-Duplicates", "", "Label near-duplicates", "Label near-duplicates", 1, 1},
      {"Near-Duplicates", "", "Label near-duplicates", "Identify near-duplicates", 1, 0},
      {"Near-Duplicates", "", "Label near-duplicates", "Neither (skip)", 0, 0},
      {"Near-Duplicates", "LABELNEARDUPLICATES=0\n", "Identify near-duplicates", "Identify near-duplicates", 1, 0},
      {"Near-Duplicates", "LABELNEARDUPLICATES=0\n", "Identify near-duplicates", "Label near-duplicates", 0, 1},
      {"Near-Duplicates", "IDENTIFYNEARDUPLICATES=0\nLABELNEARDUPLICATES=0\n", "Neither (skip)", "Neither (skip)", 0,
       0},
      {"Clusters", "EXTRACTCLUSTERS=1\nLABELCLUSTERS=1\n", "Label clusters", "Label clusters", 1, 1},
      {"Clusters", "EXTRACTCLUSTERS=1\nLABELCLUSTERS=1\n", "Label clusters", "Extract clusters", 1, 0},
      {"Clusters", "EXTRACTCLUSTERS=1\nLABELCLUSTERS=1\n", "Label clusters", "Neither (skip)", 0, 0},
      {"Clusters", "", "Extract clusters", "Extract clusters", 1, 0},
      {"Clusters", "", "Extract clusters", "Label clusters", 0, 1},
      {"Clusters", "EXTRACTCLUSTERS=0\n", "Neither (skip)", "Neither (skip)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + ": " + c.preferences + " clicked " + c.clicked);
    lastPreferences(c.preferences);
    OrsinDialog dialog(services_);
    auto* box = [&]() -> QGroupBox* {
      for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        if (group->title() == c.group) return group;
      }
      return nullptr;
    }();
    ASSERT_NE(box, nullptr);
    std::vector<std::string> checked;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
      if (button->isChecked()) checked.push_back(button->text().toStdString());
    }
    EXPECT_EQ(checked, std::vector<std::string>{c.shown});
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
      if (button->text() == c.clicked) button->click();
    }
    dialog.gatherSettings();
    const bool near = std::string(c.group) == "Near-Duplicates";
    EXPECT_EQ(dialog.settings().*(near ? &S::IDENTIFYNEARDUPLICATES : &S::EXTRACTCLUSTERS), c.first);
    EXPECT_EQ(dialog.settings().*(near ? &S::LABELNEARDUPLICATES : &S::LABELCLUSTERS), c.second);
  }
}

// Where a widget lies in the dialog.
QRect placeIn(const QWidget& dialog, const QWidget& widget) {
  return QRect(widget.mapTo(&dialog, QPoint(0, 0)), widget.size());
}

// The buttons (Default, About, Start and Exit, which reads Stop during a run)
// lie inside the dialog and every tab of the strip is in sight without its
// scroll arrows.
void expectEverythingReachable(const QWidget& dialog, const QTabWidget& tabs) {
  for (const char* text : {"&Default", "&About", "Start", "Exit", "Stop"}) {
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() != text) continue;
      EXPECT_TRUE(button->isVisible()) << text;
      EXPECT_TRUE(dialog.rect().contains(placeIn(dialog, *button))) << text;
    }
  }
  const QTabBar* bar = tabs.tabBar();
  for (int i = 0; i < tabs.count(); ++i) {
    if (!tabs.isTabVisible(i)) continue;
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << tabs.tabText(i).toStdString();
  }
  EXPECT_TRUE(dialog.rect().contains(placeIn(dialog, *bar)));
}

// On a 1366x768 screen the dialog fits with room for the window's frame;
// every button and tab is in sight, before and during a run; the tall
// pages scroll instead of stretching the dialog.
TEST_F(OrsinDialogTest, FitsASmallScreenWithEveryButtonAndTab) {
  lastPreferences("");
  engine_ = [](VOrlixParms& parms) {
    while (parms.cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  };
  OrsinDialog dialog(services_);
  const QSize size = dialog.fittedSize(QSize(1366, 768));
  EXPECT_LE(size.width(), 1366 - 16);
  EXPECT_LE(size.height(), 768 - 48);
  EXPECT_LE(dialog.minimumSizeHint().height(), size.height());
  dialog.resize(size);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kHangMs));
  EXPECT_EQ(dialog.size(), size);
  for (int page : {0, 8}) {
    SCOPED_TRACE(page);
    dialog.tabs()->setCurrentIndex(page);
    QApplication::processEvents();
    expectEverythingReachable(dialog, *dialog.tabs());
  }
  // The pages scroll rather than stretch the dialog.
  auto* featurePage = qobject_cast<QScrollArea*>(dialog.tabs()->widget(8));
  ASSERT_NE(featurePage, nullptr);
  auto* start = dialog.findChild<QPushButton*>("start");
  start->click();
  ASSERT_EQ(dialog.findChild<QPushButton*>("exit")->text(), "Stop");
  QApplication::processEvents();
  expectEverythingReachable(dialog, *dialog.tabs());
  dialog.reject();
  EXPECT_TRUE(dialog.idle());
}

// Under a virtual X display of 1366x768: the dialog as the user sees it on
// that screen, kept as a test artefact, with every button and tab in sight.
TEST(OrsinScreenshot, DialogUnderAnXDisplay) {
  const char* target = std::getenv("ORSIN_SCREENSHOT");
  if (target == nullptr || std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs ORSIN_SCREENSHOT and DISPLAY";
  test::ScratchFolder work;
  test::WorkingDirectory here(work.path());
  fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", work / "FeatureCS.tdb");
  test::RecordingPrompts prompts;
  DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms&) { return 0; }, work.path()};
  OrsinDialog dialog(services);
  const QRect screen = dialog.screen()->geometry();
  ASSERT_EQ(screen.size(), QSize(1366, 768));
  dialog.tabs()->setCurrentIndex(8);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kHangMs));
  EXPECT_TRUE(screen.contains(dialog.frameGeometry()));
  expectEverythingReachable(dialog, *dialog.tabs());
  // Not a blank window: once painted, the dialog's picture has more than one
  // colour. It is painted after it is shown, as soon as the machine gets to it.
  const QRect inside = dialog.geometry();
  QPixmap shot;
  const bool painted = QTest::qWaitFor(
      [&] {
        shot = dialog.screen()->grabWindow(0);
        const QImage image = shot.toImage();
        return image.pixel(inside.left() + 5, inside.top() + 5) != image.pixel(inside.center());
      },
      kHangMs);
  fs::create_directories(fs::path(target).parent_path());
  ASSERT_TRUE(shot.save(QString::fromUtf8(target), "PNG"));
  EXPECT_EQ(shot.toImage().size(), QSize(1366, 768));
  EXPECT_TRUE(painted) << "the dialog was never painted";
}

}  // namespace
}  // namespace orlix
