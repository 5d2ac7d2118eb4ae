// Overview pictures: their names below the overview folder, the sheets of
// labels, kinds and the whole catalog, and the hooks through which the label
// ingestion of STEP 5 calls them.
#include "pipeline/overview_pictures.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/ingest_results.h"
#include "platform/parallel_for.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// JPEG, the type the search pages show.
constexpr int kJpegFileType = 6;

// The kind as the folder of its label sheets: the facet part of their
// labels' file stems.
std::string kindFolder(const char* kind) { return labelFileComponent(kind != nullptr ? kind : ""); }

std::string overFolderOf(const CatalogSchema& schema) {
  return std::string(schema.rootDir) + CatalogSchema::kDocFolders[CatalogSchema::kOverDir];
}

bool cancelRequested(const VOrlixParms& parms) { return parms.cancelRequested(); }

// Writes the sheet as JPEG. Safe on any thread: the preview ring is the
// caller's (showSheet).
bool writeSheetFile(const Image& image, const std::string& path, VOrlixParms& parms, std::ostream& log, bool echo) {
  if (echo) log << "Writing " << path << "\n";
  if (image.empty()) return false;  // cancelled: the old picture stays
  const bool written = image.write(path.c_str(), kJpegFileType, parms.options.imageQuality, 0) != 0;
  if (!written) {
    log << "Cannot write " << path << "\n";
    return false;
  }
  if (echo) log << "Done\n";
  return true;
}

// Shows a written sheet in the preview ring when asked.
void showSheet(Image& image, VOrlixParms& parms) {
  if (parms.showPreviews != 0) showPreviewImage(image, parms);
}

// The threads the run's pictures are made on.
int sheetThreads(const VOrlixParms& parms) { return std::max(1, static_cast<int>(parms.options.numThreads)); }

// A sheet to be drawn and written on any thread: its log lines wait in
// `log` until the collection's thread writes them out in turn.
struct SheetJob {
  std::string path;
  std::ostringstream log;
  Image sheet;  // kept for the preview ring
  bool ready = false;
  bool written = false;
};

// One label sheet: made ready on the collection's thread (its folder made,
// its icons chosen and shuffled, so the random draws keep their order), then
// drawn and written on any thread; its log lines written out in the order of
// the labels.
struct LabelSheetJob : SheetJob {
  std::string label;
  IconTable icons;
  bool early = false;  // drawn while the ingestion went on
};

// Draws the sheet and writes it, keeping it only for the preview ring;
// `problem` and `subject` are logged when memory runs out (the sheet then
// stays unwritten).
template <class Draw>
void drawAndWriteSheet(SheetJob& job, VOrlixParms& parms, bool echo, const Draw& draw, const char* problem,
                       const std::string& subject) {
  try {
    draw();
    job.written = writeSheetFile(job.sheet, job.path, parms, job.log, echo);
    if (!job.written || parms.showPreviews == 0) job.sheet = Image();
  } catch (const std::bad_alloc&) {
    job.sheet = Image();
    job.written = false;
    job.log << problem << subject << "\n";
  }
}

// Back on the collection's thread: the log lines and the preview; whether
// the sheet was written.
bool finishSheet(SheetJob& job, VOrlixParms& parms, std::ostream& log) {
  log << job.log.str();
  if (!job.written) return false;
  showSheet(job.sheet, parms);
  job.sheet = Image();
  return true;
}

