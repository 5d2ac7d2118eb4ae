#include "search/front/console_box.h"

#include <ios>
#include <iostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

// A "</" inside a text area would let a message end it early: the slash
// becomes its character reference, which the area shows as a slash.
std::string textAreaSafe(std::string text) {
  size_t at = 0;
  while ((at = text.find("</", at)) != std::string::npos) {
    text.replace(at + 1, 1, "&#47;");
    at += 6;
  }
  return text;
}

}  // namespace

void printConsole(std::ostream& out) {
  // A failed stream ignores every later write: the log's text is fixed.
  ConsoleLog.setstate(std::ios::badbit);
  if (displaySettings.SHOW_CONSOLE == 0) return;
  out << "<div class=\"clearing\"></div><div class=\"console\"><textarea cols=\"72\" rows=\"5\" readonly>"
      << textAreaSafe(ConsoleLog.str()) << "</textarea></div>";
  out.flush();
}

void printConsole() { printConsole(std::cout); }

}  // namespace orlix
