#include "app/rescale.h"

ChildRect RescaleChild(ChildRect now, int32_t ow, int32_t oh, int32_t nw, int32_t nh) {
  float fx = static_cast<float>(nw) / static_cast<float>(ow);
  float fy = static_cast<float>(nh) / static_cast<float>(oh);
  // The child stayed at the top left while the client changed: its bottom
  // edge, counted from the client's bottom, moved by the height change.
  int32_t y = now.y + oh - nh;
  ChildRect r;
  r.x = static_cast<int32_t>(static_cast<float>(now.x) * fx);
  r.y = static_cast<int32_t>(static_cast<float>(y) * fy);
  r.cx = static_cast<int32_t>(static_cast<float>(now.cx) * fx);
  r.cy = static_cast<int32_t>(static_cast<float>(now.cy) * fy);
  if (nw - r.x - r.cx < 5) r.cx = nw - r.x;
  if (nh - r.y - r.cy < 5) r.cy = nh - r.y;
  return r;
}
