#pragma once
// A picture surface held outside process memory. Frames only keep shared handles to one.

namespace te_types::surface {

class SurfaceBacking {
 public:
  virtual ~SurfaceBacking() = default;
};

}  // namespace te_types::surface
