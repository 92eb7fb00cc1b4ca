/*
 * Turns debug text into lines and sends them to the log file, stderr and a bounded ring in memory.
 * Both write overloads end in append, which updates all three under mutex_ so that lines of
 * different threads do not mix within one call. written_ counts on when the ring drops lines or is
 * cleared, which is what lets mark and linesSince work together.
 */
#include "debug/debug_log.h"

#include <algorithm>

#include "strings/unicode.h"

namespace kelo {

namespace {

// "a\r\n\nb" gives "a", "" and "b": an empty line in the middle is kept, while a final "\n" adds
// none.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

DebugLog::DebugLog(std::filesystem::path logFile, bool toStderr)
    : logFile_(std::move(logFile)), toStderr_(toStderr) {}

DebugLog::~DebugLog() {
  if (file_) std::fclose(file_);
}

void DebugLog::write(std::u16string_view text) { write(std::string_view(toUtf8(text))); }

void DebugLog::write(std::string_view utf8) {
  auto lines = splitLines(utf8);
  if (!lines.empty()) append(std::move(lines));
}

void DebugLog::append(std::vector<std::string> lines) {
  const std::string text = joined(lines);
  std::lock_guard lock(mutex_);
  // A failed open leaves file_ null, so the next append tries again.
  if (!file_ && !logFile_.empty()) file_ = std::fopen(logFile_.c_str(), "ab");
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    // Flushed at once, so that a crash of the host process keeps every line.
    std::fflush(file_);
  }
  if (toStderr_) std::fwrite(text.data(), 1, text.size(), stderr);
  written_ += lines.size();
  for (auto& line : lines) ring_.push_back(std::move(line));
  while (ring_.size() > kCapacity) ring_.pop_front();
}

std::vector<std::string> DebugLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return {ring_.begin(), ring_.end()};
}

// Each line is searched by itself, so text that spans a line break is not found.
bool DebugLog::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(ring_.begin(), ring_.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

bool DebugLog::contains(std::u16string_view text) const { return contains(std::string_view(toUtf8(text))); }

// written_ is left alone, so marks taken earlier stay valid.
void DebugLog::clear() {
  std::lock_guard lock(mutex_);
  ring_.clear();
}

uint64_t DebugLog::mark() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::vector<std::string> DebugLog::linesSince(uint64_t mark) const {
  std::lock_guard lock(mutex_);
  // With mark 10 and written_ 15, five lines are wanted; if the ring holds only three, those three
  // are returned. A mark at or past the count gives none.
  const uint64_t wanted = mark < written_ ? written_ - mark : 0;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(wanted, ring_.size()));
  return {ring_.end() - static_cast<std::ptrdiff_t>(available), ring_.end()};
}

void DebugLog::setStderr(bool toStderr) {
  std::lock_guard lock(mutex_);
  toStderr_ = toStderr;
}

void DebugLog::writeToStderr(std::u16string_view text) {
  const std::string lines = joined(splitLines(toUtf8(text)));
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

}  // namespace kelo
