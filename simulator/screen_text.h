// The phone's screen read as its user reads it: the texts the composed panel
// shows (Panel::shownTexts), each line and each paragraph a drawing call wrapped
// into lines, and the script's text queries (TextQuery) matched against them.
#pragma once

#include <string>
#include <vector>

#include "display/panel.h"
#include "script.h"

namespace kelo::sim {

struct ScreenText {
  std::string text;  // UTF-8
  RECT box{};        // panel coordinates
  int turn = 0;      // counter-clockwise on the panel: 0, 90, 180 or 270
  uint32_t colour = 0;      // 0xRRGGBB
  uint32_t background = 0;  // 0xRRGGBB
  bool paragraph = false;   // the lines of one drawing call joined with blanks
  RECT firstLine{};         // a paragraph's first line (its own box for a line)
};

// Lines first, then the paragraphs of more than one line.
std::vector<ScreenText> readScreen(const Panel& panel);

// The texts that match the query; for each, its row as the query counts rows.
struct FoundText {
  ScreenText text;
  int row = 0;
};
std::vector<FoundText> findTexts(const std::vector<ScreenText>& screen, const TextQuery& query);

// The row of every line of the screen, counted over the whole panel.
std::vector<FoundText> rowsOf(const std::vector<ScreenText>& screen);

// One text for messages and the "texts" command:
//   "Open in Pictures" box 40 12 14 120 turn 270 colour FFFFFF background 000000 row 1
std::string describeText(const FoundText& found);
std::string describeQuery(const TextQuery& query);

// Why a query found nothing: the texts with its characters elsewhere, or what the
// screen shows.
std::string explainMissing(const std::vector<ScreenText>& screen, const TextQuery& query);

}  // namespace kelo::sim
