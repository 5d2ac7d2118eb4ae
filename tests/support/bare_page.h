// The pages the programs print without the header template (errors,
// refusals, busy pages), as a visitor's browser gets them: with the
// template's viewport line, so that a phone lays them out at its own width.
#pragma once

#include <string>

namespace orlix::test {

// The whole page around the body's HTML, after its content-type line.
inline std::string bareHtmlPage(const std::string& body) {
  return "<!DOCTYPE html>\n<html>\n<head>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "</head>\n<body style=\"overflow-wrap:anywhere\">\n" +
         body + "\n</body></html>\n";
}

}  // namespace orlix::test
