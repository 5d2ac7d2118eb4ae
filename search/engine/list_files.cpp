/*
 * Checks the names given to stored lists, writes list tables to disk and manages the numbers that
 * result lists are kept under. A new list starts in claimNewList, which records its owner and
 * makes it the current list of the request and session; writeResultList then fills its file. When
 * the write fails or the list is not wanted, dropClaimedList removes it and goes back to the list
 * noted at the claim. That note holds one number, so a second claim overwrites the first. Files
 * are written under a temporary name and renamed at the end.
 */
#include "search/engine/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/engine/result_aggregation.h"
#include "search/front/folder_budget.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"

namespace orlix {
namespace {

// Plain ASCII ranges keep the answer independent of the locale and refuse every byte of an
// accented UTF-8 letter.
bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A new file beside the target `name` in the folder, made exclusively (0666
// less the umask, like the file it replaces); its name never ends in ".bdb"
// or ".tdb", so the tables of stored lists do not show it. -1 when none can
// be made.
int openTemporaryBeside(int folder, const std::string& target, std::string& name) {
  static unsigned serial = 0;
  // Only a name already in use leads to another try, with the next serial number; any other error
  // would most likely repeat, so it ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

bool writeTable(const IdTable& table, std::FILE* file, TableForm form) {
  if (form == TableForm::kBinary) return table.writeBinary(file, 1, 0) > 0;
  std::ostringstream text;
  table.writeText(text);
  if (!text) return false;
  const std::string bytes = text.str();
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

bool isListName(std::string_view name, ListNameForm form) {
  if (name.empty() || name.size() > kMaxListNameLength) return false;
  // Each pass checks one component and cuts it off with its slash: "a/b" passes as "a", then "b".
  // "/a", "a//b" and "a/" each yield an empty component and are refused.
  for (int parts = 1;; ++parts) {
    if (parts > kMaxListNameParts) return false;
    const size_t slash = name.find('/');
    if (slash != std::string_view::npos && form == ListNameForm::kPlain) return false;
    const std::string_view component = name.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    for (char c : component) {
      if (!isNameCharacter(c)) return false;
    }
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

std::string refusedListNameMessage(ListNameForm form) {
  if (form == ListNameForm::kPlain) {
    return "<p class=\"fontNOK\">A list name may hold only the letters A to Z and a to z, the digits 0 to 9, "
           "\".\", \"_\" and \"-\" (no blanks, no \"/\", and not \".\" or \"..\" alone), at most " +
           std::to_string(kMaxListNameLength) + " characters: please type another name.</p>\n";
  }
  // "five" is written out here, so it has to change together with kMaxListNameParts.
  return "<p class=\"fontNOK\">A list name may hold only the letters A to Z and a to z, the digits 0 to 9, "
         "\".\", \"_\" and \"-\", with single \"/\" between folder names, at most five names and " +
         std::to_string(kMaxListNameLength) +
         " characters in all (no blanks, and no folder named \".\" or \"..\"): please type another name.</p>\n";
}

bool writeTableReplacing(const IdTable& table, const std::string& path, TableForm form,
                         const std::function<bool(int64_t)>& admit) {
  // The folder is reached without following a link, and the file is made
  // and renamed in the folder so reached: a folder replaced by a link to
  // elsewhere is refused, not written through.
  std::string target;
  const int folder = openParentNoFollow(path, &target);
  if (folder < 0) return false;
  std::string temporary;
  // A path without a last name gives an empty target, which takes the same failure exit as a file
  // that cannot be made.
  const int fd = target.empty() ? -1 : openTemporaryBeside(folder, target, temporary);
  if (fd < 0) {
    ::close(folder);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only on failure is
  // it still ours to close.
  if (file == nullptr) ::close(fd);
  bool ok = file != nullptr && writeTable(table, file, form);
  if (file != nullptr) {
    // The call stands before "&& ok" so that it runs even after a failure, while an earlier
    // failure still counts.
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    struct stat written;
    // Measured after the flush, so buffered bytes are counted, and before the rename, so a refusal
    // leaves the old file in place.
    if (ok && admit && (::fstat(::fileno(file), &written) != 0 || !admit(diskBytesOf(written)))) ok = false;
    ok = std::fclose(file) == 0 && ok;
  }
  // The rename swaps the whole file in one step: a reader finds the old table or the new one,
  // never half of one.
  if (ok) ok = ::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0;
  if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
  ::close(folder);
  return ok;
}

bool writeResultList(const IdTable& table, const std::string& listsDir, int number) {
  const std::string path = listFilePath(listsDir, number);
  bool roomless = false;
  // The flag separates a lack of room, which the visitor is told about, from other failures, which
  // only the return value reports.
  const bool written = writeTableReplacing(table, path, TableForm::kBinary, [&](int64_t diskBytes) {
    roomless = !takeFolderRoom(listsDir, diskBytes);
    return !roomless;
  });
  if (roomless) holdUnstoredListMessage();
  if (!written) dropClaimedList(listsDir, number);
  return written;
}

namespace {

// The request's list before its last claim: what a claim not kept gives back.
int listBeforeClaim = 0;

}  // namespace

void dropClaimedList(const std::string& listsDir, int number) {
  removeListOwner(listsDir, number);
  removeNoFollow(listFilePath(listsDir, number));
  // If the request has moved on to another list, its number stays as it is.
  if (requestParams.LIST != number) return;
  const int before = listBeforeClaim;
  FileStatus status;
  const bool kept = before > 0 && before != number && statPath(listFilePath(listsDir, before).c_str(), &status,
                                                               LinkMode::kNoFollow) &&
                    status.kind == FileKind::kRegular && status.size > 0;
  // With list 7 current and 12 claimed, dropping 12 brings back 7 if its file is still a regular,
  // non-empty one, else 0.
  setRememberedInt("LIST", requestParams.LIST, kept ? before : 0);
}

int claimNewList(const SearchCatalog& catalog, WebEnv& env) {
  int number = requestParams.LIST;
  if (newListNumber(number, catalog.listsDir) < 0) return -1;
  // The list is this session's from its claim on: only it is shown the list.
  if (!markListOwner(catalog.listsDir, number)) {
    removeNoFollow(listFilePath(catalog.listsDir, number));
    holdUnstoredListMessage();
    return -1;
  }
  // Must be noted before LIST is overwritten just below, or the earlier number is lost.
  listBeforeClaim = requestParams.LIST;
  env.listNumber = number;
  requestParams.LIST = number;
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "LIST", number, true);
  return number;
}

// The name and the field must belong to the same parameter; without a session the value lasts for
// this request only.
void setRememberedInt(const std::string& name, int& field, int value) {
  field = value;
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, name, value, true);
}

}  // namespace orlix
