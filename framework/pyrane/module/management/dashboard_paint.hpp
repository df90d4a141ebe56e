#pragma once
// The dashboard's pie chart drawn on a cairo context.
#include <cairomm/context.h>

#include "pyrane/module/management/management_model.hpp"

namespace pyrane::module::management {

// Rings around (cx, cy): each section from the hole out by its thickness, its label bold in white
// with a soft black shadow at the ring's middle; `t` of the way from when `previous` was touched.
void paintPieChart(const Cairo::RefPtr<Cairo::Context>& cr, const PieChartModel& chart, double cx, double cy,
                   int previous = -1, double t = 1);

}  // namespace pyrane::module::management
