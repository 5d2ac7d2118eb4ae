// ShotServe: the catalog's video CGI program. The HTTP server runs it in the
// catalog's CGI folder; it answers with a shot's video file or a playlist.
#include <cstdio>

#include "search/front/cgi_request.h"
#include "shotserve/shot_serve.h"

int main(int argc, char** argv) {
  return orlix::runShotServe(argc, argv, orlix::CgiEnvironment::fromProcess(), stdin, stdout);
}
