/*
 * Picks a clip's container from the ending of its file name and tests a picture size against that
 * container's fixed list, without keeping any state.
 */
#include "dshow/mux/clip_format.h"

namespace kelo::dshow {

namespace {
// Only text is folded to lower case, so suffix must already be lower case: "A.MP4" matches
// u".mp4", but nothing matches u".MP4".
bool endsWithIgnoreCase(std::u16string_view text, std::u16string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != suffix[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<Container> containerOfFileName(std::u16string_view name) {
  if (endsWithIgnoreCase(name, u".mp4")) return Container::Mp4;
  if (endsWithIgnoreCase(name, u".3gp")) return Container::ThreeGp;
  return std::nullopt;
}

// Orientation counts: 176x144 passes for 3gp, 144x176 for neither container.
bool isSupportedVideoSize(Container container, int width, int height) {
  struct Size {
    int width, height;
  };
  static constexpr Size kMp4[] = {{320, 240}, {160, 120}, {80, 60}};
  static constexpr Size k3gp[] = {{176, 144}, {128, 96}};
  auto matches = [&](const auto& sizes) {
    for (const Size& size : sizes) {
      if (size.width == width && size.height == height) return true;
    }
    return false;
  };
  return container == Container::Mp4 ? matches(kMp4) : matches(k3gp);
}

}  // namespace kelo::dshow
