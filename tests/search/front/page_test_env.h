// A request state for the page printers' tests: default request parameters
// and settings, the program name and the fixture URL paths, and no session
// (so self links carry an empty session query).
#pragma once

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "search/front/web_env.h"

namespace orlix::test {

inline WebEnv& freshPageState(WebEnv& env) {
  resetProgramGlobals();
  requestParams = RequestParams();
  displaySettings = DisplaySettings();
  programName = "Skelda06.exe";
  env.setPaths("/docs/", "/cgi/");
  return env;
}

}  // namespace orlix::test
