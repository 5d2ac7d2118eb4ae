/*
 * Builds an item's text snippet and the central column of its page. For a snippet, the item's text
 * file is read into one string and tokenized, each token found in the query gets a ready-made
 * highlight mark, and SnippetWriter copies stretches of the text with the marks put in place of
 * their tokens. Which of its three layouts is used depends on whether there are matches and how
 * far apart they lie. The central column uses the same snippet code for the full text and adds
 * links and forms according to the global request parameters and display settings.
 */
#include "search/engine/item_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/utf8_text.h"
#include "search/front/page_links.h"
#include "search/front/prefs_table.h"
#include "search/front/request_params.h"
#include "search/front/text_helpers.h"
#include "search/front/video_address.h"
#include "search/front/video_player.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

// Longest line of a text file that is read; a longer one ends the text.
constexpr size_t kMaxLineLength = 1023;
// Snippet windows when the matches lie far apart.
constexpr int kMaxWindows = 5;

bool isSet(int setting) { return setting != 0; }

// The file's lines, each followed by one blank; nullopt when it does not
// open.
std::optional<std::string> readItemText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so the carriage return of a CRLF line end is still there
    // and has to be dropped by hand.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineLength) {
      // The start of an overlong line is kept, cut between grapheme clusters so that no character
      // is split.
      text += std::string(cutToGraphemeBudget(line, kMaxLineLength)) + " ";
      break;
    }
    text += line + " ";
  }
  return text;
}

// Writes the snippet of a tokenized text whose tokens carry their marks.
class SnippetWriter {
 public:
  // Keeps references, so tokens, marks and stream must outlive the writer. marks needs one entry
  // for each token, with an empty string meaning no match.
  SnippetWriter(const TokenList& tokens, const std::vector<std::string>& marks, std::ostream& out)
      : tokens_(tokens), marks_(marks), out_(out), n_(tokens.size()),
        length_(static_cast<int64_t>(tokens.text.size())) {}

  // s and e are byte offsets into the text, not word numbers. e is one past the token's last byte:
  // start 4 and length 3 give 7.
  int64_t s(int i) const { return tokens_.token(i).start; }
  int64_t e(int i) const { return s(i) + tokens_.token(i).length; }
  // Escapes what it copies, and prints nothing for an empty or reversed range. Marks bypass it
  // because they are already markup.
  void sub(int64_t a, int64_t b) {
    if (b > a) out_ << htmlEscape(std::string_view(tokens_.text).substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
  }

  // Shows the first maxWords tokens, or the whole text when it has no more than that. A limit of 0
  // on a text with tokens leaves just the dots.
  void noMatch(int maxWords) {
    const int64_t end = maxWords < n_ ? (maxWords > 0 ? e(maxWords - 1) : 0) : length_;
    sub(0, end);
    if (end < length_) out_ << "...";
  }

  void oneWindow(int first, int last, int maxWords) {
    int ws = 0;
    if (n_ > maxWords) {
      // Half of the words not taken up by the matches go in front, but at least 3. With maxWords
      // 20, matches from 30 to 33 and 100 tokens, pad is 8 and the window runs from 22 to 41.
      const int pad = std::max(3, (maxWords - (last - first + 1)) / 2);
      ws = std::max(0, first - pad);
    }
    int we = ws + maxWords - 1;
    if (we < ws || we >= n_) we = n_ - 1;
    // A window touching either end of the text uses the text's own bounds, so characters outside
    // the first and last token are shown and no dots are printed there.
    const int64_t startOff = ws > 0 ? s(ws) : 0;
    const int64_t endOff = we < n_ - 1 ? e(we) : length_;
    if (startOff > 0) out_ << "...";
    int64_t pos = startOff;
    for (int i = ws; i <= we; ++i) {
      if (marks_[static_cast<size_t>(i)].empty()) continue;
      if (s(i) > pos) sub(pos, s(i));
      out_ << marks_[static_cast<size_t>(i)];
      // The mark replaces the token's own text, so pos must jump past the token or the word would
      // appear twice.
      pos = e(i);
    }
    if (endOff > pos) sub(pos, endOff);
    if (endOff < length_) out_ << "...";
  }

  // Spreads maxWords over up to kMaxWindows windows centred on matches. It needs at least one
  // match, as k is a divisor. With maxWords 30 and 8 matches, k is 5, per is 6 and half is 2: two
  // words on each side of a match.
  void severalWindows(int first, int last, int matches, int maxWords) {
    const int k = std::min(matches, kMaxWindows);
    const int per = maxWords / k;
    const int half = (per - 1) / 2;
    int shown = 0;
    int64_t pos = 0;
    int wEnd = 0;
    int64_t wEndOff = 0;
    int next = 0;
    for (int i = first; i <= last && shown < maxWords; ++i) {
      if (marks_[static_cast<size_t>(i)].empty()) continue;
      int ws = std::max(0, i - half);
      int64_t wsOff;
      // Windows that lie close together are joined. With half 2 and a window ending at token 14, a
      // match at 18 starts at 16 and joins it, while one at 19 starts at 17 and opens a new
      // window.
      if (ws - wEnd > half) {
        wsOff = s(ws);
        // A window's tail waits until the next match is known, since that match may join it.
        // Before the first window both offsets are 0 and nothing is printed.
        if (pos < wEndOff) {
          sub(pos, wEndOff);
          shown += wEnd - next + 1;
          out_ << "...<BR>";
          pos = wEndOff;
        }
      } else {
        // A joined match continues from the first token not yet printed, so no text is repeated
        // and shown counts the words between the two matches too.
        ws = next;
        wsOff = pos;
      }
      wEnd = std::min(i + half, n_ - 1);
      wEndOff = wEnd < n_ - 1 ? e(wEnd) : length_;
      if (wsOff > pos) out_ << "...";
      if (s(i) > wsOff) sub(wsOff, s(i));
      out_ << marks_[static_cast<size_t>(i)];
      pos = e(i);
      next = i + 1;
      shown += i + 1 - ws;
    }
    int t = next;
    // What is left of the word budget extends the text after the last mark printed. At the last
    // token t stops, endOff becomes the text's length and the closing dots are omitted.
    while (shown < maxWords) {
      ++shown;
      if (t >= n_ - 1) break;
      ++t;
    }
    const int64_t endOff = t < n_ - 1 ? e(t) : length_;
    if (endOff > pos) {
      sub(pos, endOff);
      pos = endOff;
    }
    if (pos < length_) out_ << "...";
  }

 private:
  const TokenList& tokens_;
  const std::vector<std::string>& marks_;
  std::ostream& out_;
  int n_;
  int64_t length_;
};

bool isMpegExtension(std::string extension) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "mpg" || extension == "mpeg";
}

