// List editing (OP 31): one edit of the visitor's current result list chosen
// by ED (score transforms, shuffling, re-ranking, keeping or removing the
// marked items, cutting, near-duplicate and neighbour-shot expansion), the
// marks of the page recorded in the cart, and the switches to the save and
// finalise forms and to the tables of stored lists. An edit writes its
// result under a new list number and shows it; earlier list files are never
// changed. Single-threaded; once per request.
#pragma once

#include <functional>
#include <ostream>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace orlix {

// Edit codes with an operation of their own.
enum ListEdit : int {
  kEditMark = 0,
  kEditNot = 1,
  kEditInvert = 2,
  kEditRangeNormalize = 3,
  kEditStudentize = 4,
  kEditRankNormalize = 5,
  kEditRandomize = 6,
  kEditExpandNeighbours = 7,
  kEditExpandNearDupes = 8,
  kEditEditForms = 10,
  kEditSaveForm = 11,
  kEditRecallSaved = 12,
  kEditFinalizeForm = 13,
  kEditRecallFinalized = 14,
  kEditRerank = 15,
  kEditMoveToEnd = 16,
  kEditRetain = 17,
  kEditRemove = 18,
  kEditChop = 19,
  kEditAllPositive = 22,
  kEditAllNegative = 23,
  kEditAllIgnore = 24,
  kEditExpandSelectedNeighbours = 25,
  kEditExpandSelectedDupes = 26,
  kEditSend = 27,
};

void editResultList(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

// The marked items first (distance 0.0, mark order), then the list without
// any marked item (its order and distances), then the negative marks (1.0).
DistTable rerankByMarks(const DistTable& list, const IdTable& positive, const IdTable& negative);

// The items of the list spread to the neighbouring shots of the same video:
// a positively marked shot whose distance is not 1.0 gives it to itself and
// to the shots just before and after it from the same video; any other item
// keeps its own distance. The first item to reach a shot wins. Ids that are
// not shots (below 0 or not below shotCount) are dropped, marked or not.
// sameVideo(a, b) tells whether two shots come from one video. The result is
// sorted by ascending distance, ties in list order.
DistTable expandMarkedNeighbours(const DistTable& list, const IdTable& positive, int shotCount,
                                 const std::function<bool(int, int)>& sameVideo);

}  // namespace orlix