// The first half of writeLabelOverviewPictures: false when nothing is to
// be drawn (its reason logged).
bool prepareLabelSheet(const IconTable& icons, VOrlixParms& parms, CatalogSchema& schema, const char* kind,
                       const char* label, LabelSheetJob& job) {
  std::ostream& log = job.log;
  job.label = label != nullptr ? label : "";
  if (parms.options.createImages == 0) return false;
  if (icons.length() == 0) {
    log << "Problem making overview pix for " << job.label << "\n";
    return false;
  }
  if (cancelRequested(parms)) return false;
  const bool echo = echoSwitch();

  const std::string over = overFolderOf(schema);
  const std::string folder = over + overviewPictureFolder(label, kind);
  job.path = over + overviewPicturePath(label, kind) + ".jpg";
  // Refused rather than cut: a cut path would name another picture.
  if (job.path.size() >= static_cast<size_t>(kPathBufferSize) || !pathIsUnder(job.path, over)) {
    log << "Problem making overview pix for " << job.label << "\n";
    return false;
  }
  makeDirectories(folder.c_str());
  if (echo) log << "WRITING OVERVIEW PIX " << job.path << "\n";

  job.icons = icons;
  job.icons.keepIndexRange(0, kSheetPictureLimit);
  job.icons.shuffle(0, -1, 0);
  if (echo) log << "Using " << job.icons.length() << " icons\n";
  job.ready = true;
  return true;
}

// The second half, on any thread: the sheet drawn and written; with
// readNext also read back at once for the kind's sheet, which waits for it.
void drawLabelSheet(LabelSheetJob& job, VOrlixParms& parms, bool echo, int threads, bool readNext = false) {
  if (!job.ready || cancelRequested(parms)) return;
  drawAndWriteSheet(
      job, parms, echo,
      [&] { makeIconContactSheet(kLabelSheetSpec, job.icons, job.sheet, &parms.cancel, &parms.percentDone, threads); },
      "Problem making overview pix for ", job.label);
  if (readNext && job.written) preparePictureRead(job.path.c_str());
}

// Whether the label sheets of a kind are read back as they are written, on
// the threads that write them: on several threads, when the kind's sheet
// will show every one of them (no more than it takes).
bool readLabelSheetsNext(const std::vector<std::unique_ptr<LabelSheetJob>>& labels, int threads) {
  return threads > 1 && labels.size() <= static_cast<size_t>(kSheetPictureLimit);
}

// Back on the collection's thread: the log lines and the preview. The
// number of icons used, 0 when nothing was written.
int finishLabelSheet(LabelSheetJob& job, VOrlixParms& parms, std::ostream& log) {
  return finishSheet(job, parms, log) ? job.icons.length() : 0;
}

// The file of a kind's sheet below the overview folder; a kind of one
// character or none makes the overall sheet.
std::string kindSheetPath(const char* kind) {
  const std::string name = kind != nullptr ? kind : "";
  return name.size() > 1 ? safeFileComponent(name.c_str()) + "_over.jpg" : "overview-all.jpg";
}

// The sheet of a kind or of the whole catalog: its pictures chosen on the
// collection's thread (the shuffle draws in turn), then drawn and written on
// any thread, its log lines waiting in `log` like a label sheet's. Its
// layout pads nothing, so drawing it draws no random numbers.
struct KindSheetJob : SheetJob {
  FileNameTable files;
};
static_assert(kOverviewSheetSpec.pad == 0, "a kind's sheet is drawn off the collection's thread");

// The first half of writeOverviewPictures: false when nothing is to be drawn.
bool prepareKindSheet(CatalogSchema& schema, const char* kind, VOrlixParms& parms, KindSheetJob& job) {
  if (parms.options.createImages == 0 || cancelRequested(parms)) return false;
  const std::string name = kind != nullptr ? kind : "";
  const std::string over = overFolderOf(schema);

  // The pictures below the kind's folder (the overview folder itself for
  // no kind), in random order.
  const std::string folder = name.empty() ? over : over + kindFolder(name.c_str());
  const char* const jpg[] = {"jpg"};
  const DirScanSpec scan(5, 0, folder.c_str(), 1.0f);
  scan.scan(job.files, 1, jpg);
  job.files.shuffle(0, -1, 0);
  job.files.keepIndexRange(0, kSheetPictureLimit);
  job.path = over + kindSheetPath(name.c_str());
  job.ready = true;
  return true;
}

// The second half, on any thread; with readNext the sheet is also read
// back at once, for the overall sheet that waits for it.
void drawKindSheet(KindSheetJob& job, VOrlixParms& parms, bool echo, int threads, bool readNext = false) {
  if (!job.ready) return;
  drawAndWriteSheet(
      job, parms, echo,
      [&] {
        makeContactSheet(kOverviewSheetSpec, job.sheet, job.files, &parms.percentDone, &parms.cancel, threads);
        if (echo) job.log << "WRITING OVERALL OVERPIX (" << job.files.length() << " images) to " << job.path << "\n";
      },
      "Problem making the overview picture of ", job.path);
  if (readNext && job.written) preparePictureRead(job.path.c_str());
}

