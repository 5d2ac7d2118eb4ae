#include "search/engine/user_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "platform/catalog_lock.h"
#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "platform/utf8_text.h"
#include "search/engine/label_search.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "search/front/folder_budget.h"
#include "search/front/text_helpers.h"
#include "tables/catalog_build_note.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/icon_table.h"
#include "tables/label_file_name.h"
#include "tables/segment_table.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"
#include "tables/table_header.h"
#include "tables/tag_lists.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

constexpr const char* kForbiddenTagChars = "@#&\\%/:.*?\"<>|";
constexpr float kSelectedScore = 1.0f;
constexpr float kPageScore = 0.9f;
constexpr int kTagSelected = 20;
constexpr int kTagPage = 21;

std::ostream& pageOf(const TagContext& context) {
  static std::ostream discard(nullptr);
  return context.page != nullptr ? *context.page : discard;
}

// A new file beside target, made exclusively with the usual permissions
// (0666 less the umask, like the files it replaces) in the folder reached
// without following a link; "" when none can be made.
std::string newTemporaryBeside(const std::string& target) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = taggingTemporaryName(target, serial++);
    const int fd = openNoFollow(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return std::string();
}

// A replacement of one file, written aside until it is committed.
struct PendingWrite {
  explicit PendingWrite(std::string path) : target(std::move(path)) {}

  std::string target;
  std::string temporary;  // empty: the target is to be removed
  bool remove = false;

  void discard() {
    if (!temporary.empty()) removeNoFollow(temporary);
    temporary.clear();
  }
};

bool prepareText(PendingWrite& pending, const LabelTable& table) {
  pending.temporary = newTemporaryBeside(pending.target);
  if (pending.temporary.empty()) return false;
  if (writeTableReplacing(table, pending.temporary, TableForm::kText)) return true;
  pending.discard();
  return false;
}

bool prepareBinary(PendingWrite& pending, const DistTable& table) {
  pending.temporary = newTemporaryBeside(pending.target);
  if (pending.temporary.empty()) return false;
  if (writeTableReplacing(table, pending.temporary, TableForm::kBinary)) return true;
  pending.discard();
  return false;
}

bool commit(PendingWrite& pending) {
  if (pending.remove) return removeNoFollow(pending.target) || !isRegularFile(pending.target);
  const bool done = renameNoFollow(pending.temporary, pending.target) == 0;
  if (!done) pending.discard();
  pending.temporary.clear();
  return done;
}

// Puts the tag list back as it was before a change whose index half failed.
void restoreTagList(const std::string& target, bool existed, const DistTable& before) {
  if (!existed) {
    removeNoFollow(target);
    return;
  }
  PendingWrite undo(target);
  if (prepareBinary(undo, before)) commit(undo);
}

// Writes the tag list change (a new table, or the file's removal) and the
// item index as one change: both are prepared aside first, and a failure of
// the second commit undoes the first. False when nothing was changed.
// Both files are recorded as one change (TaggingChange) before the first
// is put in place: a request killed between the two leaves the change to
// the next holder of the tagging lock, which finishes it.
bool writeTogether(const std::string& dbFolder, PendingWrite* tagList, const DistTable* newList, bool listExisted,
                   const DistTable& oldList, PendingWrite& index, const LabelTable& newIndex) {
  const bool listPrepared = tagList == nullptr || tagList->remove || prepareBinary(*tagList, *newList);
  TaggingChange change(dbFolder);
  if (tagList != nullptr) {
    if (tagList->remove) {
      change.remove(tagList->target);
    } else if (listPrepared) {
      change.replace(tagList->temporary, tagList->target);
    }
  }
  const bool indexPrepared = listPrepared && prepareText(index, newIndex);
  if (indexPrepared) change.replace(index.temporary, index.target);
  if (!indexPrepared || !change.record()) {
    if (tagList != nullptr) tagList->discard();
    index.discard();
    std::cerr << "Cannot write " << (listPrepared ? index.target : tagList->target) << std::endl;
    return false;
  }
  if (tagList != nullptr && !commit(*tagList)) {
    index.discard();
    change.forget();
    std::cerr << "Cannot write " << tagList->target << std::endl;
    return false;
  }
  if (tagList != nullptr) change.madeStep();
  if (!commit(index)) {
    if (tagList != nullptr) restoreTagList(tagList->target, listExisted, oldList);
    change.forget();
    std::cerr << "Cannot write " << index.target << std::endl;
    return false;
  }
  change.forget();
  return true;
}

