// The camera's sensor frames (RGB24, bytes R, G, B) in the sample formats of
// its pins:
//   - I420 for the capture pin: BT.601 studio range (Y 16..235, U and V
//     16..240), each chroma sample the mean of a 2 x 2 block;
//   - RGB24 for the still pin: bytes B, G, R, rows top-down.
#pragma once

#include <cstdint>
#include <vector>

#include "hardware/camera/frame.h"

namespace kelo::dshow {

// out is resized to w*h*3/2 bytes (every size the capture pin offers is even;
// an odd size gets (w+1)/2 x (h+1)/2 chroma samples).
void toI420(const hw::Frame& frame, std::vector<uint8_t>& out);
// out is resized to w*h*3 bytes.
void toBgr24(const hw::Frame& frame, std::vector<uint8_t>& out);

}  // namespace kelo::dshow
