// The cart: the items a visitor marked while browsing (0.0 positive, 0.5
// neutral, 1.0 negative), kept in the session. Marking records the request's
// relevance marks in it; manageCart (OP 51) shows it as a result list, saves
// it through the save form, aggregates it with the current list, or clears
// it. Every change is saved with the session, whose file lock makes the
// requests of one session take turns, so parallel marks are all kept.
// Single-threaded; once per request.
#pragma once

#include <ostream>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/id_table.h"

namespace orlix {

// Scores given to marked items.
constexpr float kCartPositive = 0.0f;
constexpr float kCartNeutral = 0.5f;
constexpr float kCartNegative = 1.0f;

// Each id of the table gets the score in the cart (not saved).
void setCartScores(const IdTable& ids, float score);

// The request's marks into the cart (positive, then negative, then neutral:
// an id in two tables keeps the later score), then the cart into the session.
void markCart();

// Saves the cart into the session (the "CART" variables).
void saveCart();

// OP 51 by LM: 1 view with the save form, 2 view, 3 aggregate with the
// current list, 4 clear. Items the catalog does not hold leave the cart,
// named on the page, and are never listed. An empty cart makes no list: the
// current list stays and the page says the cart is empty. A view that the
// current list holds already (the same view asked again) is shown from it,
// with no copy under a new number.
void manageCart(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out);

}  // namespace orlix
