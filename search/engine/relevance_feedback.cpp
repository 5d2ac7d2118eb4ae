/*
 * Sends the visitor's marked items to an external ranking command and turns the text it writes
 * into a stored result list. runRelevanceFeedback claims a list number first, because the
 * session_id in the argument and the name of the output file both come from it. The command then
 * runs under a time limit, and its output is parsed, deleted and sorted. An empty ranking gives
 * the number back; any other is merged with the visitor's earlier list, written under the new
 * number and shown. The request, the display settings and the two mark tables are shared globals,
 * so the steps must run in this order on one thread.
 */
#include "search/engine/relevance_feedback.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

#include "platform/no_follow_path.h"
#include "platform/process.h"
#include "search/engine/cart.h"
#include "search/engine/external_commands.h"
#include "search/engine/finish_search.h"
#include "search/engine/list_files.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"

namespace orlix {

namespace {

// An infinite weight would make the sum infinite and its own quotient NaN, and a NaN would fail
// the sum test and leave the weights undivided, so both become 0 first.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

std::string fixedSix(float value) {
  char text[64];
  // The largest float needs 39 digits before the point, so with sign, point, six decimals and the
  // closing NUL it still fits in 64 bytes.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// A whole token as a decimal int, or nullopt.
std::optional<int> wholeInt(const std::string& token) {
  int value = 0;
  const char* end = token.data() + token.size();
  const auto [at, error] = std::from_chars(token.data(), end, value);
  // Both tests are needed: "12x" converts to 12 but stops before the end, while a number too large
  // for int reaches the end with an error.
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// A whole token as a decimal real, or nullopt.
std::optional<double> wholeReal(const std::string& token) {
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  // strtod stops at the first character it cannot use, so "0.5abc" leaves end short of the token
  // and is refused.
  if (end != token.c_str() + token.size()) return std::nullopt;
  return value;
}

}  // namespace

FeedbackWeights normalizeFeedbackWeights(float color, float edge, float motion) {
  FeedbackWeights w{finiteOrZero(color), finiteOrZero(edge), finiteOrZero(motion)};
  const float sum = w.color + w.edge + w.motion;
  // Weights 2, 1, 1 become 0.5, 0.25, 0.25. The test also keeps three zero weights from being
  // divided by zero.
  if (sum > 0.0f) {
    w.color /= sum;
    w.edge /= sum;
    w.motion /= sum;
  }
  return w;
}

std::string feedbackArgument(int listNumber, const FeedbackWeights& weights, const IdTable& positives,
                             const IdTable& negatives) {
  char head[32];
  std::snprintf(head, sizeof head, "session_id %5d", listNumber);
  std::string text = head;
  text += " color " + fixedSix(weights.color) + " edge " + fixedSix(weights.edge) + " motion " +
          fixedSix(weights.motion);
  for (int i = 0; i < positives.length(); ++i) text += " pos-" + std::to_string(positives.idAt(i));
  for (int i = 0; i < negatives.length(); ++i) text += " neg-" + std::to_string(negatives.idAt(i));
  text += " **";
  return text;
}

DistTable readFeedbackRanking(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::pair<int, float>> pairs;
  std::string idText, scoreText;
  // An id without a score at the end of the file fails the extraction and is dropped; pairs read
  // before a bad one are kept.
  while (in >> idText >> scoreText) {
    const std::optional<int> id = wholeInt(idText);
    const std::optional<double> score = wholeReal(scoreText);
    if (!id || !score) break;
    const float s = static_cast<float>(*score);
    // Turns "higher is better" into a distance: 0.8 is stored as 0.2. A NaN score fails the
    // comparison and is left out.
    if (s > 0.0f) pairs.emplace_back(*id, 1.0f - s);
  }
  const int n = static_cast<int>(pairs.size());
  DistTable result(n, 0);
  // If the table did not get its full length, an empty list is returned rather than one with
  // entries cut off.
  if (result.length() != n) return DistTable();
  for (int i = 0; i < n; ++i) result.setEntry(i, pairs[static_cast<size_t>(i)].first, pairs[static_cast<size_t>(i)].second);
  return result;
}

void runRelevanceFeedback(WebEnv& env, const SearchCatalog& catalogT, int timeoutMs) {
  RequestParams& p = requestParams;
  if (p.T != 0) {
    storeAndShowResults(env, std::cout);
    return;
  }
  const std::string& setting = displaySettings.RFSEARCHI;
  if (setting.empty()) return;
  // Read before a number is claimed, so that the merge at the end still names the list the visitor
  // came with, even if claiming changes LIST.
  const int previousList = p.LIST;

  // The list number whose files receive the command's answer and the list.
  const int number = claimNewList(catalogT, env);
  if (number < 0) {
    ConsoleLog << "WARNING: could not claim a result list for the ranking" << std::endl;
    storeAndShowResults(env, std::cout);
    return;
  }
  const std::string listPath = catalogT.listsDir + std::to_string(number) + ".bdb";
  const std::string outputPath = catalogT.listsDir + std::to_string(number) + ".txt";

  const FeedbackWeights weights = normalizeFeedbackWeights(
      getRequestFloat("RFCOLOR", -1.0f), getRequestFloat("RFEDGE", -1.0f), getRequestFloat("RFMOTION", -1.0f));
  if (p.R == 0) markCart();
  const std::string argument = feedbackArgument(number, weights, positiveExamples, negativeExamples);
  ConsoleLog << htmlEscape(setting + " \"" + argument + "\" > " + outputPath) << std::endl;

  DistTable result;
  const std::optional<std::vector<std::string>> words = splitCommandWords(setting);
  // With unusable words result stays empty and control falls through to the common empty case
  // below, which also gives back the claimed number.
  if (!words || words->empty() || (*words)[0].empty()) {
    ConsoleLog << "The ranking command setting is not usable." << std::endl;
  } else {
    std::vector<std::string> args = *words;
    args.push_back(argument);
    ProcessOptions options;
    // A limit of zero or less becomes one millisecond, so the process is never started with such a
    // value.
    options.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
    options.outputPath = outputPath;
    std::fflush(nullptr);
    std::cout.flush();
    const int status = runProcess(args, options);
    if (status == kProcessTimedOut) {
      ConsoleLog << "The ranking command took too long and was stopped." << std::endl;
    } else if (status != kProcessNotStarted) {
      result = readFeedbackRanking(outputPath);
    }
  }
  removeNoFollow(outputPath);
  // The command may write its pairs in any order; ascending distance puts the best score first.
  result.sortByDistance(false);
  if (result.length() == 0) {
    // Nothing ranked: the claimed number is given back, and the page shows
    // the list the visitor had.
    dropClaimedList(catalogT.listsDir, number);
    storeAndShowResults(env, std::cout);
    return;
  }

  // The ranking joins the list the visitor had before this request.
  AggregationRequest request = aggregationRequestFor(catalogT);
  request.listNumber = previousList;
  aggregateResults(result, request, ConsoleLog);
  // A failed write is only reported; the ranking in memory is still passed on for display.
  if (!writeResultList(result, catalogT.listsDir, number)) std::cerr << "Cannot open " << listPath << std::endl;
  readResultIcons(catalogT, env, result, 0, -1);
}

}  // namespace orlix
