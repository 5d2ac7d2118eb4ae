// UTF-8 text: where a character ends, the one routine that cuts a text to a
// byte budget without splitting a character, and the reading that turns bytes
// of another encoding (a file name from an old disk) into valid UTF-8. Every
// fixed-size copy of a label, name, tag, query or value cuts through here.
// The text of every script as a reader sees it is utf8proc's, wrapped here
// once: the form in which words and labels are compared (case folding and
// composition), upper case for captions, the word characters, and the cuts
// on a page between grapheme clusters. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlix {

// The length of the well-formed UTF-8 character at the start of text (1 for
// ASCII, 2-4 above), or 0 when the text is empty or does not start with one:
// a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF or a sequence cut short.
size_t utf8CharacterLength(std::string_view text);

// True when the whole text is well-formed UTF-8 (the empty text is).
bool isValidUtf8(std::string_view text);

// The longest start of text of at most budget bytes that does not end inside
// a character: "é" cut to 1 byte is "". A byte that starts no character
// counts as a character of its own, so texts in other encodings are cut at
// the budget as before. The cut of a valid text is valid.
std::string_view cutToByteBudget(std::string_view text, size_t budget);
// The same for a zero-terminated text (null gives ""), read no further than
// the character that straddles the budget: for fixed-size fields.
std::string_view cutToByteBudget(const char* text, size_t budget);

// The text as valid UTF-8: well-formed characters are kept and every other
// byte is read as the Latin-1 character of its value ("caf\xE9" gives
// "caf\xC3\xA9"). A valid text comes back unchanged.
std::string validUtf8(std::string_view text);

// The text as a message shows a value someone wrote: well-formed characters
// are kept, and every byte that starts none, and every control character,
// is written as a backslash, "x" and two hex digits (the Latin-1 "caf" and
// byte E9 gives the eight characters `caf\xE9`), so the message is valid
// UTF-8 and still shows which byte it was.
std::string shownText(std::string_view text);

// The longest start of text of at most budget bytes that ends between two
// grapheme clusters, the characters a reader sees (a family emoji joined by
// zero-width joiners, a letter with its accents, a consonant with its vowel
// sign or virama): for every cut shown on a page. A byte that starts no
// character is a cluster of its own.
std::string_view cutToGraphemeBudget(std::string_view text, size_t budget);

// The form in which words, labels and tags are compared, and the one fold
// every comparison of them goes through: NFKC with case folding and default
// ignorables dropped (Unicode's NFKC_Casefold), so that "КОШКА" meets
// "кошка", "Café" typed composed meets the decomposed name of a folder, and
// "D" with "Ž" meets the digraph "Ǆ" as "ﬁ" meets "fi". The Turkish "İ"
// and "ı" fold to the plain "i" (a catalog has no language: "İZMİR",
// "İzmir", "IZMIR" and "ızmır" all meet), and so does an "i" with a
// combining dot above. ASCII is lower-cased; a text that is not valid
// UTF-8 has only its ASCII letters lower-cased.
std::string foldedText(std::string_view text);

// The text in one normalisation form, composed (NFC) or decomposed (NFD),
// its case as it was: the spellings a file system may keep a name in. A
// text that is ASCII or not valid UTF-8 is given back as it is.
std::string normalizedText(std::string_view text, bool decomposed);

// The text upper-cased in every script and composed, for captions, by the
// full mapping: a ligature or "ß" becomes the capitals it stands for ("ﬂ"
// is "FL", "ß" is "SS"), so the text may grow. A text that is not valid
// UTF-8 has only its ASCII letters upper-cased.
std::string upperCasedText(std::string_view text);

// The text lower-cased in every script and composed, for names kept as typed
// in lower case (a visitor's tag: "ÜBERALL" is kept "überall"); a text that
// is not valid UTF-8 has only its ASCII letters lower-cased. It folds as the
// text did (foldedText is the same), so a name kept lower-cased is found as
// it was typed: "İ" becomes "i", as folding has it. A capital sigma that
// ends a word becomes the final sigma ("ΟΔΌΣ" is "οδός").
std::string lowerCasedText(std::string_view text);