// Back on the collection's thread: the number of pictures used, 0 when
// nothing was written.
int finishKindSheet(KindSheetJob& job, VOrlixParms& parms, std::ostream& log) {
  return finishSheet(job, parms, log) ? job.files.length() : 0;
}

// The pictures of one kind: its label sheets, made ready in the order of
// the labels, then the kind's sheet from the label sheets written; the log
// lines that go before each label sheet's own, and after the last.
struct KindPictures {
  CatalogSchema* schema = nullptr;
  std::string kind;
  std::string folder;     // of its label sheets, below the overview folder
  std::string sheetPath;  // of its sheet
  std::vector<std::unique_ptr<LabelSheetJob>> labels;
  std::vector<std::string> before;
  std::string after;
  KindSheetJob sheet;
  // The label sheets drawn while the ingestion goes on (their jobs marked
  // early), after those of the kinds before.
  std::shared_future<void> early;

  KindPictures() = default;
  KindPictures(const KindPictures&) = delete;
  KindPictures& operator=(const KindPictures&) = delete;
  // The drawing in the background uses the jobs.
  ~KindPictures() {
    if (early.valid()) early.wait();
  }
};

// Draws the kinds' pictures as if one kind after the other, on the run's
// threads: the label sheets of every kind one after the other, and each
// kind's sheet as soon as the label sheets of its folder are written. A
// label sheet or a kind's sheet of the same file as a later one is left out
// (the later one replaces it, and no sheet that is drawn reads it). Where
// the kinds' folders and sheets do not pair up one to one (a kind of one
// character or none, which reads the whole overview folder, or two kinds of
// one folder and different sheets), one kind after the other.
void drawKinds(const std::vector<KindPictures*>& kinds, VOrlixParms& parms, bool echo) {
  const int count = static_cast<int>(kinds.size());
  for (int i = 0; i < count && count > 1; ++i) {
    const KindPictures& a = *kinds[static_cast<size_t>(i)];
    bool apart = a.kind.size() > 1;
    for (int j = 0; j < i && apart; ++j) {
      const KindPictures& b = *kinds[static_cast<size_t>(j)];
      apart = (a.folder == b.folder) == (a.sheetPath == b.sheetPath);
    }
    if (!apart) {
      for (KindPictures* kind : kinds) drawKinds({kind}, parms, echo);
      return;
    }
  }
  const int threads = sheetThreads(parms);

  // The kinds whose sheets are drawn: the last of each sheet file. Each
  // waits for the label sheets of its folder (of its own kind and of the
  // kinds it replaces), however many threads draw them.
  std::vector<int> sheetOf(static_cast<size_t>(count), -1);  // kind -> the kind drawing its folder's sheet
  for (int i = count - 1; i >= 0; --i) {
    for (int later = i + 1; later < count && sheetOf[static_cast<size_t>(i)] < 0; ++later) {
      if (kinds[static_cast<size_t>(later)]->sheetPath == kinds[static_cast<size_t>(i)]->sheetPath) {
        sheetOf[static_cast<size_t>(i)] = sheetOf[static_cast<size_t>(later)];
      }
    }
    if (sheetOf[static_cast<size_t>(i)] < 0) sheetOf[static_cast<size_t>(i)] = i;
  }
  std::unordered_map<std::string, LabelSheetJob*> lastOf;  // path -> its last sheet
  for (KindPictures* kind : kinds) {
    for (const auto& job : kind->labels) {
      if (job->ready) lastOf[job->path] = job.get();
    }
  }
  // The pieces of work: the sheets of kinds that wait for no label sheet,
  // then the label sheets (a piece {kind, label}; no label for a sheet).
  std::vector<std::pair<int, LabelSheetJob*>> pieces;
  std::unique_ptr<std::atomic<int>[]> waiting(new std::atomic<int>[static_cast<size_t>(count)]);
  for (int i = 0; i < count; ++i) waiting[static_cast<size_t>(i)].store(0);
  for (int i = 0; i < count; ++i) {
    for (const auto& job : kinds[static_cast<size_t>(i)]->labels) {
      if (job->ready && !job->early && lastOf[job->path] == job.get()) {
        pieces.emplace_back(i, job.get());
        waiting[static_cast<size_t>(sheetOf[static_cast<size_t>(i)])].fetch_add(1);
      }
    }
  }
  int sheets = 0;
  for (int i = 0; i < count; ++i) {
    if (sheetOf[static_cast<size_t>(i)] != i) continue;
    ++sheets;
    if (waiting[static_cast<size_t>(i)].load() == 0) pieces.emplace(pieces.begin(), i, nullptr);
  }
  const int labelCount = static_cast<int>(pieces.size()) - sheets;
  // Few sheets: each also reads its pictures (and resizes them) on several threads.
  const int labelInner = labelCount > 0 ? std::max(1, threads / labelCount) : 1;
  const int sheetInner = std::max(1, (threads + sheets - 1) / std::max(1, sheets));
  // The kind's sheet: its pictures chosen once its folder's label sheets
  // are written (the shuffle seeds itself), on whichever thread wrote the
  // last of them.
  auto drawSheet = [&](int i) {
    KindPictures& kind = *kinds[static_cast<size_t>(i)];
    if (prepareKindSheet(*kind.schema, kind.kind.c_str(), parms, kind.sheet)) {
      // On several threads the others are idle by now: the sheet is read
      // back for the overall sheet here, though that may not show it.
      drawKindSheet(kind.sheet, parms, echo, sheetInner, threads > 1);
    }
  };
  parallelFor(static_cast<int>(pieces.size()), threads, [&](int p) {
    const auto [i, label] = pieces[static_cast<size_t>(p)];
    if (label == nullptr) {
      drawSheet(i);
      return;
    }
    drawLabelSheet(*label, parms, echo, labelInner, readLabelSheetsNext(kinds[static_cast<size_t>(i)]->labels, threads));
    const int owner = sheetOf[static_cast<size_t>(i)];
    if (waiting[static_cast<size_t>(owner)].fetch_sub(1) == 1) drawSheet(owner);
  });
}

