#include "modules/module_path.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "strings/unicode.h"

namespace kelo {

namespace fs = std::filesystem;

namespace {

std::optional<std::vector<std::u16string_view>> splitPhonePath(std::u16string_view phone) {
  if (phone.empty() || phone.front() != u'\\') return std::nullopt;
  if (phone.find_first_of(std::u16string_view(u"/:\0", 3)) != std::u16string_view::npos) return std::nullopt;
  std::vector<std::u16string_view> names;
  size_t start = 1;
  while (start <= phone.size()) {
    size_t end = phone.find(u'\\', start);
    if (end == std::u16string_view::npos) end = phone.size();
    const auto name = phone.substr(start, end - start);
    if (name == u"..") return std::nullopt;
    if (!name.empty() && name != u".") names.push_back(name);
    start = end + 1;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// The entry of `folder` whose name matches without regard to case; the exact
// spelling first, then the first match in name order so that the choice does
// not depend on the order the host lists entries in.
std::optional<fs::path> findEntry(const fs::path& folder, std::u16string_view name) {
  std::error_code ec;
  const fs::path exact = folder / toUtf8(name);
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u16string entry = toUtf16(it->path().filename().string());
    if (equalsIgnoreCase(entry, name)) matches.push_back(it->path());
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

bool isInside(const fs::path& root, const fs::path& path) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

}  // namespace

std::optional<ResolvedModulePath> resolveModulePath(const fs::path& root, std::u16string_view phone) {
  const auto names = splitPhonePath(phone);
  if (!names) return std::nullopt;
  ResolvedModulePath resolved;
  fs::path host = root;
  for (const auto name : *names) {
    const auto entry = findEntry(host, name);
    if (!entry) return std::nullopt;
    host = *entry;
    resolved.phone += u'\\';
    resolved.phone += toUtf16(entry->filename().string());
  }
  std::error_code ec;
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  resolved.host = fs::canonical(host, ec);
  if (ec || !isInside(canonicalRoot, resolved.host) || !fs::is_regular_file(resolved.host, ec)) return std::nullopt;
  return resolved;
}

}  // namespace kelo