void printVideoLinks(const SearchCatalog& schema, const WebEnv& env, const IconTuple& item, std::ostream& out) {
  const DisplaySettings& s = displaySettings;
  const RequestParams& p = requestParams;
  SegmentTuple shot;
  if (!readShotById(schema.shotTablePath(), item.id, shot)) return;
  const char* video = shot.path();
  if (!fileExists(video)) return;
  const int64_t sizeKB = fileSize(video) / 1024;
  // The division rounds down, so a file of up to 1023 bytes counts as 0 KB and gets no links at
  // all, like a missing file or shot record.
  if (sizeKB <= 0) return;
  const std::string path(video);
  const size_t dot = path.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  const bool small = sizeKB < s.VIDEO_MAX_SIZE_KB;

  out << "<br><div style=\"text-align: center; margin-right: 10px;\">";
  const std::string download = videoDownloadLink(env, item.id, extension, sizeKB);
  if (!download.empty()) out << download << " | ";
  if (isSet(s.PLAY_VIDEO_FILE) && small && isMpegExtension(extension)) {
    out << "<a href=\"" << selfLinkAttr(env) << "&LIST=" << p.LIST << "&HIS=" << p.HIS << "&OP=19&ID=" << item.id;
    if (p.R != 0 || p.T != 0) out << "&R=" << p.R << "&T=" << p.T;
    out << "\" title=\"Video\">Play mpeg Video</a> | ";
  }
  if (isSet(s.PLAY_VIDEO_PLAYLIST) && !s.WEBEV.empty()) {
    // When no address can be formed, just the stream link is left out.
    if (const auto address = formatVideoAddress(s.WEBEV, env.cgiPath, item.id, 2)) {
      out << "<a href=\"" << attr(*address) << "\">  Stream Video</a>";
    }
  }
  out << "</div><br>\n";
}

}  // namespace

std::string itemTextFile(int id) {
  // Integer division picks the folder: 1234 lies in "1200" and 57 in "0". Negative ids also go to
  // "0".
  const int hundreds = id >= 0 ? id / 100 * 100 : 0;
  return "db/text/" + std::to_string(hundreds) + "/" + std::to_string(id) + ".txt";
}