// Back on the collection's thread: every line in turn, the previews.
void finishKind(KindPictures& kind, VOrlixParms& parms, std::ostream& log) {
  for (size_t j = 0; j < kind.labels.size(); ++j) {
    log << kind.before[j];
    finishLabelSheet(*kind.labels[j], parms, log);
  }
  log << kind.after;
  finishKindSheet(kind.sheet, parms, log);
}

// The kinds whose pictures the label ingestion's hook left waiting; one
// list per collection thread.
std::vector<std::unique_ptr<KindPictures>>& waitingKinds() {
  thread_local std::vector<std::unique_ptr<KindPictures>> kinds;
  return kinds;
}

// The label sheets started in the background and not yet taken, of
// whichever kinds started them, and the one drawing that takes them: it
// runs while any wait (also those started while it draws), so that one
// drawing at a time takes the run's threads and the kinds of few labels
// each (folders, dates) are drawn together, not one after the other.
struct EarlySheet {
  LabelSheetJob* job = nullptr;
  bool readNext = false;
};
struct EarlySheets {
  std::mutex mutex;
  std::vector<EarlySheet> waiting;
  bool drawing = false;  // the drawing runs and takes what waits
};
const std::shared_ptr<EarlySheets>& earlySheets() {
  thread_local const std::shared_ptr<EarlySheets> sheets = std::make_shared<EarlySheets>();
  return sheets;
}

// The drawing that runs or ran last: it ends when every sheet it took is
// drawn. Kept apart from the queue, which the drawing holds.
std::shared_future<void>& earlyDrawing() {
  thread_local std::shared_future<void> drawing;
  return drawing;
}

