#include "tables/porter_stemmer.h"

#include <cstring>

namespace orlix {
namespace {

// True when b[i] is a consonant: not a, e, i, o, u, and 'y' only at the start
// or after a vowel.
bool cons(const PorterStemmer& z, int i) {
  switch (z.b[i]) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
      return false;
    case 'y':
      return i == 0 ? true : !cons(z, i - 1);
    default:
      return true;
  }
}

// The measure m of b[0..j]: the number of vowel-consonant sequences in
// [C](VC)^m[V].
int measure(const PorterStemmer& z) {
  int n = 0;
  int i = 0;
  while (true) {
    if (i > z.j) return n;
    if (!cons(z, i)) break;
    ++i;
  }
  ++i;
  while (true) {
    while (true) {
      if (i > z.j) return n;
      if (cons(z, i)) break;
      ++i;
    }
    ++i;
    ++n;
    while (true) {
      if (i > z.j) return n;
      if (!cons(z, i)) break;
      ++i;
    }
    ++i;
  }
}

bool vowelInStem(const PorterStemmer& z) {
  for (int i = 0; i <= z.j; ++i) {
    if (!cons(z, i)) return true;
  }
  return false;
}

bool doubleConsonant(const PorterStemmer& z, int j) {
  if (j < 1) return false;
  if (z.b[j] != z.b[j - 1]) return false;
  return cons(z, j);
}

// consonant-vowel-consonant ending at i, the last consonant not w, x or y
// (so that hop -> hope but snow, box and tray stay).
bool cvc(const PorterStemmer& z, int i) {
  if (i < 2 || !cons(z, i) || cons(z, i - 1) || !cons(z, i - 2)) return false;
  char ch = z.b[i];
  return ch != 'w' && ch != 'x' && ch != 'y';
}

// True when b[0..k] ends with s; then j marks the end of the stem before it.
bool ends(PorterStemmer& z, const char* s) {
  int length = static_cast<int>(std::strlen(s));
  if (s[length - 1] != z.b[z.k]) return false;
  if (length > z.k + 1) return false;
  if (std::memcmp(z.b + z.k - length + 1, s, static_cast<size_t>(length)) != 0) return false;
  z.j = z.k - length;
  return true;
}

// Puts s after b[0..j]; replacements are never longer than what they replace.
void setTo(PorterStemmer& z, const char* s) {
  int length = static_cast<int>(std::strlen(s));
  std::memmove(z.b + z.j + 1, s, static_cast<size_t>(length));
  z.k = z.j + length;
}

void replaceIfMeasured(PorterStemmer& z, const char* s) {
  if (measure(z) > 0) setTo(z, s);
}

// Plurals and -ed / -ing.
void step1ab(PorterStemmer& z) {
  char* b = z.b;
  if (b[z.k] == 's') {
    if (ends(z, "sses")) {
      z.k -= 2;
    } else if (ends(z, "ies")) {
      setTo(z, "i");
    } else if (b[z.k - 1] != 's') {
      z.k--;
    }
  }
  if (ends(z, "eed")) {
    if (measure(z) > 0) z.k--;
  } else if ((ends(z, "ed") || ends(z, "ing")) && vowelInStem(z)) {
    z.k = z.j;
    if (ends(z, "at")) {
      setTo(z, "ate");
    } else if (ends(z, "bl")) {
      setTo(z, "ble");
    } else if (ends(z, "iz")) {
      setTo(z, "ize");
    } else if (doubleConsonant(z, z.k)) {
      z.k--;
      char ch = b[z.k];
      if (ch == 'l' || ch == 's' || ch == 'z') z.k++;
    } else if (measure(z) == 1 && cvc(z, z.k)) {
      setTo(z, "e");
    }
  }
}

// Terminal y becomes i when there is another vowel in the stem.
void step1c(PorterStemmer& z) {
  if (ends(z, "y") && vowelInStem(z)) z.b[z.k] = 'i';
}

// Double suffixes map to single ones when the stem's measure is positive.
void step2(PorterStemmer& z) {
  switch (z.b[z.k - 1]) {
    case 'a':
      if (ends(z, "ational")) { replaceIfMeasured(z, "ate"); break; }
      if (ends(z, "tional")) { replaceIfMeasured(z, "tion"); break; }
      break;
    case 'c':
      if (ends(z, "enci")) { replaceIfMeasured(z, "ence"); break; }
      if (ends(z, "anci")) { replaceIfMeasured(z, "ance"); break; }
      break;
    case 'e':
      if (ends(z, "izer")) { replaceIfMeasured(z, "ize"); break; }
      break;
    case 'l':
      if (ends(z, "bli")) { replaceIfMeasured(z, "ble"); break; }
      if (ends(z, "alli")) { replaceIfMeasured(z, "al"); break; }
      if (ends(z, "entli")) { replaceIfMeasured(z, "ent"); break; }
      if (ends(z, "eli")) { replaceIfMeasured(z, "e"); break; }
      if (ends(z, "ousli")) { replaceIfMeasured(z, "ous"); break; }
      break;
    case 'o':
      if (ends(z, "ization")) { replaceIfMeasured(z, "ize"); break; }
      if (ends(z, "ation")) { replaceIfMeasured(z, "ate"); break; }
      if (ends(z, "ator")) { replaceIfMeasured(z, "ate"); break; }
      break;
    case 's':
      if (ends(z, "alism")) { replaceIfMeasured(z, "al"); break; }
      if (ends(z, "iveness")) { replaceIfMeasured(z, "ive"); break; }
      if (ends(z, "fulness")) { replaceIfMeasured(z, "ful"); break; }
      if (ends(z, "ousness")) { replaceIfMeasured(z, "ous"); break; }
      break;
    case 't':
      if (ends(z, "aliti")) { replaceIfMeasured(z, "al"); break; }
      if (ends(z, "iviti")) { replaceIfMeasured(z, "ive"); break; }
      if (ends(z, "biliti")) { replaceIfMeasured(z, "ble"); break; }
      break;
    case 'g':
      if (ends(z, "logi")) { replaceIfMeasured(z, "log"); break; }
      break;
    default:
      break;
  }
}

// -ic-, -full, -ness and the like.
void step3(PorterStemmer& z) {
  switch (z.b[z.k]) {
    case 'e':
      if (ends(z, "icate")) { replaceIfMeasured(z, "ic"); break; }
      if (ends(z, "ative")) { replaceIfMeasured(z, ""); break; }
      if (ends(z, "alize")) { replaceIfMeasured(z, "al"); break; }
      break;
    case 'i':
      if (ends(z, "iciti")) { replaceIfMeasured(z, "ic"); break; }
      break;
    case 'l':
      if (ends(z, "ical")) { replaceIfMeasured(z, "ic"); break; }
      if (ends(z, "ful")) { replaceIfMeasured(z, ""); break; }
      break;
    case 's':
      if (ends(z, "ness")) { replaceIfMeasured(z, ""); break; }
      break;
    default:
      break;
  }
}

// Takes off -ant, -ence and the like when the stem's measure is above 1.
void step4(PorterStemmer& z) {
  const char* b = z.b;
  switch (b[z.k - 1]) {
    case 'a':
      if (ends(z, "al")) break;
      return;
    case 'c':
      if (ends(z, "ance")) break;
      if (ends(z, "ence")) break;
      return;
    case 'e':
      if (ends(z, "er")) break;
      return;
    case 'i':
      if (ends(z, "ic")) break;
      return;
    case 'l':
      if (ends(z, "able")) break;
      if (ends(z, "ible")) break;
      return;
    case 'n':
      if (ends(z, "ant")) break;
      if (ends(z, "ement")) break;
      if (ends(z, "ment")) break;
      if (ends(z, "ent")) break;
      return;
    case 'o':
      if (ends(z, "ion") && z.j >= 0 && (b[z.j] == 's' || b[z.j] == 't')) break;
      if (ends(z, "ou")) break;
      return;
    case 's':
      if (ends(z, "ism")) break;
      return;
    case 't':
      if (ends(z, "ate")) break;
      if (ends(z, "iti")) break;
      return;
    case 'u':
      if (ends(z, "ous")) break;
      return;
    case 'v':
      if (ends(z, "ive")) break;
      return;
    case 'z':
      if (ends(z, "ize")) break;
      return;
    default:
      return;
  }
  if (measure(z) > 1) z.k = z.j;
}

// Drops a final -e when the measure is above 1 (or 1 without a cvc ending),
// and -ll becomes -l when the measure is above 1.
void step5(PorterStemmer& z) {
  z.j = z.k;
  if (z.b[z.k] == 'e') {
    int a = measure(z);
    if (a > 1 || (a == 1 && !cvc(z, z.k - 1))) z.k--;
  }
  if (z.b[z.k] == 'l' && doubleConsonant(z, z.k) && measure(z) > 1) z.k--;
}

}  // namespace

std::unique_ptr<PorterStemmer> createPorterStemmer() { return std::make_unique<PorterStemmer>(); }

void freePorterStemmer(std::unique_ptr<PorterStemmer>& stemmer) { stemmer.reset(); }

int porterStem(PorterStemmer& stemmer, char* word, int k) {
  if (!word || k <= 1) return k;
  stemmer.b = word;
  stemmer.k = k;
  stemmer.j = 0;
  step1ab(stemmer);
  // Steps 2 and 4 look at the character before the last one.
  if (stemmer.k > 0) {
    step1c(stemmer);
    step2(stemmer);
    step3(stemmer);
    step4(stemmer);
    step5(stemmer);
  }
  int last = stemmer.k;
  stemmer.b = nullptr;
  return last;
}

int porterStem(char* word, int k) {
  PorterStemmer stemmer;
  return porterStem(stemmer, word, k);
}

}  // namespace orlix