std::ostream& printTextSnippet(const TokenList& query, const IdTuple& item, std::ostream& out, int maxWords) {
  const std::optional<std::string> text = readItemText(itemTextFile(item.id));
  if (!text) return out;
  TokenList tokens;
  plainTokenizer().tokenize(*text, tokens);
  const int n = tokens.size();
  // With the limit equal to the token count, matches always fit one window, so the whole text is
  // shown.
  if (maxWords < 0) maxWords = n;
  // An empty file gives "" and a file of one empty line gives " "; neither has anything to show.
  if (text->size() < 2) return out;

  std::vector<std::string> marks(static_cast<size_t>(n));
  int first = -1;
  int last = -1;
  int matches = 0;
  if (query.size() > 0 && n > 0) {
    for (int i = 0; i < n; ++i) {
      const int k = query.wordIndex(tokens.token(i).word);
      if (k < 0) continue;
      // The token text is escaped here because SnippetWriter prints marks as they are. The number
      // passed follows the query word's position, so repeats of a word get the same one.
      marks[static_cast<size_t>(i)] = colorSpan(k + 1, htmlEscape(tokens.tokenText(i)).c_str(), 0);
      if (first < 0) first = i;
      last = i;
      ++matches;
    }
  }
  SnippetWriter writer(tokens, marks, out);
  if (matches == 0) {
    // The span from first to last match decides: matches at tokens 3 and 9 span 7 words, which fit
    // one window at maxWords 10 but need several at 5.
    writer.noMatch(maxWords);
  } else if (last - first + 1 <= maxWords) {
    writer.oneWindow(first, last, maxWords);
  } else {
    writer.severalWindows(first, last, matches, maxWords);
  }
  return out;
}

void printItemMainView(const SearchCatalog& schema, const WebEnv& env, const IconTuple& item, std::ostream& out) {
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  const std::string base = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);

  out << "<div class=\"nav\">";
  if (p.T == 0) {
    // Previous is left out at id 0 and Next from lastItemId on, so the links do not step outside
    // the collection.
    if (item.id > 0) out << "<a href=\"" << base << "&OP=50&ID=" << item.id - 1 << textParam() << "\">&lt;&lt;Previous</a>";
    if (item.id < lastItemId) {
      out << "&nbsp;|&nbsp;<a href=\"" << base << "&OP=50&ID=" << item.id + 1 << textParam() << "\">Next&gt;&gt;</a>";
    }
  }
  out << "</div>\n";

  out << "<div id=\"mainimg\"><img src=\"" << docsAttr(env) << attr(docsPrefixT) << "images/" << attr(item.imageFile)
      << "\" width=\"" << item.imageWidth << "\" height=\"" << item.imageHeight << "\" title=\"" << item.id
      << "\"></div>\n";

  if (p.T == 0 && isSet(s.SHOW_ASR)) {
    TokenList query;
    // TERMS takes precedence over TEXT as the source of the words to highlight.
    tokenizeQueryText(p.TERMS.empty() ? p.TEXT : p.TERMS, query);
    out << "<div class=\"box2\" id=\"td" << item.id << "t\">";
    printTextSnippet(query, item, out, -1);
    out << "</div>\n";
  }

  if (isSet(s.ALLOW_VIDEO) && (isSet(s.PLAY_VIDEO_FILE) || isSet(s.DOWNLOAD_VIDEO) || isSet(s.PLAY_VIDEO_PLAYLIST))) {
    printVideoLinks(schema, env, item, out);
  }

  // The hidden fields send the current OP, ID and TEXT along with the new tag, so the post carries
  // the request this page was made from.
  if (isSet(s.TAGGING) && p.T == 0) {
    out << "<div class=\"addTagBlock\"><form class=\"tagForm\" method=\"post\" name=\"addTagForm\" action=\"" << base
        << "&ID=" << p.ID << textParam() << "\" onsubmit=\"if (!checkTags(document.addTagForm.TAG)) return false;\">"
        << "<input class=\"smallTextbox\" type=\"text\" name=\"TAG\" size=\"20\" maxlength=\"1024\">"
        << "<input type=\"hidden\" name=\"TA\" value=\"1\">"
        << "<input type=\"hidden\" name=\"tagids\" value=\"" << p.ID << "\">"
        << "<input type=\"hidden\" name=\"OP\" value=\"" << p.OP << "\">"
        << "<input type=\"hidden\" name=\"TEXT\" value=\"" << attr(p.TEXT) << "\">"
        << "<input class=\"smallButton\" type=\"submit\" value=\"Add Tag\"></form></div>\n";
  }
}

}  // namespace orlix