// The drawing: each of the run's threads takes the next waiting sheet until
// none waits; the threads left over share a sheet's resizes.
void drawEarlySheets(EarlySheets& queue, VOrlixParms& parms, bool echo, int threads) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(queue.mutex);
      if (queue.waiting.empty()) {
        queue.drawing = false;
        return;
      }
    }
    parallelFor(threads, threads, [&](int) {
      for (;;) {
        EarlySheet sheet;
        int inner = 1;
        {
          const std::lock_guard<std::mutex> hold(queue.mutex);
          if (queue.waiting.empty()) return;
          inner = std::max(1, threads / static_cast<int>(queue.waiting.size()));
          sheet = queue.waiting.front();
          queue.waiting.erase(queue.waiting.begin());
        }
        drawLabelSheet(*sheet.job, parms, echo, inner, sheet.readNext);
      }
    });
  }
}

// Starts drawing the kind's label sheets in the background (a run of
// several threads), while the ingestion goes on, where that cannot change
// what drawWaitingKinds would draw: none of a file that a waiting label
// sheet draws too (the later one must come after it), none of a kind of one
// character or none or after one (its sheet reads the whole overview
// folder), none of a folder that a waiting kind with another sheet reads.
void startLabelSheets(KindPictures& kind, VOrlixParms& parms, bool echo) {
  const int threads = sheetThreads(parms);
  if (threads <= 1 || kind.kind.size() <= 1) return;  // one thread: one after the other
  std::unordered_set<std::string> waitingPaths;
  for (const auto& other : waitingKinds()) {
    if (other->kind.size() <= 1 || (other->folder == kind.folder && other->sheetPath != kind.sheetPath)) return;
    for (const auto& job : other->labels) {
      if (job->ready) waitingPaths.insert(job->path);
    }
  }
  std::vector<LabelSheetJob*> now;
  for (const auto& job : kind.labels) {
    if (job->ready && waitingPaths.insert(job->path).second) now.push_back(job.get());
  }
  if (now.empty() || cancelRequested(parms)) return;
  const bool readNext = readLabelSheetsNext(kind.labels, threads);
  const std::shared_ptr<EarlySheets> queue = earlySheets();
  const std::lock_guard<std::mutex> hold(queue->mutex);
  for (LabelSheetJob* job : now) {
    job->early = true;
    queue->waiting.push_back({job, readNext});
  }
  if (!queue->drawing) {
    try {
      earlyDrawing() = std::async(std::launch::async, [queue, &parms, echo, threads] {
                         drawEarlySheets(*queue, parms, echo, threads);
                       }).share();
      queue->drawing = true;
    } catch (const std::system_error&) {
      // No thread to be had: drawn with the others.
      for (LabelSheetJob* job : now) job->early = false;
      queue->waiting.clear();
      return;
    }
  }
  kind.early = earlyDrawing();
}

// The waiting kinds' pictures drawn together, their log lines in turn.
void drawWaitingKinds(VOrlixParms& parms, std::ostream& log) {
  std::vector<std::unique_ptr<KindPictures>> kinds = std::move(waitingKinds());
  waitingKinds().clear();
  std::vector<KindPictures*> all;
  for (const auto& kind : kinds) {
    if (kind->early.valid()) kind->early.wait();
    all.push_back(kind.get());
  }
  earlyDrawing() = std::shared_future<void>();
  drawKinds(all, parms, echoSwitch());
  for (const auto& kind : kinds) finishKind(*kind, parms, log);
}

// The schema's icon table, read from its file when the slot holds none or an
// empty one; null when there are no icons.
const IconTable* catalogIcons(CatalogSchema& schema) {
  CatalogTableSlot& slot = schema.slot(kSlotIcon);
  const IconTable* icons = slot.tableAs<IconTable>();
  if (icons == nullptr || icons->length() == 0) {
    const std::string path = schema.tablePath(slot);
    if (slot.fileName[0] != '\0' && fileExists(path.c_str()) != 0) {
      auto loaded = std::make_unique<IconTable>(path.c_str(), 1, 1);
      icons = loaded.get();
      slot.setTable(std::move(loaded));
    }
  }
  return icons != nullptr && icons->length() > 0 ? icons : nullptr;
}