std::string dbFolderOf(const TagContext& context) { return context.workDir + "db/"; }

// A tag as a refusal echoes it: at most the longest tag's bytes, cut between
// the characters a reader sees with "..." after it, so that typed input of
// any length keeps the page on a phone's screen.
std::string echoedTag(const std::string& tag) {
  if (tag.size() <= static_cast<size_t>(kMaxTagLength)) return tag;
  return std::string(cutToGraphemeBudget(tag, kMaxTagLength)) + "...";
}

// Keeps the tag's label in the catalog's label list, where the text search
// looks for words, as the collection run would: its score the number of
// items tagged, and no entry once no item is. A change the file already
// shows writes nothing.
void recordTagInLabelList(const TagContext& context, const std::string& label, int items) {
  const std::string path = context.workDir + "db/labels/labellist.tdb";
  const LabelTable held = isRegularFile(path) ? LabelTable(path.c_str(), 1, 0) : LabelTable();
  const std::optional<LabelTable> list = labelListWithTagCounts(held, {{label, items}});
  if (!list) return;
  makeFoldersNoFollow(context.workDir + "db/labels");
  PendingWrite write(path);
  if (!prepareText(write, *list) || !commit(write)) std::cerr << "Cannot write " << path << std::endl;
}

void reportNotTagged(std::ostream& page, int id, const std::string& tag) {
  page << "<p class=\"fontNOK\">(id " << id << ") Image was not tagged with: \"" << htmlEscape(echoedTag(tag))
       << "\"</p>" << std::endl;
}

// A tag whose files could not be written (a folder replaced by a link, a
// full disk): the page says that nothing changed.
void reportNotWritten(std::ostream& page, int id, const std::string& tag, int mode) {
  page << "<p class=\"fontNOK\">(id " << id << ") "
       << (mode == 1 ? "Image was not tagged with: \"" : "Tag was not removed from the image: \"")
       << htmlEscape(echoedTag(tag)) << "\" (the catalog's tag files could not be written)</p>" << std::endl;
}

// The room visitors' tags take, held against their budget (folder_budget.h)
// while the tagging lock is held: what lies below the tag lists' folder on
// disk, and for each tag a line in the catalog's label list and one in the
// label file of each item it is given to (a run gives every item its label
// file, so a tag adds only the line there). A tag is given only when the
// room stays within the budget; once one is refused, the rest of the
// request is not given either. Removals are never refused.
struct TagSpace {
  int64_t used = 0;
  int64_t budget = 0;
  bool full = false;
  // Which of the request's typed tags (its text split at ",") changed an
  // item, so that the closing line names only what was stored; given[0]
  // alone for a removal of "*".
  std::vector<char> given;
  // How many tags were not added because the item had them already: a
  // request that added nothing for that reason alone says so once.
  int alreadyHeld = 0;
};

// The usual unit of disk a file system gives a file.
constexpr int64_t kDiskBlockBytes = 4096;
// A label file's line around its label: the id, the score and the spaces.
constexpr int64_t kLabelLineExtraBytes = 24;

int64_t labelLineBytes(const std::string& label) { return static_cast<int64_t>(label.size()) + kLabelLineExtraBytes; }

int64_t wholeBlocks(int64_t bytes) { return (bytes + kDiskBlockBytes - 1) / kDiskBlockBytes * kDiskBlockBytes; }

