// Rescaling an inner window when the main client changes size.  Qt-free.
#pragma once

#include <cstdint>

struct ChildRect {
  int32_t x, y, cx, cy;  // in the client, origin bottom left
  bool operator==(const ChildRect&) const = default;
};

// `now` is the child's rectangle after the client went from (ow, oh) to
// (nw, nh), with the child still fixed to the client's top-left corner.
// Scales it by nw/ow and nh/oh (single precision, truncated) from where it
// was before the resize; an edge that ends within 5 pixels of the client's
// right or top edge is moved onto it.  None of the sizes may be 0.
ChildRect RescaleChild(ChildRect now, int32_t ow, int32_t oh, int32_t nw, int32_t nh);