// The icons whose ids the matches hold, in icon table order, each once:
// what keepIdsOf leaves of a copy, without copying the whole table per label.
class IconIndex {
 public:
  explicit IconIndex(const IconTable& icons) : icons_(icons) {
    const int n = icons.length();
    byId_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) byId_.emplace_back(icons.idAt(i), i);
    std::sort(byId_.begin(), byId_.end());
  }

  IconTable select(const DistTable& matches) const {
    std::vector<int> rows;
    for (int m = 0; m < matches.length(); ++m) {
      const int id = matches.idAt(m);
      auto it = std::lower_bound(byId_.begin(), byId_.end(), std::make_pair(id, -1));
      for (; it != byId_.end() && it->first == id; ++it) rows.push_back(it->second);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    IconTable selected;
    const int n = static_cast<int>(rows.size());
    if (n == 0 || selected.resize(n, 0) != n) return IconTable();
    for (int i = 0; i < n; ++i) selected.tupleAt(i)->assign(icons_.tupleAt(rows[static_cast<size_t>(i)]));
    return selected;
  }

 private:
  const IconTable& icons_;
  std::vector<std::pair<int, int>> byId_;
};

}  // namespace

// ---- Names ----

std::string overviewKindFolder(const char* kind) { return kindFolder(kind); }

std::string overviewPictureFolder(const char* label, const char* kind) {
  const std::string path = overviewPicturePath(label, kind);
  return path.substr(0, path.rfind('/'));
}

// The search pages find the pictures through the same name.
std::string overviewPicturePath(const char* label, const char* kind) {
  return overviewPictureStem(kind != nullptr ? kind : "", label != nullptr ? label : "");
}

std::string overviewKeyFromPath(const char* path) {
  if (path == nullptr) return std::string();
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  if (std::strchr(name, '@') == nullptr) return std::string();
  std::string key = name;
  stripExtension(key.data());
  key.resize(std::strlen(key.c_str()));
  return key;
}

// ---- Sheets ----

int writeLabelOverviewPictures(const IconTable& icons, VOrlixParms& parms, CatalogSchema& schema,
                               std::ostream& log, const char* kind, const char* label) {
  try {
    LabelSheetJob job;
    if (prepareLabelSheet(icons, parms, schema, kind, label, job)) {
      drawLabelSheet(job, parms, echoSwitch(), sheetThreads(parms));
    }
    return finishLabelSheet(job, parms, log);
  } catch (const std::bad_alloc&) {
    log << "Problem making overview pix for " << (label != nullptr ? label : "") << "\n";
    return 0;
  }
}

int writeOverviewPictures(CatalogSchema& schema, const char* kind, VOrlixParms& parms, std::ostream& log) {
  try {
    KindSheetJob job;
    if (!prepareKindSheet(schema, kind, parms, job)) return 0;
    drawKindSheet(job, parms, echoSwitch(), sheetThreads(parms));
    return finishKindSheet(job, parms, log);
  } catch (const std::bad_alloc&) {
    log << "Problem making the overview picture of " << (kind != nullptr ? kind : "") << "\n";
    return 0;
  }
}