TagSpace measureTagSpace(const std::string& dbFolder) {
  TagSpace space;
  space.budget = programFolderBudgets().tagsBytes;
  space.used = folderDiskBytes(dbFolder + kUserTagsFolder, kTagListDepth);
  for (const std::string& file : findTagLists(dbFolder)) {
    IdTable list;
    list.loadHeaderBinary(file.c_str(), "rb");
    space.used += (std::max(list.header.length, 0) + 1) * labelLineBytes(tagListLabel(file));
  }
  return space;
}

// The folder a path names, without its last component; "" for none.
std::string parentOf(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The record a folder keeps for a name: 8 bytes and the name, in steps of
// 4 (as ext4 keeps them; other file systems keep less).
int64_t nameRecordBytes(const std::string& name) { return (8 + static_cast<int64_t>(name.size()) + 3) / 4 * 4; }

// Whether the folder's blocks may not hold one more name of that length:
// its names' records pass three quarters of them, the rest being what its
// index and the half-empty blocks a growing folder leaves keep.
bool newNameMayGrowFolder(const std::string& folder, const std::string& name, const struct stat& status) {
  std::vector<std::string> names;
  if (!listDirectory(folder.c_str(), "", &names)) return true;
  int64_t records = 2 * nameRecordBytes("..") + nameRecordBytes(name);
  for (const std::string& each : names) records += nameRecordBytes(each);
  return records > diskBytesOf(status) / 4 * 3;
}

// What giving the tag to one more item adds: its list's growth on disk (a
// new list's first block, the first block of each folder made for it, and
// the block the folder that gets the new name may need for it), the item's
// line and, for a new tag, the label list's line.
int64_t tagEntryCost(const std::string& listPath, const std::string& label) {
  struct stat list;
  if (::lstat(listPath.c_str(), &list) == 0 && S_ISREG(list.st_mode)) {
    const int64_t grown = wholeBlocks(static_cast<int64_t>(list.st_size) + DistTuple::kRecordSize);
    return std::max<int64_t>(grown - diskBytesOf(list), 0) + labelLineBytes(label);
  }
  int64_t cost = wholeBlocks(TableHeader::kRecordSize + DistTuple::kRecordSize) + 2 * labelLineBytes(label);
  std::string name = listPath;
  std::string folder = parentOf(listPath);
  struct stat status;
  while (!folder.empty() && ::lstat(folder.c_str(), &status) != 0) {
    cost += kDiskBlockBytes;
    name = folder;
    folder = parentOf(folder);
  }
  // The folder that gets the new name (the list's, or the first folder
  // made for it).
  if (!folder.empty() && S_ISDIR(status.st_mode) &&
      newNameMayGrowFolder(folder, name.substr(name.rfind('/') + 1), status)) {
    cost += kDiskBlockBytes;
  }
  return cost;
}

void reportTagsFull(std::ostream& page, int id, const std::string& tag) {
  page << "<p class=\"fontNOK\">(id " << id << ") Image was not tagged with: \"" << htmlEscape(echoedTag(tag))
       << "\": the catalog's tags are full, and no later tag of this request was given. Remove tags that are no "
          "longer needed, then tag again.</p>"
       << std::endl;
}

// Lower case in every script, composed, without the blanks of any script at
// its ends: "ÜBERALL" is the tag "überall", and a tag of nothing but
// no-break or ideographic spaces is empty.
std::string trimmedLowerTag(const std::string& tag) { return lowerCasedText(withoutEdgeBlanks(tag)); }

// The item's tag label that is the label in any case, normalisation form
// and apostrophe (the exact one first), or "".
std::string heldTagLabel(const LabelTable& labels, int id, const std::string& label) {
  std::string held;
  const std::string folded = labelSpellingKey(label);
  for (int i = 0; i < labels.length(); ++i) {
    const LabelTuple* t = labels.tupleAt(i);
    if (t->id != id) continue;
    if (std::strcmp(t->label(), label.c_str()) == 0) return label;
    if (held.empty() && labelSpellingKey(t->label()) == folded) held = t->label();
  }
  return held;
}

// The list of the label spelled exactly so, where its name is written now or
// was in catalogs made before; "" for none.
std::string exactLabelList(const std::string& labelsDir, const std::string& label) {
  return findLabelFile(label, ".bdb", [&labelsDir](const std::string& name) {
    return isRegularFile(labelsDir + name) ? labelsDir + name : std::string();
  });
}

// The label a tag given anew is kept under: the catalog's tag that is it in
// another case, form or apostrophe, when there is one, so that variants of
// a tag stay one tag; else the label as given.
std::string catalogTagLabel(const TagContext& context, const std::string& label) {
  if (!exactLabelList(context.workDir + "db/labels/", label).empty()) return label;
  const std::vector<std::string> kept = findFoldedLabelListFiles(context.workDir, std::string(), label);
  if (kept.empty()) return label;
  const std::string keptLabel = tagListLabel(kept.front());
  return labelSpellingKey(keptLabel) == labelSpellingKey(label) ? keptLabel : label;
}

// Applies one tag of the request (its mode and score) to one item whose
// label index (indexPath) the caller loaded into labels; labels follows the
// change. 1 when the tag's list was changed, else 0 after the report line.
// The caller holds the tagging lock, under which space was measured.
int applyTag(const std::string& indexPath, std::string tag, const TagRequest& request, int id, LabelTable& labels,
             const TagContext& context, TagSpace& space);

int tagItemLocked(TagRequest& request, int id, const TagContext& context, TagSpace& space) {
  const std::string indexPath = context.workDir + itemLabelFilePath(id);
  LabelTable labels(indexPath.c_str(), 1, 0);
  // "*" stands for this item's own tags; the request's text stays "*" for
  // the next item.
  const std::string text = request.text == "*" && request.mode == 2 ? itemTags(labels, id) : request.text;
  std::vector<std::string> tags = split(text, ",");
  // A text of nothing but commas is a tag of nothing, named as a blank one
  // is; an item without tags has none to take off.
  if (tags.empty() && text == request.text) tags.emplace_back();
  bool applied = false;
  for (size_t t = 0; t < tags.size(); ++t) {
    if (applyTag(indexPath, tags[t], request, id, labels, context, space) == 0) continue;
    applied = true;
    // "*" is one typed tag, whatever the item's own tags are.
    const size_t typed = text == request.text ? t : 0;
    if (typed >= space.given.size()) space.given.resize(typed + 1, 0);
    space.given[typed] = 1;
  }
  return applied ? 1 : 0;
}

// The room tags take now, measured only when tags are given: a removal is
// never refused.
TagSpace spaceForTagging(const TagContext& context) {
  if (context.mode == 1) return measureTagSpace(dbFolderOf(context));
  TagSpace space;
  space.budget = std::numeric_limits<int64_t>::max();
  return space;
}

// tagItem with the tagging lock held and the room measured.
int tagItemHeld(TagRequest& request, int id, float score, const TagContext& context, TagSpace& space) {
  request.score = score;
  request.mode = context.mode;
  if (request.text.empty()) return 0;
  if (id < 0 || id > context.lastItemId) {
    pageOf(context) << "<p class=\"fontNOK\">Skipped invalid ID: " << id << "</p>" << std::endl;
    return 0;
  }
  return tagItemLocked(request, id, context, space);
}

// The ids of a list file's records from first, at most count (all when
// negative), for the table classes a list is stored as; none for a missing
// file or another class.
template <class Table>
std::vector<int> idsOfPage(const std::string& file, int first, int count) {
  Table table = loadTableRange<Table>(file.c_str(), 0, -1);
  table.keepIndexRange(first, count);
  std::vector<int> ids;
  for (int i = 0; i < table.length(); ++i) ids.push_back(table.idAt(i));
  return ids;
}

std::vector<int> shownPageIds(const std::string& file, int first, int count) {
  IdTable head;
  if (file.empty() || head.loadHeaderBinary(file.c_str(), "rb") == 0) return {};
  std::string name(head.header.name, strnlen(head.header.name, TableHeader::kNameSize));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name == "DistTable") return idsOfPage<DistTable>(file, first, count);
  if (name == "LabelTable") return idsOfPage<LabelTable>(file, first, count);
  if (name == "IdTable") return idsOfPage<IdTable>(file, first, count);
  if (name == "IconTable") return idsOfPage<IconTable>(file, first, count);
  if (name == "SegmentTable") return idsOfPage<SegmentTable>(file, first, count);
  return {};
}

}  // namespace

