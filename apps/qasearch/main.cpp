// qasearch: the catalog's question-rewriting command. The search program
// runs it in the catalog's CGI folder (the QASEARCH setting of vars.txt)
// with the question and the path of the text file to write:
//   qasearch QUESTION OUTPUT
// It writes the search words the catalog's labels and lexicon know.
#include <iostream>
#include <string>

#include "search/engine/question_rewriter.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0' || std::string(argv[2]) == "-") {
    std::cerr << "usage: qasearch QUESTION OUTPUT\n";
    return 2;
  }
  return orlix::runQuestionRewriter("./", argv[1], argv[2], std::cerr);
}