namespace {

// createLabelTableOverPix; with waitKindSheet the pictures, made ready, wait
// for drawWaitingKinds.
int labelTableSheets(const char* kind, const LabelTable& histogram, VOrlixParms& parms, CatalogSchema& schema,
                     std::ostream& log, const LabelTable& labels, bool waitKindSheet) {
  const char* kindText = kind != nullptr ? kind : "";
  try {
    if (labels.length() == 0 || histogram.length() == 0) {
      log << "NO RESULTS FOR " << kindText << "\n";
      return 0;
    }
    reportStatus(parms, std::string("createLabelTableOverPix for ") + kindText, log);
    const IconTable* icons = catalogIcons(schema);
    if (icons == nullptr) {
      log << "Problem with icontable, empty!\n";
      return 0;
    }
    const bool echo = echoSwitch();

    // The label table's entries of each label that gets a sheet, gathered in
    // one pass (table order kept) instead of one pass per label.
    std::unordered_map<std::string, std::vector<int>> entriesOf;
    for (int i = 0; i < histogram.length(); ++i) {
      if (histogram.scoreAt(i) >= 1.0f) entriesOf.emplace(histogram.stringAt(i), std::vector<int>());
    }
    for (int i = 0; i < labels.length(); ++i) {
      auto it = entriesOf.find(labels.stringAt(i));
      if (it != entriesOf.end()) it->second.push_back(i);
    }
    const IconIndex iconIndex(*icons);

    // The sheets are made ready in the order of the labels (the shuffles
    // draw in that order), drawn on the run's threads, then logged in order.
    auto pictures = std::make_unique<KindPictures>();
    KindPictures& kindPictures = *pictures;
    kindPictures.schema = &schema;
    kindPictures.kind = kindText;
    kindPictures.folder = kindFolder(kindText);
    kindPictures.sheetPath = kindSheetPath(kindText);
    std::vector<std::unique_ptr<LabelSheetJob>>& jobs = kindPictures.labels;
    std::ostringstream between;  // log lines before the next sheet's own
    std::vector<std::string>& before = kindPictures.before;
    for (int i = 0; i < histogram.length() && !cancelRequested(parms); ++i) {
      if (!(histogram.scoreAt(i) >= 1.0f)) continue;
      const std::string label = histogram.stringAt(i);
      const std::vector<int>& rows = entriesOf[label];
      LabelTable carriers;
      const int n = static_cast<int>(rows.size());
      if (n > 0 && carriers.resize(n, 0) == n) {
        for (int r = 0; r < n; ++r) carriers.tupleAt(r)->assign(labels.tupleAt(rows[static_cast<size_t>(r)]));
      }
      const DistTable matches = carriers.matchLabels(label.c_str(), 1, kSheetPictureLimit, true, false);
      if (echo) between << "Found " << matches.length() << " matches for " << label << "\n";
      if (matches.length() == 0) continue;
      const IconTable selected = iconIndex.select(matches);
      if (selected.length() == 0) continue;
      reportStatus(parms, "Making overview picture for " + std::string(kindText) + " (" + label + ")", between);
      const size_t at = label.find('@');
      const std::string value = at == std::string::npos ? label : label.substr(at + 1);
      auto job = std::make_unique<LabelSheetJob>();
      prepareLabelSheet(selected, parms, schema, kindText, value.c_str(), *job);
      jobs.push_back(std::move(job));
      before.push_back(between.str());
      between.str("");
    }
    kindPictures.after = between.str();
    if (waitKindSheet) {
      startLabelSheets(kindPictures, parms, echo);
      waitingKinds().push_back(std::move(pictures));
    } else {
      drawKinds({&kindPictures}, parms, echo);
      finishKind(kindPictures, parms, log);
    }
    return histogram.length();
  } catch (const std::bad_alloc&) {
    log << "Problem with the overview pictures of " << kindText << "\n";
    return 0;
  }
}

}  // namespace

int createLabelTableOverPix(const char* kind, const LabelTable& histogram, VOrlixParms& parms,
                            CatalogSchema& schema, std::ostream& log, const LabelTable& labels) {
  return labelTableSheets(kind, histogram, parms, schema, log, labels, false);
}

// ---- The label ingestion's hooks ----

namespace {

struct OverviewHookInstaller {
  OverviewHookInstaller() {
    OverviewPictureHooks& hooks = overviewPictureHooks();
    // During the ingestion the kinds' sheets wait, to be drawn together
    // before the overall sheet (the ingestion's last picture).
    hooks.createLabelTableOverPix = [](const char* kind, LabelTable& histogram, VOrlixParms& parms,
                                       CatalogSchema& schema, std::ostream& log, LabelTable& labels) {
      return labelTableSheets(kind, histogram, parms, schema, log, labels, true);
    };
    hooks.finishKindPictures = &drawWaitingKinds;
    hooks.writeOverviewPictures = &writeOverviewPictures;
  }
};
const OverviewHookInstaller kOverviewHooks;

}  // namespace

}  // namespace orlix