std::string tagProblem(std::string_view tag) {
  if (tag.empty()) return "empty";
  if (!isValidUtf8(tag)) return "not UTF-8 text";
  if (tag.size() > static_cast<size_t>(kMaxTagLength)) {
    return "longer than " + std::to_string(kMaxTagLength) + " bytes";
  }
  for (size_t i = 0; i < tag.size(); ++i) {
    const auto u = static_cast<unsigned char>(tag[i]);
    // The C1 controls U+0080-U+009F are 0xC2 and 0x80-0x9F in (valid) UTF-8.
    const bool c1 = u == 0xC2 && i + 1 < tag.size() && static_cast<unsigned char>(tag[i + 1]) <= 0x9F;
    if (u < 32 || u == 127 || c1) return "holds a control character";
    if (std::strchr(kForbiddenTagChars, tag[i]) != nullptr) return "none of @ # & \\ % / : . * ? \" < > | is allowed";
  }
  // A page would show the tag without it, and nobody could type it.
  if (const int32_t invisible = invisibleFormatCharacterIn(tag); invisible >= 0) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(invisible));
    return std::string("holds an invisible character (") + code + ")";
  }
  // Blanks a page shows as nothing ("\u3000" alone) make an empty tag.
  if (showsNothing(tag)) return "empty";
  return std::string();
}

