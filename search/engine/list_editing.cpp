#include "search/engine/list_editing.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/engine/cart.h"
#include "search/engine/finish_search.h"
#include "search/engine/label_search.h"
#include "search/engine/list_display.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/engine/saved_lists.h"
#include "search/engine/search_tables.h"
#include "search/engine/shot_edits.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/segment_table.h"
#include "tables/table_mgr.h"

namespace orlix {
namespace {

bool isDistTable(const IdTable& table) { return std::strcmp(table.typeName(), "DistTable") == 0; }

// The list as (id, distance): a list of another class keeps its ids and the
// score its cells show (0 where a cell shows none).
DistTable asDistTable(const IdTable& table) {
  if (isDistTable(table)) return static_cast<const DistTable&>(table);
  DistTable list(table.length());
  for (int i = 0; i < table.length(); ++i) {
    const float score = cellScore(table, i, false);
    list.setEntry(i, table.idAt(i), score < 0.0f ? 0.0f : score);
  }
  return list;
}

bool isRegular(const std::string& path) {
  FileStatus status;
  return statPath(path.c_str(), &status) && status.kind == FileKind::kRegular;
}

IdTable idsOf(const std::set<int>& ids) {
  IdTable table(static_cast<int>(ids.size()), 0, 1);
  int i = 0;
  for (int id : ids) table.setIdAt(i++, id);
  return table;
}

// The video of each shot the marks can reach, read by seeking the few
// records of the shots table that the expansion compares.
std::map<int, std::string> videosAround(const IdTable& positive, int shotCount, const std::string& shotsPath) {
  std::set<int> wanted;
  for (int i = 0; i < positive.length(); ++i) {
    const int x = positive.idAt(i);
    if (x < 0 || x >= shotCount) continue;
    for (int j = x - 1; j <= x + 1; ++j) {
      if (j >= 0 && j < shotCount) wanted.insert(j);
    }
  }
  std::map<int, std::string> videos;
  if (wanted.empty()) return videos;
  const IdTable ids = idsOf(wanted);
  SegmentTable records;
  records.seeklist(ids, shotsPath.c_str());
  // A shot's id is its index in the shots table.
  for (int k = 0; k < records.length(); ++k) {
    const SegmentTuple* shot = records.tupleAt(k);
    videos[shot->id] = std::string(shot->path(), strnlen(shot->path(), SegmentTuple::kPathSize));
  }
  return videos;
}

void markCartScores() {
  setCartScores(positiveExamples, kCartPositive);
  setCartScores(negativeExamples, kCartNegative);
  setCartScores(neutralExamples, kCartNeutral);
}

// ED 22 to 24: every unmarked item of the page gets the mark too.
void markPage(const DistTable& list, int code) {
  const RequestParams& p = requestParams;
  markCartScores();
  IdTable* examples = code == kEditAllPositive   ? &positiveExamples
                      : code == kEditAllNegative ? &negativeExamples
                                                 : &neutralExamples;
  const float score = code == kEditAllPositive ? kCartPositive : code == kEditAllNegative ? kCartNegative : kCartNeutral;
  std::set<int> marked;
  for (const IdTable* marks : {&positiveExamples, &negativeExamples, &neutralExamples}) {
    for (int i = 0; i < marks->length(); ++i) marked.insert(marks->idAt(i));
  }
  DistTable page = list;
  page.keepIndexRange(p.S, p.H);
  for (int i = 0; i < page.length(); ++i) {
    const int id = page.idAt(i);
    if (!marked.insert(id).second) continue;
    Cart[id] = score;
    examples->catTuple(IdTuple(id));
  }
  saveCart();
}

// The codes an edit of the list has; the others edit nothing.
bool isListEdit(int code) {
  switch (code) {
    case kEditMark:
    case kEditNot:
    case kEditInvert:
    case kEditRangeNormalize:
    case kEditStudentize:
    case kEditRankNormalize:
    case kEditRandomize:
    case kEditExpandNeighbours:
    case kEditExpandNearDupes:
    case kEditEditForms:
    case kEditSaveForm:
    case kEditRecallSaved:
    case kEditFinalizeForm:
    case kEditRecallFinalized:
    case kEditRerank:
    case kEditMoveToEnd:
    case kEditRetain:
    case kEditRemove:
    case kEditChop:
    case kEditAllPositive:
    case kEditAllNegative:
    case kEditAllIgnore:
    case kEditExpandSelectedNeighbours:
    case kEditExpandSelectedDupes:
    case kEditSend:
      return true;
    default:
      return false;
  }
}

// The buttons that choose the edit themselves, whatever ED the form sent.
bool editChosenByButton(const std::string& selop) {
  for (const ButtonLabel button :
       {kButtonAllPositive, kButtonAllNegative, kButtonAllIgnore, kButtonTagSelected, kButtonTagPage}) {
    if (selop == buttonLabels[button]) return true;
  }
  return false;
}

// The ED of the request as it gave it when no edit has that code, else
// empty. A value the parameter cannot take ("99", "abc") is not taken, and
// the session's last edit stands in for it: that one must not be done
// again in its place. A tagging request and the marking buttons choose
// their code themselves.
std::string unknownEdit(int code) {
  const RequestParams& p = requestParams;
  if (p.TA != 0 || editChosenByButton(p.SELOP)) return std::string();
  const std::string given = getRequestValue("ED");
  const std::optional<int> asked = given.empty() ? std::optional<int>(code) : parseIntInRange(given, INT_MIN, INT_MAX);
  if (asked && *asked == code && isListEdit(code)) return std::string();
  return given.empty() ? std::to_string(code) : given;
}

void holdUnchangedListSentence(const std::string& why) {
  PageBuffer::instance()->holdMessage("<p class=\"fontNOK\">" + why + "</p>\n");
}

bool anyItemMarked() {
  return positiveExamples.length() + negativeExamples.length() + neutralExamples.length() > 0;
}

// Says that an edit of the marked items found none to work on, unless the
// request's marks were all left out, which the page has said already.
void holdNoMarkSentence() {
  if (!anyItemMarked() && requestGivesRelevanceMarks()) return;
  holdUnchangedListSentence(anyItemMarked() ? "No item was marked positive, so the list is unchanged."
                                            : "No item was marked, so the list is unchanged.");
}

// Whether the edit of the marked items would leave the list (and the cart)
// as it is: it works on the positively marked items alone, or on any mark,
// and none was given.
bool editNeedsMissingMarks(int code) {
  switch (code) {
    case kEditMoveToEnd:
    case kEditRetain:
    case kEditRemove:
    case kEditChop:
    case kEditExpandSelectedNeighbours:
    case kEditExpandSelectedDupes:
      return positiveExamples.length() == 0;
    case kEditRerank:
      return !anyItemMarked();
    default:
      return false;
  }
}

// Whether the list written at path holds the items of the original in its
// order with its scores, to the bit; for an expansion, whatever their
// order: one that added no item has only sorted the list again.
bool writtenAsItWas(const IdTable& original, const std::string& path, bool anyOrder) {
  TableMgr loaded(path.c_str(), 1, 1);
  if (!loaded.table) return false;
  const DistTable before = asDistTable(original);
  const DistTable after = asDistTable(*loaded.table);
  if (before.length() != after.length()) return false;
  if (anyOrder) {
    std::multiset<int> items;
    for (int i = 0; i < before.length(); ++i) items.insert(before.idAt(i));
    for (int i = 0; i < after.length(); ++i) {
      const auto found = items.find(after.idAt(i));
      if (found == items.end()) return false;
      items.erase(found);
    }
    return true;
  }
  for (int i = 0; i < before.length(); ++i) {
    if (before.idAt(i) != after.idAt(i) ||
        std::bit_cast<uint32_t>(before.distanceAt(i)) != std::bit_cast<uint32_t>(after.distanceAt(i))) {
      return false;
    }
  }
  return true;
}

// Whether any positive mark names an item of the list.
bool anyPositiveIn(const DistTable& list) {
  for (int i = 0; i < positiveExamples.length(); ++i) {
    if (list.indexOfId(positiveExamples.idAt(i)) >= 0) return true;
  }
  return false;
}

constexpr const char* kNoPositiveInList =
    "None of the items marked positive is in the list, so the list is unchanged.";

// An edit that left the list as it was but recorded the marks in the cart
// says so too: the cart box and the next pages show them.
void holdMarksRecordedSentence() {
  PageBuffer::instance()->holdMessage("<p class=\"fontOK\">The marks were recorded in the cart.</p>\n");
}

// Why an edit left the list as it was; none for the marking buttons, whose
// page shows the marks they gave.
const char* unchangedListSentence(int code) {
  switch (code) {
    case kEditAllPositive:
    case kEditAllNegative:
    case kEditAllIgnore:
      return nullptr;
    case kEditRemove:
      return kNoPositiveInList;
    case kEditExpandNeighbours:
    case kEditExpandNearDupes:
    case kEditExpandSelectedNeighbours:
    case kEditExpandSelectedDupes:
      return "The expansion added no item, so the list is unchanged.";
    default:
      return "The edit made no change, so the list is unchanged.";
  }
}

}  // namespace

DistTable rerankByMarks(const DistTable& list, const IdTable& positive, const IdTable& negative) {
  std::set<int> marked;
  for (int i = 0; i < positive.length(); ++i) marked.insert(positive.idAt(i));
  for (int i = 0; i < negative.length(); ++i) marked.insert(negative.idAt(i));
  int rest = 0;
  for (int i = 0; i < list.length(); ++i) rest += marked.count(list.idAt(i)) ? 0 : 1;
  DistTable result(positive.length() + rest + negative.length());
  int k = 0;
  for (int i = 0; i < positive.length(); ++i) result.setEntry(k++, positive.idAt(i), 0.0f);
  for (int i = 0; i < list.length(); ++i) {
    if (!marked.count(list.idAt(i))) result.setEntry(k++, list.idAt(i), list.distanceAt(i));
  }
  for (int i = 0; i < negative.length(); ++i) result.setEntry(k++, negative.idAt(i), 1.0f);
  return result;
}

DistTable expandMarkedNeighbours(const DistTable& list, const IdTable& positive, int shotCount,
                                 const std::function<bool(int, int)>& sameVideo) {
  std::set<int> marked;
  for (int i = 0; i < positive.length(); ++i) marked.insert(positive.idAt(i));
  // A shot is taken by the first item that reaches it. Taken is kept apart
  // from the distance, so an item of distance 1.0 is one like any other.
  std::vector<char> taken(static_cast<size_t>(std::max(shotCount, 0)), 0);
  std::vector<std::pair<int, float>> entries;
  auto take = [&](int shot, float d) {
    if (shot < 0 || shot >= shotCount || taken[static_cast<size_t>(shot)]) return;
    taken[static_cast<size_t>(shot)] = 1;
    entries.emplace_back(shot, d);
  };
  for (int i = 0; i < list.length(); ++i) {
    const int x = list.idAt(i);
    const float d = list.distanceAt(i);
    // A mark on an id that is no shot is dropped with the id.
    if (d != 1.0f && x >= 0 && x < shotCount && marked.count(x)) {
      for (int j = x - 1; j <= x + 1; ++j) {
        if (j >= 0 && j < shotCount && (j == x || sameVideo(j, x))) take(j, d);
      }
    } else {
      take(x, d);
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return compareFloats(a.second, b.second, false) < 0; });
  DistTable result(static_cast<int>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) result.setEntry(static_cast<int>(k), entries[k].first, entries[k].second);
  return result;
}

void editResultList(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  const int code = p.ED;
  if (const std::string unknown = unknownEdit(code); !unknown.empty()) {
    holdUnchangedListSentence("Unknown list edit " + htmlEscape(unknown) + ": the list is unchanged.");
    displayResultList(env, catalogR, out);
    return;
  }
  switch (code) {
    case kEditMark:
      // The marks are recorded in the cart; without any, and without a tag
      // the request gave, nothing is.
      if (p.R == 0) markCart();
      if (!anyItemMarked() && p.TA == 0) holdNoMarkSentence();
      displayResultList(env, catalogR, out);
      return;
    case kEditRecallSaved:
      p.S = 0;
      p.LM = 2;
      p.T = 0;
      showSavedLists(env, out);
      return;
    case kEditRecallFinalized:
      p.S = 0;
      p.QM = 2;
      p.T = 0;
      showFinalizedLists(env, out);
      return;
    case kEditEditForms:
    case kEditSaveForm:
    case kEditFinalizeForm:
      p.SEL = code == kEditEditForms ? 1 : code == kEditSaveForm ? 4 : 5;
      displayResultList(env, catalogR, out);
      return;
    default:
      break;
  }
  const std::string currentPath = listFilePath(catalogT.listsDir, p.LIST);
  // Each edit below needs the list, and a list of the catalog searched:
  // without one the request changes nothing, and the page says why.
  const char* refusal = p.R != p.T ? "The list cannot be edited from this view, so the list is unchanged."
                        : !isRegular(currentPath) ? "There is no list to edit."
                                                  : nullptr;
  std::optional<TableMgr> loaded;
  if (refusal == nullptr) {
    loaded.emplace(currentPath.c_str(), 1, 1);
    if (!loaded->table) refusal = "The list could not be read, so the list is unchanged.";
  }
  if (refusal != nullptr) {
    holdUnchangedListSentence(refusal);
    displayResultList(env, catalogR, out);
    return;
  }
  // No new list is made for an edit that would copy the list as it is.
  if (editNeedsMissingMarks(code)) {
    holdNoMarkSentence();
    displayResultList(env, catalogR, out);
    return;
  }
  const IdTable& original = *loaded->table;
  DistTable list = asDistTable(original);

  const int startBefore = p.S;
  // The marking buttons change the cart alone: one that gives no item a
  // new mark changes nothing.
  const std::map<int, float> cartBefore = Cart;
  const int number = claimNewList(catalogT, env);
  if (number < 0) {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
    holdUnchangedListSentence("The edited list could not be stored, so the list is unchanged.");
    displayResultList(env, catalogR, out);
    return;
  }
  const std::string newPath = listFilePath(catalogT.listsDir, number);
  auto write = [&](const IdTable& table) {
    if (!writeResultList(table, catalogT.listsDir, number)) {
      ConsoleLog << "WARNING: could not store the result list" << std::endl;
    }
  };
  const bool hasPositive = positiveExamples.length() > 0;
  const std::string shotsPath = catalogT.shotTablePath();
  const bool distList = isDistTable(original);
  bool other = false;
  // Why the list came out as it was, when the edit knows better than its code.
  const char* unchangedWhy = nullptr;

  switch (code) {
    case kEditInvert:
    case kEditRangeNormalize:
    case kEditStudentize:
    case kEditRankNormalize:
      if (!distList) {
        other = true;
        break;
      }
      if (code == kEditInvert) complementDistances(list);
      if (code == kEditStudentize) standardizeDistances(list);
      if (code == kEditRangeNormalize || code == kEditStudentize) normalizeDistances(list, 0.0f, 0.0f);
      if (code == kEditRankNormalize) {
        rankDistances(list);
      } else {
        list.sortByDistance(false);
      }
      write(list);
      break;
    case kEditRandomize:
      setRememberedInt("S", p.S, 0);
      list.shuffle(list.length(), -1, 0);
      write(list);
      break;
    case kEditRerank:
      if (p.R == 0) markCart();
      if (list.length() + positiveExamples.length() + negativeExamples.length() > 0) {
        write(rerankByMarks(list, positiveExamples, negativeExamples));
      } else {
        write(original);
      }
      break;
    case kEditMoveToEnd:
      if (p.R == 0) {
        setCartScores(positiveExamples, kCartNegative);
        saveCart();
      }
      if (list.length() > 0 && hasPositive) {
        list.removeIdsOf(positiveExamples);
        for (int i = 0; i < positiveExamples.length(); ++i) list.catTuple(DistTuple(positiveExamples.idAt(i), 1.0f));
      }
      write(list);
      break;
    case kEditRetain: {
      // Marks of no item of the page would retain nothing: the list stays,
      // and the page's items are not marked negative in the cart either.
      DistTable page = list;
      page.keepIndexRange(p.S, p.H);
      if (!anyPositiveIn(page)) {
        write(list);
        unchangedWhy = anyPositiveIn(list) ? "None of the items marked positive is on this page, so the list is "
                                             "unchanged."
                                           : kNoPositiveInList;
        break;
      }
      list = std::move(page);
      if (p.R == 0) {
        setCartScores(list, kCartNegative);
        setCartScores(positiveExamples, kCartPositive);
        setCartScores(neutralExamples, kCartNeutral);
        saveCart();
      }
      list.keepIdsOf(positiveExamples);
      write(list);
      setRememberedInt("S", p.S, 0);
      break;
    }
    case kEditRemove:
      if (p.R == 0) {
        setCartScores(positiveExamples, kCartNegative);
        saveCart();
      }
      list.removeIdsOf(positiveExamples);
      write(list);
      break;
    case kEditChop: {
      // A cut after no item of the list cuts nothing, and marks nothing.
      if (!anyPositiveIn(list)) {
        write(list);
        unchangedWhy = kNoPositiveInList;
        break;
      }
      list.truncateAfterLastIdOf(positiveExamples);
      write(list);
      unchangedWhy = "The list ends at the last item marked positive, so the list is unchanged.";
      if (p.R == 0) {
        DistTable rest = list;
        rest.keepIndexRange(p.S, rest.length());
        setCartScores(rest, kCartPositive);
        setCartScores(negativeExamples, kCartNegative);
        setCartScores(neutralExamples, kCartNeutral);
        saveCart();
      }
      break;
    }
    default:
      other = true;
      break;
  }

  if (other && p.R == 0) {
    switch (code) {
      case kEditAllPositive:
      case kEditAllNegative:
      case kEditAllIgnore:
        write(original);
        markPage(list, code);
        other = false;
        break;
      case kEditExpandNearDupes:
        expandNearDuplicates(DistTable(), env, searchContextFor(catalogT), list);
        write(list);
        other = false;
        break;
      case kEditExpandSelectedDupes:
        if (!hasPositive) break;
        markCart();
        expandNearDuplicates(DistTable(positiveExamples, 0.0f), env, searchContextFor(catalogT), list);
        write(list);
        setRememberedInt("S", p.S, 0);
        other = false;
        break;
      case kEditExpandSelectedNeighbours: {
        if (!hasPositive || !isRegular(shotsPath)) break;
        markCart();
        const int shotCount = heldTupleCount<SegmentTable>(shotsPath.c_str());
        const std::map<int, std::string> videos = videosAround(positiveExamples, shotCount, shotsPath);
        auto sameVideo = [&videos](int a, int b) {
          const auto x = videos.find(a);
          const auto y = videos.find(b);
          return x != videos.end() && y != videos.end() && sameVideoPath(x->second, y->second);
        };
        write(expandMarkedNeighbours(list, positiveExamples, shotCount, sameVideo));
        other = false;
        break;
      }
      case kEditSend:
        write(original);
        other = false;
        break;
      default:
        break;
    }
    if (other && isRegular(shotsPath) && code != kEditMark) {
      SegmentTable shots;
      shots.loadBinary(shotsPath.c_str(), "rb");
      editListByShots(code, list, catalogT.listsDir, number, shots, 0.0f);
    }
  }

  // An edit that wrote nothing (one the catalog has no shots for, say)
  // leaves no list file, and the list as it was.
  FileStatus status;
  bool saidUnchanged = false;
  if (statPath(newPath.c_str(), &status) && status.size == 0) {
    dropClaimedList(catalogT.listsDir, number);
    holdUnchangedListSentence("The edit gave no list, so the list is unchanged.");
    saidUnchanged = true;
  } else if (writtenAsItWas(original, newPath,
                            code == kEditExpandNeighbours || code == kEditExpandNearDupes ||
                                code == kEditExpandSelectedNeighbours || code == kEditExpandSelectedDupes)) {
    // A copy of the list under a new number would only be another name for
    // it: the session keeps the list it had, on the page it was on.
    dropClaimedList(catalogT.listsDir, number);
    if (p.S != startBefore) setRememberedInt("S", p.S, startBefore);
    if (const char* why = unchangedWhy != nullptr ? unchangedWhy : unchangedListSentence(code)) {
      holdUnchangedListSentence(why);
      saidUnchanged = true;
    } else if (Cart == cartBefore) {
      holdUnchangedListSentence("Every item of the page holds its mark already, so nothing changed.");
    }
  }
  if (saidUnchanged && Cart != cartBefore) holdMarksRecordedSentence();
  displayResultList(env, catalogR, out);
}

}  // namespace orlix
