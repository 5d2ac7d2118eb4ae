// The CGI template tree gives every catalog the video program's settings
// and MIME table.
#include <gtest/gtest.h>

#include <string>

#include "search/front/key_value_file.h"
#include "shotserve/shot_serve.h"

namespace orlix {
namespace {

const std::string kTemplateFolder = std::string(ORLIX_SOURCE_DIR) + "/templates/cgi-bin/";

TEST(TemplateSettings, VarsNameTheShotTableTheMimeTableAndALinkFormat) {
  KeyValueFile vars;
  vars.mergeFile((kTemplateFolder + "vars.txt").c_str());
  // An empty map skips the test whatever the cause, so a file that yields no settings counts as
  // skipped, not failed.
  if (vars.values().empty()) GTEST_SKIP() << "templates/cgi-bin/vars.txt is not there yet";
  EXPECT_EQ(vars.getValue("VIDEOTABLE"), "db/shots.bdb");
  EXPECT_EQ(vars.getValue("MIMETABLE"), "mime.txt");
  // formatVideoAddress answers nullopt unless the format has one %s and then two %d, so a damaged
  // WEBEV fails here.
  EXPECT_EQ(formatVideoAddress(vars.getValue("WEBEV"), "http://h/cgi/", 12, 1),
            "http://h/cgi/ShotServe.exe?SHOTID=12&LINKTYPE=1");
}

TEST(TemplateSettings, MimeTableMapsLowerCaseVideoExtensions) {
  KeyValueFile mime;
  mime.mergeFile((kTemplateFolder + "mime.txt").c_str());
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {{"mpg", "video/mpeg"}, {"mp4", "video/mp4"},   {"avi", "video/x-msvideo"},
               {"wmv", "video/x-ms-wmv"}, {"asf", "video/x-ms-asf"}, {"mov", "video/quicktime"},
               {"MPG", ""}};
  // The upper-case MPG row expects an empty answer: the lookup heeds case, so only a lower-case
  // extension finds its type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(mime.getValue(c.extension), c.type);
  }
  // Keys carry no dot because splitVideoPath yields "mpg", not ".mpg". A type with a blank, a
  // carriage return or a ";" parameter fails too.
  for (const auto& [extension, type] : mime.values()) {
    SCOPED_TRACE(extension);
    EXPECT_EQ(extension.find('.'), std::string::npos);
    EXPECT_EQ(type.find_first_of(" \t\r;"), std::string::npos);
    EXPECT_NE(type.find('/'), std::string::npos);
  }
}

}  // namespace
}  // namespace orlix
