// How a label names its files. The per-label list of a label "facet@value"
// lies below the catalog's labels folder, and its overview picture below the
// overview folder, both as "<facet>/<initial>/<label>" (".bdb" and ".jpg"
// after it), the initial being the value's first whole character. Each part
// is escaped so that distinct labels give distinct names, every name stays
// inside its folder, and the label can be read back from its file's name.
// The collection writes, indexes and prunes these files by this rule and the
// search program finds them by it. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orlix {

// The most bytes a component made by labelFileComponent takes: a file name
// holds 255 bytes on the file systems a catalog lives on, and a label's
// files add at most 4 (".bdb", ".jpg"). Temporary files have names of
// their own.
constexpr size_t kLabelFileComponentLimit = 255 - 4;

// A text as one path component. ':' (the escape), '/', '\', the control
// characters, DEL and a leading '.' each become ':' and the two upper-case
// hex digits of the byte ("x\y" gives "x:5Cy", ".a" gives ":2Ea"); the
// empty text gives ":00". Every other byte stays, so the labels catalogs
// have always held keep the names they always had.
// A name that escaping makes longer than kLabelFileComponentLimit is
// bounded: the escaped form of its longest start (cut between characters)
// that leaves room, then ":~" and the rest of the text's bytes in lower-case
// base 32 ("abc...z234567"), which holds every text of up to 155 bytes (a
// table's labels hold 127). A longer text gets ":=" and the 32 hex digits
// of its MD5 digest after its start instead.
std::string labelFileComponent(std::string_view text);

// The text a component stands for: every ':' followed by two hex digits (of
// either case) becomes that byte, ":00" none; ":~" followed by base 32 to
// the end of the name (of either case) gives those bytes; anything else
// stays as it is. A name bounded with a digest gives "", as it cannot give
// its text back.
std::string labelFromFileComponent(std::string_view name);

// A value as the collection keeps it in a label, so that the label lists
// (text, one label a line) can hold it: blanks, tabs, line breaks, "&" and
// "#" become "_", "<" and ">" become "(" and ")", ":" and "/" become "-",
// and double quotes and apostrophes (the ASCII one and the typeset ones of
// apostropheLength) are dropped: the folder "o'neil" is labelled "oneil",
// "rock&roll" "rock_roll". A value typed in a query goes through it to
// meet the label kept.
std::string keptLabelValue(std::string_view text);

// The label the collection makes for a facet of an item from a name of its
// path (a folder's, a video file's): the name made valid UTF-8 and cut to a
// label's field between characters, its value as keptLabelValue keeps it,
// after facet and "@", the whole cut between grapheme clusters to a label's
// field (127 bytes). whole (may be null) tells whether the label holds the
// whole name with none of its characters dropped, and so the name's words:
// a cut one may end a cluster or more short of its field, so its length
// tells nothing, and one without a quote glues the words on either side of
// it ("say\"hello" gives "sayhello").
std::string labelOfName(std::string_view facet, std::string_view name, bool* whole = nullptr);

// "<facet>/<initial>/<label>" for a label holding "@" ("<facet>/<label>"
// when the value is empty), "<label>/<label>" for one without; each part
// made a component by labelFileComponent. "Folders@x\y" gives
// "Folders/x/Folders@x:5Cy".
std::string labelFileStem(std::string_view label);

// Where catalogs made before the escape keep the label's files: the parts
// made file-safe by safeFileComponent, the initial its first byte alone with
// firstByteInitial. Only a name that can be no other label's is given: ""
// when the label's own file name part differed under that rule (it may be
// another label's) or when the stem is the current one.
std::string legacyLabelFileStem(std::string_view label, bool firstByteInitial);

// The label's file as `find` finds it (given a name relative to the folder
// and ending in extension, it answers the file it found there, or ""): the
// name by labelFileStem first, then the names catalogs made before gave it
// (legacyLabelFileStem, whole character then first byte). "" for none.
std::string findLabelFile(std::string_view label, std::string_view extension,
                          const std::function<std::string(const std::string&)>& find);

}  // namespace orlix