bool isValidTag(std::string_view tag) { return tagProblem(tag).empty(); }

std::string itemTags(const LabelTable& labels, int id) {
  const std::string prefix = std::string(kTagFacet) + "@";
  std::string tags;
  for (int i = 0; i < labels.length(); ++i) {
    const LabelTuple* t = labels.tupleAt(i);
    if (t->id != id || std::strncmp(t->label(), prefix.c_str(), prefix.size()) != 0) continue;
    tags += t->label() + prefix.size();
    tags += ",";
  }
  return tags;
}

namespace {

int applyTag(const std::string& indexPath, std::string tag, const TagRequest& request, int id, LabelTable& labels,
             const TagContext& context, TagSpace& space) {
  try {
    std::ostream& page = pageOf(context);
    tag = trimmedLowerTag(tag);
    if (const std::string problem = tagProblem(tag); !problem.empty()) {
      page << "<p class=\"fontNOK\">(id " << id << ") Skipped invalid Tag: " << htmlEscape(echoedTag(tag)) << " ("
           << htmlEscape(problem) << ")</p>" << std::endl;
      return 0;
    }
    // A tag meets the item's and the catalog's tags in any case and form.
    const std::string typed = std::string(kTagFacet) + "@" + tag;
    const std::string held = heldTagLabel(labels, id, typed);
    const bool found = !held.empty();
    const int mode = request.mode;
    const std::string label = found ? held : mode == 1 ? catalogTagLabel(context, typed) : typed;
    if (mode == 1 && found) {
      ++space.alreadyHeld;
      return 0;
    }
    if (mode == 1 && space.full) return 0;
    if (mode == 2 && !found) {
      reportNotTagged(page, id, tag);
      return 0;
    }

    LabelTable newIndex(labels);
    if (mode == 2) {
      newIndex.removeByString(label.c_str(), 0, false, false);
    } else if (mode == 1) {
      const LabelTuple entry(id, label.c_str(), request.score);
      std::vector<LabelTuple> all;
      for (int i = 0; i < labels.length(); ++i) all.push_back(*labels.tupleAt(i));
      all.push_back(entry);
      newIndex = makeLabelTable(all);
      newIndex.header.secondCount = labels.header.secondCount;
    }

    // The tag's list is named as every label's (labelFileStem); a catalog
    // made before initials were whole characters keeps a tag that begins
    // beyond ASCII under its first byte, where it is kept.
    const std::string labelsDir = context.workDir + "db/labels/";
    std::string listPath = exactLabelList(labelsDir, label);
    if (listPath.empty()) listPath = labelsDir + labelFileStem(label) + ".bdb";
    const int64_t cost = mode == 1 ? tagEntryCost(listPath, label) : 0;
    if (mode == 1 && space.used + cost > space.budget) {
      space.full = true;
      reportTagsFull(page, id, tag);
      return 0;
    }
    makeFoldersNoFollow(listPath.substr(0, listPath.rfind('/')));
    const bool listExisted = isRegularFile(listPath);
    const DistTable oldList = listExisted ? DistTable(listPath.c_str(), 1, 1) : DistTable();

    PendingWrite index(indexPath);
    PendingWrite list(listPath);
    if (mode == 1) {
      // One entry per tagged item, strongest first.
      DistTable newList(oldList);
      newList.removeIdRange(id, id);
      newList.catTuple(DistTuple(id, request.score));
      newList.sortByDistance(true);
      const std::string indexDir = directoryOf(indexPath.c_str());
      if (!indexDir.empty()) makeFoldersNoFollow(indexDir);
      if (!writeTogether(dbFolderOf(context), &list, &newList, listExisted, oldList, index, newIndex)) {
        reportNotWritten(page, id, tag, mode);
        return 0;
      }
      space.used += cost;
      labels = std::move(newIndex);
      recordTagInLabelList(context, label, newList.length());
      return 1;
    }
    if (mode == 2) {
      if (oldList.indexOfId(id) < 0) {
        // The index showed a tag that its list never had: the index alone
        // is brought in line.
        if (writeTogether(dbFolderOf(context), nullptr, nullptr, listExisted, oldList, index, newIndex)) labels = std::move(newIndex);
        reportNotTagged(page, id, tag);
        return 0;
      }
      DistTable newList(oldList);
      newList.removeIdRange(id, id);
      list.remove = newList.length() == 0;
      if (!writeTogether(dbFolderOf(context), &list, &newList, listExisted, oldList, index, newIndex)) {
        reportNotWritten(page, id, tag, mode);
        return 0;
      }
      labels = std::move(newIndex);
      recordTagInLabelList(context, label, newList.length());
      return 1;
    }
    page << "<p class=\"fontNOK\">(id " << id << ") Unknown error occured</p>" << std::endl;
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

int tagItem(TagRequest& request, int id, float score, const TagContext& context) {
  try {
    const TaggingLock lock(dbFolderOf(context));
    TagSpace space = spaceForTagging(context);
    return tagItemHeld(request, id, score, context, space);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int runTaggingStep(TaggingStepInput& input, TagRequest& request, const TagContext& context) {
  try {
    std::ostream& page = pageOf(context);
    std::string text;
    for (size_t i = 0; i < input.tagValues.size(); ++i) {
      if (i > 0) text += ",";
      text += input.tagValues[i];
    }
    const std::vector<std::string> tags = split(text, ",");
    if (tags.size() > kMaxTagsPerRequest) {
      page << "<p class=\"fontNOK\">Only the first " << kMaxTagsPerRequest << " of " << tags.size()
           << " tags were applied: one request applies at most " << kMaxTagsPerRequest << ".</p>" << std::endl;
      text.clear();
      for (size_t i = 0; i < kMaxTagsPerRequest; ++i) text += (i > 0 ? "," : "") + tags[i];
    }
    request.setText(text);

    std::vector<std::pair<int, float>> items;
    if (input.ed == kTagSelected) {
      for (int id : input.positiveExamples) items.emplace_back(id, kSelectedScore);
      input.ed = 0;
    } else if (input.ed == kTagPage) {
      for (int id : shownPageIds(input.listFile, input.pageStart, input.hitsPerPage))
        items.emplace_back(id, kPageScore);
      input.ed = 0;
    } else {
      const float score = input.grp < 0 ? kSelectedScore : kPageScore;
      for (int id : input.tagIds) items.emplace_back(id, score);
    }

    if (items.size() > kMaxTaggedItemsPerRequest) {
      page << "<p class=\"fontNOK\">Only the first " << kMaxTaggedItemsPerRequest << " of " << items.size()
           << " images were tagged: one request tags at most " << kMaxTaggedItemsPerRequest << ".</p>" << std::endl;
      items.resize(kMaxTaggedItemsPerRequest);
    }

    // An overwrite replaces every item and its tags once it is complete: a
    // tag given meanwhile would be lost, so none is taken. (A build an
    // overwrite left when it was killed is no run: the run holds the
    // catalog's lock while it lasts.)
    const std::string catalog = context.workDir + "..";
    if (!items.empty() && !request.text.empty() && runBuildingCatalog(catalog) == "overwrite" &&
        !CatalogLock::holder(catalog).empty()) {
      page << "<p class=\"fontNOK\">The catalog is being collected anew: a tag given now would be lost when the "
              "new catalog takes its place, so no image was tagged. Please tag again once the collection is "
              "done.</p>"
           << std::endl;
      return 0;
    }
    int tagged = 0;
    std::vector<char> given;
    int alreadyHeld = 0;
    if (!items.empty()) {
      // One hold of the lock for all the items: the room the tags take is
      // measured once and followed through the request's own tags.
      const TaggingLock lock(dbFolderOf(context));
      TagSpace space = spaceForTagging(context);
      for (const auto& [id, score] : items) tagged += tagItemHeld(request, id, score, context, space);
      given = std::move(space.given);
      alreadyHeld = space.alreadyHeld;
    }
    // Once a request, not once an item: the summary reads every tag list.
    if (tagged > 0) writeTagSummary(context.workDir + kTagSummary, context.workDir);
    // A request that added or removed nothing says so where no line of an
    // item did.
    if (tagged == 0 && (context.mode == 1 || context.mode == 2)) {
      const bool removal = context.mode == 2;
      const char* why = request.text.empty()                ? "No tag was named"
                        : items.empty()                      ? "No image was named"
                        : removal && request.text == "*"     ? "None of the images named had a tag"
                        : !removal && alreadyHeld > 0        ? "The images named had the tag already"
                                                             : nullptr;
      if (why != nullptr) {
        page << "<p class=\"fontNOK\">" << why << ", so no tag was " << (removal ? "removed" : "added") << ".</p>"
             << std::endl;
      }
    }
    // The line names the typed tags that changed an item, as they were
    // typed; the refused ones have their own lines above.
    std::string stored;
    const std::vector<std::string> typed = split(request.text, ",");
    for (size_t t = 0; t < typed.size() && t < given.size(); ++t) {
      if (given[t] == 0) continue;
      if (!stored.empty()) stored += ",";
      stored += typed[t];
    }
    if (tagged > 0 && !stored.empty()) {
      // A removal says so: "Tagged" would tell the visitor the opposite.
      if (context.mode == 2) {
        page << "<p class=\"fontOK\">Removed '" << htmlEscape(stored) << "' from " << tagged << " image(s)";
      } else {
        page << "<p class=\"fontOK\">Tagged " << tagged << " image(s) with '" << htmlEscape(stored) << "'";
      }
      const int tried = static_cast<int>(items.size());
      if (tagged != tried) page << " (skipped " << (tried - tagged) << ")";
      page << "</p>" << std::endl;
    }
    return tagged;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool writeTagSummary(const std::string& summaryPath, const std::string& workDir) {
  try {
    const TaggingLock lock(workDir + "db/");
    PendingWrite summary(summaryPath);
    summary.temporary = newTemporaryBeside(summaryPath);
    if (summary.temporary.empty()) return false;
    if (compileTagList(summary.temporary.c_str(), workDir) != 1) {
      summary.discard();
      return false;
    }
    return commit(summary);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace orlix
