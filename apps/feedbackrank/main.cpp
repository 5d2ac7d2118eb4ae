// feedbackrank: the catalog's relevance-feedback ranker. The search program
// runs it in the catalog's CGI folder (the RFSEARCHI setting of vars.txt)
// with the visitor's marks as one argument and reads the ranking it writes
// to standard output:
//   feedbackrank "session_id <n> color <w> edge <w> motion <w> pos-<id> ... neg-<id> ... **"
#include <iostream>
#include <string>

#include "search/engine/feedback_ranker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: feedbackrank MARKS\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  return orlix::runFeedbackRanker("./", argv[1], std::cout, std::cerr);
}
