/*
 * Builds a throwaway catalog on disk and runs CGI programs inside it as child processes. The
 * constructor does the whole layout in one pass: template trees first, then the folders,
 * descriptor, settings, tables, videos and shots, since later steps read or overwrite what the
 * templates brought. A failing step records its message through fail() and ends the pass, so a
 * test checks ok() before relying on the catalog. Settings are not cached: var() and setVar() read
 * cgi-bin/vars.txt again on each call, and sessionFiles() finds its folder through them.
 * linkPrograms() has to come before runCgi(), which starts the program by its path in cgi-bin.
 */
#include "apps/fixture_catalog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/session_file.h"
#include "tables/icon_table.h"
#include "tables/label_table.h"
#include "tables/segment_table.h"

extern char** environ;

namespace orlix::testing_apps {

namespace fs = std::filesystem;

namespace {

// Folders of a catalog that the collection creates (besides what the
// template trees bring).
const char* const kCatalogFolders[] = {
    "cgi-bin/db/index", "cgi-bin/db/labels", "cgi-bin/db/labeltables", "cgi-bin/db/text",
    "cgi-bin/history",  "cgi-bin/lib",       "cgi-bin/lists",          "cgi-bin/queries",
    "docs/html/info",   "docs/html/frames",  "docs/icons/0",           "docs/images/0",
    "docs/keyframes",   "docs/over",         "docs/speech",            "docs/clips",
};

// Repeatable bytes that look like an MPEG program stream at the start, and
// hold every byte value, so that any text-mode or CR/LF change shows.
std::string makeVideoBytes(size_t size) {
  std::string bytes(size, '\0');
  // A xorshift generator needs a nonzero start value: from zero it would yield zeros forever. The
  // fixed seed gives the same bytes on each run, so served bytes can be compared with
  // videoBytes().
  uint32_t state = 0x2545F491u;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state & 0xff);
  }
  // Written over the generated bytes last, so the start code survives; the size test in the loop
  // covers buffers shorter than four bytes.
  const unsigned char packStart[] = {0x00, 0x00, 0x01, 0xBA};
  for (size_t i = 0; i < sizeof packStart && i < size; ++i) bytes[i] = static_cast<char>(packStart[i]);
  return bytes;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty one would match at each
// position and the loop would not end.
std::string replaceAllIn(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string fixturePlaylist(const std::string& host, int shotId, const std::string& start) {
  return "<ASX VERSION=\"3.0\"> \n"
         "\t<Author>orsin</Author>\n"
         "\t<Title>clip.mpg</Title>\n"
         "\t <Entry>\n"
         "\t\t<Author>orsin</Author>\n"
         "\t\t<Title>clip.mpg</Title>\n"
         "\t\t<ref href=http://" +
         host + FixtureCatalog::kCgiUrlPath + "ShotServe.exe?SHOTID=" + std::to_string(shotId) +
         "&LINKTYPE=1/>\n"
         "\t\t<STARTTIME Value = \"" +
         start +
         "\"/>\n"
         "\t </Entry>\n"
         "</ASX>\n";
}

// The frame number is counted from zero at 25 frames a second: 0, 1, 2, 3 gives 62 * 25 + 3 =
// 1553. The parts are not range-checked or carried over.
MediaTime fixtureTime(int hours, int minutes, int seconds, int frames) {
  MediaTime time;
  time.hours = hours;
  time.minutes = minutes;
  time.seconds = seconds;
  time.frames = frames;
  time.frameRate = 25.0;
  time.frameNumber = ((hours * 60 + minutes) * 60 + seconds) * 25 + frames;
  return time;
}

FixtureCatalog::FixtureCatalog() {
  // Without a base folder the paths would start at "/", so nothing is laid out.
  if (base_.path().empty()) {
    fail("no temporary folder");
    return;
  }
  root_ = base_.file("catalog");
  // The result can be dropped because each failure inside has already been stored by fail().
  layOut();
}

// Keeps the first message only, since later failures tend to follow from it. The constant false
// lets callers write "return fail(...)".
bool FixtureCatalog::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  return false;
}

bool FixtureCatalog::layOut() {
  std::error_code ec;
  const fs::path templates = fs::path(ORLIX_SOURCE_DIR) / "templates";
  for (const char* tree : {"docs", "cgi-bin"}) {
    fs::create_directories(path(tree), ec);
    if (ec) return fail(std::string("create ") + tree + ": " + ec.message());
    // A missing template tree is no error: the folder stays empty and the steps below supply
    // fallbacks.
    if (fs::is_directory(templates / tree)) {
      fs::copy(templates / tree, path(tree), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(std::string("copy template ") + tree + ": " + ec.message());
    }
  }
  for (const char* folder : kCatalogFolders) {
    fs::create_directories(path(folder), ec);
    if (ec) return fail(std::string("create ") + folder + ": " + ec.message());
  }

  // The descriptor exactly as the collection writes it.
  if (!writeFile("cgi-bin/skelda.txt", std::string("_QORCBR2001_ Skelda\n0 2\n") + kDocsUrlPath + "\n" +
                                           kCgiUrlPath + "\n")) {
    return false;
  }
  // The start page and style sheet get the catalog's URL paths filled in.
  const std::string docAlias = std::string(kDocsUrlPath).substr(1, std::string(kDocsUrlPath).size() - 2);
  // The page gets the full program path, "/cgi-Quillory-bin/Skelda06.exe", while the style sheet
  // below gets the bare alias, "/Quillory/" without its outer slashes.
  const std::string index = readFile("docs/index.html");
  if (!writeFile("docs/index.html",
                 index.empty() ? "<html><body><a href=\"" + std::string(kCgiUrlPath) +
                                     "Skelda06.exe\">Orlix catalog</a></body></html>\n"
                               : replaceAllIn(index, "$$CGIFAKENAME$$", std::string(kCgiUrlPath) + "Skelda06.exe"))) {
    return false;
  }
  const std::string css = readFile("docs/doreziv.css");
  if (!css.empty() && !writeFile("docs/doreziv.css", replaceAllIn(css, "$$ALIASFAKENAME$$", docAlias))) return false;

  // The video settings, when the template does not name them yet.
  if (var("WEBEV").empty() && !setVar("WEBEV", kLinkFormat)) return false;
  if (var("VIDEOTABLE").empty() && !setVar("VIDEOTABLE", "db/shots.bdb")) return false;
  if (var("MIMETABLE").empty() && !setVar("MIMETABLE", "mime.txt")) return false;
  // Read only now, after the settings are in place; the folder name is taken relative to cgi-bin.
  const std::string sessions = var("SESSION_DIR");
  if (!sessions.empty()) {
    fs::create_directories(fs::path(cgiDir()) / sessions, ec);
    if (ec) return fail("create SESSION_DIR " + sessions + ": " + ec.message());
  }

  std::vector<std::string> originals;
  for (int i = 0; i < kItemCount; ++i) originals.push_back("/media/pictures/item" + std::to_string(i) + ".jpg");
  if (!writeItemTables(originals)) return false;

  videoBytes_ = makeVideoBytes(kVideoSize);
  if (!writeFile(kVideoFile, videoBytes_)) return false;
  if (!writeFile(kUpperCaseVideoFile, videoBytes_.substr(0, 1000))) return false;
  // The shots name the videos by path, and root_ gives one of them an absolute path.
  return writeShots(defaultShots(root_));
}

// Position and id are the same number here, and icon and image share one relative name, such as
// "0/2.jpg" for item 2. The label table holds the original path under that same id.
bool FixtureCatalog::writeItemTables(const std::vector<std::string>& originals) {
  const int n = static_cast<int>(originals.size());
  IconTable icons;
  LabelTable files;
  if (icons.resize(n, 0) != n || files.resize(n, 0) != n) return fail("table memory");
  for (int i = 0; i < n; ++i) {
    IconTuple* icon = icons.tupleAt(i);
    icon->id = i;
    icon->width = 640;
    icon->height = 480;
    icon->imageWidth = 320;
    icon->imageHeight = 240;
    const std::string name = "0/" + std::to_string(i) + ".jpg";
    icon->setIconFile(name.c_str());
    icon->setImageFile(name.c_str());
    files.setEntry(i, i, originals[static_cast<size_t>(i)].c_str(), 1.0f);
  }
  if (icons.save(path("cgi-bin/db/icon.bdb").c_str(), 1) <= 0) return fail("write icon.bdb");
  if (files.save(path("cgi-bin/db/files_2.bdb").c_str(), 1) <= 0) return fail("write files_2.bdb");
  return true;
}

// Ids match record positions except at position 3, which holds id 7, so a lookup that takes the id
// for a position fails there and no shot has id 3. The root is a parameter because the function is
// static.
std::vector<FixtureShot> FixtureCatalog::defaultShots(const std::string& root) {
  return {
      {0, "../docs/clips/clip.mpg", fixtureTime(0, 0, 0, 0)},
      {1, "../docs/clips/clip.mpg", fixtureTime(0, 1, 2, 3)},
      {2, root + "/" + kVideoFile, fixtureTime(1, 0, 0, 24)},
      {7, "../docs/clips/clip.mpg", fixtureTime(0, 0, 10, 0)},
      {4, "../docs/clips/upper.MPG", fixtureTime(0, 0, 0, 1)},
      {5, "", fixtureTime(0, 0, 0, 0)},
  };
}

bool FixtureCatalog::writeShots(const std::vector<FixtureShot>& shots) {
  SegmentTable table;
  const int n = static_cast<int>(shots.size());
  // Zero shots skip the resize, and the table is saved without records.
  if (n > 0 && table.resize(n, 0) != n) return fail("shot table memory");
  for (int i = 0; i < n; ++i) {
    const FixtureShot& shot = shots[static_cast<size_t>(i)];
    MediaTime end = shot.start;
    end.seconds += 1;
    table.setShot(i, shot.id, shot.start, end, shot.start, 0.5f);
    table.tupleAt(i)->setPath(shot.videoPath.c_str());
  }
  if (table.save(path("cgi-bin/db/shots.bdb").c_str(), 1) <= 0) return fail("write shots.bdb");
  // Set only after the save succeeded, so shots() keeps describing the last table written.
  shots_ = shots;
  return true;
}

bool FixtureCatalog::writeFile(const std::string& relative, const std::string& content) {
  return test::writeFile(path(relative), content) || fail("write " + relative);
}

std::string FixtureCatalog::readFile(const std::string& relative) const { return test::readFile(path(relative)); }

bool FixtureCatalog::setVar(const std::string& name, const std::string& value) {
  std::istringstream in(readFile("cgi-bin/vars.txt"));
  std::string kept = name + "=" + value + "\n";
  for (std::string line; std::getline(in, line);) {
    // The "=" is part of the comparison, so setting VIDEO would leave a VIDEOTABLE line alone.
    // Other lines, comments included, keep their order.
    if (line.compare(0, name.size() + 1, name + "=") == 0) continue;
    kept += line + "\n";
  }
  return writeFile("cgi-bin/vars.txt", kept);
}

std::string FixtureCatalog::var(const std::string& name) const {
  std::istringstream in(readFile("cgi-bin/vars.txt"));
  for (std::string line; std::getline(in, line);) {
    // Template lines may end in CR LF; the CR must not become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
  }
  return std::string();
}

std::vector<fs::path> FixtureCatalog::sessionFiles() const {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a folder that can't be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(cgiDir()) / var("SESSION_DIR"), ec)) {
    files.push_back(entry.path());
  }
  return files;
}

std::map<std::string, std::string> FixtureCatalog::sessionValues() const {
  const std::vector<fs::path> files = sessionFiles();
  if (files.size() != 1) return {};
  return test::sessionValuesOf(test::readFile(files[0].string()));
}

bool FixtureCatalog::linkPrograms(const std::string& binDir) {
  bool any = false;
  for (const char* program : {"Skelda06.exe", "ShotServe.exe"}) {
    // binDir should be absolute, because a relative link target is resolved from the link's own
    // folder, cgi-bin.
    const fs::path target = fs::path(binDir) / program;
    if (!fs::exists(target)) continue;
    const fs::path link = fs::path(cgiDir()) / program;
    std::error_code ec;
    // An existing link would make create_symlink fail, so a repeated call removes it first.
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (ec) return fail(std::string("link ") + program + ": " + ec.message());
    any = true;
  }
  return any || fail("no program in " + binDir);
}

CgiResult FixtureCatalog::runCgi(const std::string& program, const std::vector<std::string>& environment,
                                 const std::string& body, int timeoutMs) const {
  CgiResult result;
  // The streams go through files beside the catalog, so a large answer
  // never blocks the child on a pipe nobody reads yet.
  const std::string scratch = base_.file("run");
  std::error_code ec;
  fs::create_directories(scratch, ec);
  const std::string inPath = scratch + "/in", outPath = scratch + "/out", errPath = scratch + "/err";
  test::writeFile(inPath, body);

  std::vector<std::string> env = environment;
  // The sanitizer settings of the test run reach the child too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // Pointers are taken only once env is complete: a later push_back could move the strings and
  // leave them dangling. The null entry ends the list for posix_spawn.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string programPath = cgiDir() + "/" + program;
  std::string argument0 = programPath;
  char* argv[] = {argument0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the child in the order added, after the streams are open. The program thus
  // starts in cgi-bin, which its relative paths depend on, while the test's own working folder is
  // unchanged.
  posix_spawn_file_actions_addchdir_np(&actions, cgiDir().c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "posix_spawn failed: " + std::to_string(spawned);
    fs::remove_all(scratch, ec);
    return result;
  }

  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // WNOHANG returns 0 while the child still runs, which leads on to the deadline test and a
    // short sleep.
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      // Marks that no wait status was obtained, so the decoding below is skipped and status keeps
      // its initial -1.
      wstatus = -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      // The killed child has been reaped by the blocking wait, so its status becomes -9 for
      // SIGKILL, and whatever it wrote to standard error is appended to this text.
      result.err = "timed out; ";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit code is passed on as it is, a signal as its negated number: exit(3) gives 3, an abort
  // by signal 6 gives -6.
  if (wstatus != -1 && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (wstatus != -1 && WIFSIGNALED(wstatus)) result.status = -WTERMSIG(wstatus);
  result.out = test::readFile(outPath);
  result.err += test::readFile(errPath);
  fs::remove_all(scratch, ec);
  return result;
}

}  // namespace orlix::testing_apps
