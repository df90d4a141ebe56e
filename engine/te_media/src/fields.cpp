/*
 * Decides from a run of sampled pictures whether video is progressive, interlaced or pulldown.
 * Field flags vote on the order first, and the container's stated order counts when no picture
 * carries a flag. The comb scores are then tested for a five-picture cycle, which wins over plain
 * interlacing. With neither a cycle nor evidence of fields the answer is progressive.
 */
#include "te_media/fields.hpp"

namespace te_media::fields {

Cadence Cadence::detect(std::span<const float> scores, std::span<const std::optional<FieldParity>> parities,
                        container::FieldOrder order) {
  std::size_t top = 0, bottom = 0;
  for (const auto& p : parities) {
    if (!p) continue;
    if (*p == FieldParity::TopFirst) ++top;
    else ++bottom;
  }
  std::optional<FieldParity> evidence;
  // A tied vote, such as 3 against 3, goes to top first.
  if (top + bottom > 0) {
    evidence = top < bottom ? FieldParity::BottomFirst : FieldParity::TopFirst;
  } else if (order == container::FieldOrder::TopFieldFirst) {
    evidence = FieldParity::TopFirst;
  } else if (order == container::FieldOrder::BottomFieldFirst) {
    evidence = FieldParity::BottomFirst;
  }
  if (scores.size() >= pulldown_minimum) {
    // Whole cycles only, so that each phase averages exactly 2q and 3q scores: 23 scores give q =
    // 4, and the last 3 are ignored.
    const std::size_t q = scores.size() / 5;
    int best = -1;
    double best_diff = 0, best_combed = 0, best_clean = 0;
    for (int p = 0; p < 5; ++p) {
      double combed = 0, clean = 0;
      for (std::size_t i = 0; i < 5 * q; ++i) {
        // Place in the cycle if it began at picture p. Adding 5 keeps the remainder from going
        // negative: i = 0 with p = 3 gives 2, a combed place.
        const auto r = (static_cast<long>(i) - p + 5) % 5;
        if (r == 2 || r == 3) combed += scores[i];
        else clean += scores[i];
      }
      const double cm = combed / static_cast<double>(2 * q), cl = clean / static_cast<double>(3 * q);
      const double d = cm - cl;
      if (best < 0 || d > best_diff) {
        best = p;
        best_diff = d;
        best_combed = cm;
        best_clean = cl;
      }
    }
    // The ratio is needed beside the threshold because interlaced motion can comb all five places
    // alike.
    if (best_combed > static_cast<double>(combed_threshold) && best_combed > combed_ratio * best_clean) {
      // Pictures that carry their own field order (H.264) flip it with the pulldown: the two
      // whole film frames that open each cycle show the order the pattern starts with.
      std::size_t opening_top = 0, opening_bottom = 0;
      for (std::size_t i = 0; i < parities.size() && i < scores.size(); ++i) {
        const auto r = (static_cast<long>(i) - best + 5) % 5;
        if ((r != 0 && r != 1) || !parities[i]) continue;
        if (*parities[i] == FieldParity::TopFirst) ++opening_top;
        else ++opening_bottom;
      }
      if (opening_top + opening_bottom > 0)
        evidence = opening_top < opening_bottom ? FieldParity::BottomFirst : FieldParity::TopFirst;
      return pulldown(evidence.value_or(FieldParity::TopFirst), static_cast<std::uint8_t>(best));
    }
  }
  if (evidence) return interlaced(*evidence);
  return progressive();
}

}  // namespace te_media::fields
