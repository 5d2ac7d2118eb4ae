/*
 * Writes a trained model as text and builds one back from such text. Saving puts the header keys
 * first, then an "SV" line, then one line per support vector. Loading runs in a fixed order: a
 * scanner hands out words and lines, the reader collects the header, cross-checks its counts, and
 * then parses the support-vector lines whose shape those counts decide. Every failure on loading
 * writes a message to std::cerr and yields a null model, so a caller does not see a half-read one.
 * The stream stays the caller's: neither direction closes it.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "analysis/svm/svm.h"

namespace orlix {
namespace {

// ---- Writer ---------------------------------------------------------------------

// Doubles keep all their digits, so a saved and reloaded model predicts
// exactly as the one that was saved.
void putReal(std::FILE* f, const char* lead, double v) { std::fprintf(f, "%s%.17g", lead, v); }

// An empty list still writes the key alone. That is what a model of one class needs for rho: it
// has no pairs, and the reader then takes zero values after the key.
void putRealLine(std::FILE* f, const char* key, const std::vector<double>& values) {
  std::fputs(key, f);
  for (double v : values) putReal(f, " ", v);
  std::fputc('\n', f);
}

void putIntLine(std::FILE* f, const char* key, const std::vector<int32_t>& values) {
  std::fputs(key, f);
  for (int32_t v : values) std::fprintf(f, " %d", v);
  std::fputc('\n', f);
}

// ---- Reader ---------------------------------------------------------------------

// Words of the header, numbers and support-vector lines from an open stream,
// keeping the line number for the messages.
class ModelTextScanner {
 public:
  explicit ModelTextScanner(std::FILE* in) : in_(in) {}

  int line() const { return line_; }
  int64_t bytes() const { return bytes_; }

  // The next blank-separated word (its first 80 characters kept); false at
  // the end of the stream.
  bool word(std::string& out) {
    out.clear();
    int c = skipBlanks();
    if (c == EOF) return false;
    while (c != EOF && !isBlank(c)) {
      if (out.size() < 80) out.push_back(static_cast<char>(c));
      c = get();
    }
    // The blank that ended the word goes back, so a line feed there is not yet counted and a
    // message about this word names its own line. It also lets skipLine() after "SV" stop at the
    // end of that same line instead of swallowing the first support vector.
    if (c != EOF) unget(c);
    return true;
  }

  // Drops the rest of the current line, its line feed included.
  void skipLine() {
    int c;
    while ((c = get()) != EOF && c != '\n') {
    }
  }

  // The rest of the current line without its line feed; false when the
  // stream ended before a line feed (a line cut short).
  bool restOfLine(std::string& out) {
    out.clear();
    int c;
    while ((c = get()) != EOF && c != '\n') out.push_back(static_cast<char>(c));
    return c == '\n';
  }

 private:
  static bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  int get() {
    const int c = std::getc(in_);
    if (c != EOF) ++bytes_;
    if (c == '\n') ++line_;
    return c;
  }
  void unget(int c) {
    // Undoes what get() counted, so reading the character again does not count it twice.
    if (c == '\n') --line_;
    --bytes_;
    std::ungetc(c, in_);
  }
  int skipBlanks() {
    int c = get();
    while (c != EOF && isBlank(c)) c = get();
    return c;
  }

  std::FILE* in_;
  int line_ = 1;
  int64_t bytes_ = 0;
};

// The whole word must be a number: "1.5x" stops strtod early and is refused. Overflow comes back
// as infinity and fails the finite test, as do "inf" and "nan" spelled out; a value too small for
// a normal double is accepted as strtod rounds it. On failure out keeps its old value.
bool parseReal(const std::string& word, double& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The text need not end at end: strtoll stops by itself at the first character that is no digit,
// and comparing stop with end then shows whether the whole range was used. For "12:0.5" with end
// at the colon, stop lands on the colon and 12 is accepted. An empty range is refused first, as
// strtoll would report 0 for it.
bool parseInt(const char* begin, const char* end, long long low, long long high, long long& out) {
  if (begin == end) return false;
  char* stop = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &stop, 10);
  if (stop != end || errno == ERANGE || v < low || v > high) return false;
  out = v;
  return true;
}

bool parseInt(const std::string& word, long long low, long long high, long long& out) {
  return parseInt(word.c_str(), word.c_str() + word.size(), low, high, out);
}

// The largest feature index a model text may use, and the number of dense
// values its support vectors may take beyond what their text could spell:
// a line such as "9999999:1" is a few bytes of text but a large dense row.
constexpr long long kMaxFeatureIndex = (1 << 20) - 1;
// The budget is 4194304 values plus 64 for each byte of support-vector text read so far. With
// lines of 12 bytes such as "1 1048575:1", each taking 1048576 values, four fit; the fifth would
// need 5242880 against 4194304 + 64 * 60 = 4198144 and is refused.
constexpr int64_t kFreeValues = int64_t{1} << 22;
constexpr int64_t kValuesPerTextByte = 64;
// So that nr_class * (nr_class - 1) / 2 pairwise values stay an int.
constexpr long long kMaxClasses = 65536;

class ModelTextReader {
 public:
  explicit ModelTextReader(std::FILE* in) : scan_(in) {}

  std::unique_ptr<svm_model> read() {
    auto model = std::make_unique<svm_model>();
    if (!readHeader(*model) || !checkHeader(*model) || !readSupportVectors(*model)) return nullptr;
    model->free_sv = 1;
    return model;
  }

 private:
  bool fail(const char* what) {
    std::cerr << "svm model line " << scan_.line() << ": " << what << "\n";
    return false;
  }

  // Line feeds count as blanks, so a list may run over several lines. The lower limit is the
  // caller's: nr_sv passes 0, because a negative count would upset the class offsets that
  // prediction adds up.
  bool readInts(std::vector<int32_t>& out, long long count, long long low, const char* what) {
    out.clear();
    std::string word;
    long long v = 0;
    for (long long i = 0; i < count; ++i) {
      if (!scan_.word(word) || !parseInt(word, low, INT32_MAX, v)) return fail(what);
      out.push_back(static_cast<int32_t>(v));
    }
    return true;
  }

  // Values arrive one by one, so the memory follows the text that is there,
  // never a count alone.
  bool readReals(std::vector<double>& out, long long count, const char* what) {
    out.clear();
    std::string word;
    double v = 0;
    for (long long i = 0; i < count; ++i) {
      if (!scan_.word(word) || !parseReal(word, v)) return fail(what);
      out.push_back(v);
    }
    return true;
  }

  bool needClasses(const char* key) {
    if (classes_ > 0) return true;
    std::string message = std::string(key) + " comes before nr_class";
    return fail(message.c_str());
  }

  // Three classes give 3 pairs, two give 1 and one gives 0. The product is taken in long long,
  // since 65536 * 65535 does not fit an int before it is halved.
  long long pairs() const { return classes_ * (classes_ - 1) / 2; }

  bool readHeader(svm_model& model) {
    std::string word, value;
    long long v = 0;
    double real = 0;
    while (true) {
      if (!scan_.word(word)) return fail("the model text ends before \"SV\"");
      if (word == "svm_type" || word == "kernel_type") {
        const bool isType = word == "svm_type";
        if (!scan_.word(value)) value.clear();
        int found = -1;
        for (int i = 0; i < 5; ++i) {
          // The loop stays within 0 to 4, where both name functions return a string; past that
          // they return null, which must not be compared with a std::string.
          if (value == (isType ? svmTypeName(i) : svmKernelName(i))) found = i;
        }
        if (found < 0) {
          std::cerr << (isType ? "unknown svm type.\n" : "unknown kernel function.\n");
          return false;
        }
        (isType ? model.param.svm_type : model.param.kernel_type) = found;
      } else if (word == "degree") {
        if (!scan_.word(value) || !parseInt(value, INT32_MIN, INT32_MAX, v)) return fail("degree is not an integer");
        model.param.degree = static_cast<int32_t>(v);
      } else if (word == "gamma" || word == "coef0") {
        if (!scan_.word(value) || !parseReal(value, real)) return fail("gamma or coef0 is not a finite number");
        (word == "gamma" ? model.param.gamma : model.param.coef0) = real;
      } else if (word == "nr_class") {
        if (!scan_.word(value) || !parseInt(value, 1, kMaxClasses, v)) return fail("nr_class is not between 1 and 65536");
        // The same number again is harmless, but another one would leave lists already read with
        // the wrong length, since rho, label, nr_sv, probA and probB are sized from classes_ when
        // they are met.
        if (classes_ > 0 && v != classes_) return fail("nr_class given twice");
        classes_ = v;
        model.nr_class = static_cast<int32_t>(v);
      } else if (word == "total_sv") {
        if (!scan_.word(value) || !parseInt(value, 0, INT32_MAX, v)) return fail("total_sv is not a count");
        model.total_sv = static_cast<int32_t>(v);
      } else if (word == "rho") {
        if (!needClasses("rho") || !readReals(model.rho, pairs(), "rho: too few finite values")) return false;
      } else if (word == "label") {
        if (!needClasses("label") || !readInts(model.label, classes_, INT32_MIN, "label: too few integers")) return false;
      } else if (word == "nr_sv") {
        if (!needClasses("nr_sv") || !readInts(model.nr_sv, classes_, 0, "nr_sv: too few counts")) return false;
      } else if (word == "probA" || word == "probB") {
        std::vector<double>& into = word == "probA" ? model.probA : model.probB;
        if (!needClasses(word.c_str()) || !readReals(into, pairs(), "probA or probB: too few finite values")) return false;
      } else if (word == "SV") {
        // From here on reading goes line by line, so the rest of the "SV" line must be gone first.
        scan_.skipLine();
        return true;
      } else {
        std::cerr << "unknown text in model file: [" << word << "]\n";
        return false;
      }
    }
  }

  bool checkHeader(const svm_model& model) {
    const int type = model.param.svm_type;
    if (classes_ < 1) return fail("the model has no nr_class");
    if (type == C_SVC || type == NU_SVC) {
      if (model.label.empty() || model.nr_sv.empty()) return fail("a classification model needs label and nr_sv");
      int64_t sum = 0;
      // Prediction finds the first support vector of a class by adding up the counts before it.
      // Only when the sum equals total_sv do these ranges cover the support vectors exactly. The
      // sum is 64-bit because 65536 counts of up to INT32_MAX overflow an int.
      for (int32_t n : model.nr_sv) sum += n;
      if (sum != model.total_sv) return fail("total_sv differs from the sum of nr_sv");
    } else if (classes_ != 2) {
      return fail("a one-class or regression model has nr_class 2");
    }
    // One value per pair of classes: none for a model of one class, which
    // predicts its one label without a decision.
    if (static_cast<long long>(model.rho.size()) != pairs()) return fail("the model has no rho");
    return true;
  }

  bool readSupportVectors(svm_model& model) {
    const int coefs = static_cast<int>(classes_ - 1);
    model.sv_coef.assign(static_cast<size_t>(coefs), {});
    // Offsets, not pointers, are kept while reading: sv_values grows with each row and may move
    // its storage.
    std::vector<size_t> offsets;
    std::string text;
    const int64_t start = scan_.bytes();
    for (int32_t k = 0; k < model.total_sv; ++k) {
      if (!scan_.restOfLine(text)) {
        return fail("fewer complete support-vector lines than total_sv");
      }
      const size_t row = model.sv_values.size();
      if (!parseSupportVector(model, text, coefs, start)) return false;
      offsets.push_back(row);
    }
    // No row is added after this point, so pointers into sv_values now stay good. Anything that
    // later resizes that vector must set them again. A row ends where the next begins: offsets 0,
    // 4, 4 with 6 values in all give lengths 4, 0 and 2.
    model.SV.resize(static_cast<size_t>(model.total_sv));
    for (size_t k = 0; k < offsets.size(); ++k) {
      const size_t end = k + 1 < offsets.size() ? offsets[k + 1] : model.sv_values.size();
      model.SV[k].length = static_cast<int32_t>(end - offsets[k]);
      model.SV[k].values = model.sv_values.data() + offsets[k];
    }
    return true;
  }

  // One line: the coefficients, then "index:value" pairs with ascending
  // indices; skipped indices hold 0, and the row ends at its last index.
  bool parseSupportVector(svm_model& model, const std::string& text, int coefs, int64_t start) {
    // scan_ is already past the line: name it in the messages.
    const int lineNumber = scan_.line() - 1;
    auto lineFail = [lineNumber](const char* what) {
      std::cerr << "svm model line " << lineNumber << ": " << what << "\n";
      return false;
    };
    const char* p = text.c_str();
    const char* const end = p + text.size();
    auto nextWord = [&](const char*& b, const char*& e) {
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
      b = p;
      while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
      e = p;
      return b < e;
    };
    const char *b = nullptr, *e = nullptr;
    // With one coefficient, "0.5 1:2 3:4" puts 0.5 in sv_coef[0]; index 1 then grows the row to 0,
    // 2 and index 3 grows it to 0, 2, 0, 4. A model of one class has no coefficients, and its line
    // starts with the pairs.
    for (int c = 0; c < coefs; ++c) {
      double v = 0;
      if (!nextWord(b, e) || !parseReal(std::string(b, e), v)) return lineFail("too few finite coefficients");
      model.sv_coef[static_cast<size_t>(c)].push_back(v);
    }
    const size_t row = model.sv_values.size();
    long long last = -1;
    while (nextWord(b, e)) {
      const char* colon = static_cast<const char*>(std::memchr(b, ':', static_cast<size_t>(e - b)));
      long long index = 0;
      double value = 0;
      if (!colon || !parseReal(std::string(colon + 1, e), value)) return lineFail("a value is not index:number");
      // Needed besides the range check: "-0" parses as 0 and would pass it.
      if (colon > b && *b == '-') return lineFail("negative feature index");
      if (!parseInt(b, colon, 0, kMaxFeatureIndex, index)) return lineFail("feature index out of range");
      // A repeated or smaller index would make the resize below shrink the row and lose values
      // already stored.
      if (index <= last) return lineFail("feature indices not ascending");
      const int64_t wanted = static_cast<int64_t>(row) + index + 1;
      if (wanted > kFreeValues + kValuesPerTextByte * (scan_.bytes() - start)) {
        return lineFail("support vectors too sparse for their dense rows");
      }
      model.sv_values.resize(static_cast<size_t>(wanted), 0.0);
      model.sv_values[static_cast<size_t>(wanted - 1)] = value;
      last = index;
    }
    return true;
  }

  ModelTextScanner scan_;
  long long classes_ = 0;
};

}  // namespace

int svm_save_model(std::FILE* f, const svm_model* model) {
  if (!f || !model) return -1;
  const svm_parameter& param = model->param;
  const char* type = svmTypeName(param.svm_type);
  const char* kernel = svmKernelName(param.kernel_type);
  if (!type || !kernel) return -1;
  std::fprintf(f, "svm_type %s\n", type);
  std::fprintf(f, "kernel_type %s\n", kernel);
  if (param.kernel_type == POLY) std::fprintf(f, "degree %d\n", param.degree);
  if (param.kernel_type == POLY || param.kernel_type == RBF || param.kernel_type == CHI2) {
    putReal(f, "gamma ", param.gamma);
    std::fputc('\n', f);
  }
  if (param.kernel_type == POLY || param.kernel_type == CHI2) {
    putReal(f, "coef0 ", param.coef0);
    std::fputc('\n', f);
  }
  // nr_class must come before rho, label, probA, probB and nr_sv, because the reader refuses these
  // keys until it knows how many values to expect.
  std::fprintf(f, "nr_class %d\n", model->nr_class);
  std::fprintf(f, "total_sv %d\n", model->total_sv);
  putRealLine(f, "rho", model->rho);
  if (!model->label.empty()) putIntLine(f, "label", model->label);
  if (!model->probA.empty()) putRealLine(f, "probA", model->probA);
  if (!model->probB.empty()) putRealLine(f, "probB", model->probB);
  if (!model->nr_sv.empty()) putIntLine(f, "nr_sv", model->nr_sv);
  std::fputs("SV\n", f);
  const size_t rows = model->sv_coef.size();
  const int l = std::min<int>(model->total_sv, static_cast<int>(model->SV.size()));
  for (int k = 0; k < l; ++k) {
    for (size_t j = 0; j < rows; ++j) {
      const std::vector<double>& coef = model->sv_coef[j];
      // A missing coefficient is written as 0, since the reader takes the first nr_class - 1 words
      // of a line as coefficients and would otherwise read a pair in that place.
      std::fprintf(f, "%.17g ", static_cast<size_t>(k) < coef.size() ? coef[static_cast<size_t>(k)] : 0.0);
    }
    const svm_node& sv = model->SV[static_cast<size_t>(k)];
    // The one value that matters here is the column number. It is written even when it is 0:
    // dropped like other zeros, it would leave an empty row on loading, and k_function returns 0
    // for an empty row.
    if (param.kernel_type == PRECOMPUTED) {
      const double column = sv.length > 0 && sv.values ? sv.values[0] : 0.0;
      // Converting a double outside the int range, or a NaN, is undefined, so such a column is
      // written as 0.
      const bool fits = std::isfinite(column) && column > INT32_MIN && column < INT32_MAX;
      std::fprintf(f, "0:%d ", fits ? static_cast<int>(column) : 0);
    } else {
      for (int i = 0; i < sv.length && sv.values; ++i) {
        if (sv.values[i] != 0) std::fprintf(f, "%d:%.17g ", i, sv.values[i]);
      }
    }
    std::fputc('\n', f);
  }
  // Reports errors the stream has noted so far. Nothing is flushed here, so text still in the
  // buffer can fail later, when the caller flushes or closes.
  return std::ferror(f) ? -1 : 0;
}

// Reading starts at the stream's current position and ends after the last support-vector line;
// whatever follows is left unread.
std::unique_ptr<svm_model> svm_load_model(std::FILE* stream) {
  if (!stream) return nullptr;
  return ModelTextReader(stream).read();
}

void svm_destroy_model(std::unique_ptr<svm_model>& model) { model.reset(); }

}  // namespace orlix