// The first invisible format character (Unicode category Cf: a left-to-right
// mark, a byte order mark, a zero-width space, a soft hyphen) of a text, -1
// when it holds none. A zero-width joiner or non-joiner counts only where it
// shows nothing: it is kept after a letter of a script without case (the
// Persian non-joiner, an Indic conjunct's joiner) or after a symbol (an
// emoji sequence) when something follows to join, and is invisible after a
// Latin, Greek or Cyrillic letter, a digit, punctuation or at either end.
int32_t invisibleFormatCharacterIn(std::string_view text);

// The text without the blanks at its ends: the ASCII blank (not tabs or
// line breaks, which are control characters), the space separators of every
// script (U+00A0, U+3000), the line and paragraph separators and the Hangul
// fillers. A text that is not valid UTF-8 loses only the whole blanks at
// its ends.
std::string_view withoutEdgeBlanks(std::string_view text);

// The text with every blank of another script (the space separators such
// as U+00A0 and U+3000, the line and paragraph separators) made the ASCII
// blank, so that a text split at blanks is split where a reader sees one.
// The Hangul fillers, letters that show as blanks, stay. A text that is not
// valid UTF-8 comes back as it is.
std::string withAsciiBlanks(std::string_view text);

// True when a reader sees nothing of the text: every character is such a
// blank or a default ignorable one (a joiner, a variation selector); the
// empty text is. False for a text that is not valid UTF-8.
bool showsNothing(std::string_view text);

// The bytes of the apostrophe at the start of text, 0 for none: the ASCII
// one, and the characters typeset text and keyboards write for it: U+2019,
// U+2018 and the modifier letter apostrophe U+02BC.
size_t apostropheLength(std::string_view text);

// The bytes of a character at the start of text that stands inside a word
// without ending it, 0 for none: an apostrophe (apostropheLength), the
// fullwidth apostrophe of CJK keyboards, or an invisible format character
// that folding drops (a soft hyphen, a zero-width space or non-joiner, a
// word joiner, a left-to-right mark). Between word characters the search
// reads the word without it: "co\u00ADoperate" is cooperate, the Persian
// "می\u200Cروم" one word, "rock＇n＇roll" rocknroll, as a label folds them.
size_t inWordMarkLength(std::string_view text);

// The bytes of the word character at the start of text, 0 when it starts
// with none: letters, marks, digits and numbers, and symbols such as emoji
// with their joiners and skin tones, of any script, are word characters; blanks,
// punctuation ("-", "_", "«", "—"), controls and apostrophes (U+02BC too,
// a letter to Unicode) are not. A byte that starts no character (an old
// disk's Latin-1 name) is a word character of its own.
size_t wordCharacterLength(std::string_view text);

// The bytes of the character at the start of text when it never starts a
// grapheme cluster of its own but extends the one before it (an accent, a
// vowel sign, a variation selector, a joiner, a skin tone, the tags of a
// regional flag), 0 for any other: a word holds whole clusters, so such a
// character belongs to whatever its cluster begins with.
size_t clusterExtenderLength(std::string_view text);

// What the character at the start of text does to a bracketed or quoted
// part: kOpens ("(", "[", "{", "<" and every opening bracket of another
// script, "「", "《"), kCloses (their closing ones), kQuotes (a mark that
// opens or closes by where it stands: '"', '\'', "«", "»", "“", "”", and
// the low quotes "„" and "‚" that open a German quotation, the fullwidth
// "＂"), or
// kNeither (any other character: "、", "…", "!", letters).
enum class BracketKind { kNeither, kOpens, kCloses, kQuotes };
BracketKind bracketKindOf(std::string_view text);

}  // namespace orlix
