// textsearch: the catalog's full-text search command. The search program
// runs it in the catalog's CGI folder (the ZEVOVODOVI setting of vars.txt)
// with the query text and the path of the result list to write:
//   textsearch QUERY OUTPUT
// It searches the item file names, labels and texts of the catalog there.
#include <iostream>
#include <string>

#include "search/engine/full_text_search.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0' || std::string(argv[2]) == "-") {
    std::cerr << "usage: textsearch QUERY OUTPUT\n";
    return 2;
  }
  return orlix::runFullTextSearch("./", argv[1], argv[2], std::cerr);
}
