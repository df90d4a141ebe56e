// The effect and generator catalogue: constant rows in the order the application shows them.
// Label keys are spelled out in full so that every published text can be read here.
#include "te_fx/schema.hpp"

namespace te_fx::schema {
namespace {

using P = std::pair<double, double>;
// Two points on the straight line where output equals input. The four curve parameters share it as
// their default, so editing it changes them together. Like the word lists below, it has static
// storage, so views into it stay valid for the whole run.
constexpr P identity_points[] = {{0.0, 0.0}, {1.0, 1.0}};
// Accepted kinds for the lut asset; asset_accepts hands this list to callers as a span, so a
// one-entry list still needs to be an array.
constexpr std::string_view words_0[] = {"cube"};
// Nine keys in the same order as the nine pairs in lut::space. Both the lut3d and ocio parameters
// offer them, and a key listed here that lut::space cannot find would be refused by Lut::make and
// Ocio::make.
constexpr std::string_view words_1[] = {"rec709", "srgb", "linear-rec709", "p3-d65", "dci-p3", "rec2020-pq", "rec2020-hlg", "acescct", "aces2065-1"};
constexpr std::string_view words_2[] = {"ocio"};
// Shared by the font.style parameter of the three generators, whose default "normal" has to remain
// in the list.
constexpr std::string_view words_3[] = {"normal", "italic"};
// Shared by the align parameter of the three generators; their default is "centre", in that
// spelling.
constexpr std::string_view words_4[] = {"left", "centre", "right", "start", "end", "justify"};
constexpr std::string_view words_5[] = {"auto", "ltr", "rtl"};
constexpr std::string_view words_6[] = {"hh:mm:ss:ff", "hh:mm:ss.mmm", "frames", "seconds"};
// Accepted kinds for the subtitles asset. "vtt" and "webvtt" are separate entries, as are "ass"
// and "ssa", so a caller comparing text needs no alias table.
constexpr std::string_view words_7[] = {"srt", "vtt", "webvtt", "ass", "ssa"};
// A row holds the payload, the id that find compares, a group, a label key and a flag. In a Scalar
// the numbers after the unit read as lowest, highest, step and default: threshold runs from -60 to
// 0 dB in steps of 0.1 and starts at -20. The flag goes with values that may change over time, as
// the lut3d rows show when set beside the arguments of Lut::make.
constexpr Param p_audio_compressor[] = {
    {Scalar{Unit::DB, -60.0, 0.0, 0.1, -20.0}, "threshold", "basic", "fx.audio.compressor.threshold", true},
    {Scalar{Unit::None, 1.0, 20.0, 0.1, 4.0}, "ratio", "basic", "fx.audio.compressor.ratio", true},
    {Scalar{Unit::Ms, 0.0, 200.0, 0.5, 10.0}, "attack", "timing", "fx.audio.compressor.attack", true},
    {Scalar{Unit::Ms, 1.0, 2000.0, 0.5, 100.0}, "release", "timing", "fx.audio.compressor.release", true},
    {Scalar{Unit::DB, 0.0, 24.0, 0.5, 6.0}, "knee", "basic", "fx.audio.compressor.knee", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "makeup", "basic", "fx.audio.compressor.makeup", true},
    {Bool{true}, "link", "basic", "fx.audio.compressor.link", false},
};
// Release starts at 1 ms while lookahead may be 0, so the two times do not share a lower bound.
// Lookahead is also the one time here whose flag is false.
constexpr Param p_audio_limiter[] = {
    {Scalar{Unit::DB, -24.0, 0.0, 0.1, -1.0}, "threshold", "basic", "fx.audio.limiter.threshold", true},
    {Scalar{Unit::Ms, 1.0, 1000.0, 0.5, 50.0}, "release", "timing", "fx.audio.limiter.release", true},
    {Scalar{Unit::Ms, 0.0, 20.0, 0.5, 5.0}, "lookahead", "timing", "fx.audio.limiter.lookahead", false},
    {Bool{true}, "link", "basic", "fx.audio.limiter.link", false},
};
// The default for range equals its own lower bound, -80 dB. Attack and hold may be 0 ms, but
// release stops at 1 ms, as it does for the compressor and limiter.
constexpr Param p_audio_gate[] = {
    {Scalar{Unit::DB, -80.0, 0.0, 0.1, -40.0}, "threshold", "basic", "fx.audio.gate.threshold", true},
    {Scalar{Unit::DB, -80.0, 0.0, 1.0, -80.0}, "range", "basic", "fx.audio.gate.range", true},
    {Scalar{Unit::Ms, 0.0, 100.0, 0.5, 1.0}, "attack", "timing", "fx.audio.gate.attack", true},
    {Scalar{Unit::Ms, 0.0, 1000.0, 0.5, 50.0}, "hold", "timing", "fx.audio.gate.hold", true},
    {Scalar{Unit::Ms, 1.0, 2000.0, 0.5, 100.0}, "release", "timing", "fx.audio.gate.release", true},
    {Bool{true}, "link", "basic", "fx.audio.gate.link", false},
};
// The two cuts default to 0 Hz, which is also their lowest value, while the shelf and band
// frequencies start at 20 or 1000 Hz. The four bands reuse three label keys, so a label does not
// identify a parameter here: code must look up "band1_freq" or "band2_freq" by id. The gains
// default to 0 dB and the band q values stop at 0.1, never reaching zero.
constexpr Param p_audio_eq[] = {
    {Scalar{Unit::Hz, 0.0, 20000.0, 1.0, 0.0}, "low_cut", "cuts", "fx.audio.eq.low_cut", true},
    {Scalar{Unit::Hz, 0.0, 20000.0, 1.0, 0.0}, "high_cut", "cuts", "fx.audio.eq.high_cut", true},
    {Scalar{Unit::Hz, 20.0, 2000.0, 1.0, 100.0}, "low_shelf_freq", "shelves", "fx.audio.eq.low_shelf_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "low_shelf_gain", "shelves", "fx.audio.eq.low_shelf_gain", true},
    {Scalar{Unit::Hz, 1000.0, 20000.0, 1.0, 8000.0}, "high_shelf_freq", "shelves", "fx.audio.eq.high_shelf_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "high_shelf_gain", "shelves", "fx.audio.eq.high_shelf_gain", true},
    {Scalar{Unit::Hz, 20.0, 20000.0, 1.0, 200.0}, "band1_freq", "bands", "fx.audio.eq.band_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "band1_gain", "bands", "fx.audio.eq.band_gain", true},
    {Scalar{Unit::None, 0.1, 10.0, 0.05, 1.0}, "band1_q", "bands", "fx.audio.eq.band_q", true},
    {Scalar{Unit::Hz, 20.0, 20000.0, 1.0, 800.0}, "band2_freq", "bands", "fx.audio.eq.band_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "band2_gain", "bands", "fx.audio.eq.band_gain", true},
    {Scalar{Unit::None, 0.1, 10.0, 0.05, 1.0}, "band2_q", "bands", "fx.audio.eq.band_q", true},
    {Scalar{Unit::Hz, 20.0, 20000.0, 1.0, 3000.0}, "band3_freq", "bands", "fx.audio.eq.band_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "band3_gain", "bands", "fx.audio.eq.band_gain", true},
    {Scalar{Unit::None, 0.1, 10.0, 0.05, 1.0}, "band3_q", "bands", "fx.audio.eq.band_q", true},
    {Scalar{Unit::Hz, 20.0, 20000.0, 1.0, 8000.0}, "band4_freq", "bands", "fx.audio.eq.band_freq", true},
    {Scalar{Unit::DB, -24.0, 24.0, 0.1, 0.0}, "band4_gain", "bands", "fx.audio.eq.band_gain", true},
    {Scalar{Unit::None, 0.1, 10.0, 0.05, 1.0}, "band4_q", "bands", "fx.audio.eq.band_q", true},
};
// Symmetric about the default of 0; a step of 0.01 gives 100 steps to either side.
constexpr Param p_audio_pan[] = {
    {Scalar{Unit::None, -1.0, 1.0, 0.01, 0.0}, "position", "basic", "fx.audio.pan.position", true},
};
// Amount defaults to 0, unlike the amount of greyscale, invert and sepia, which starts at 1. The
// other three values have their own non-zero defaults ready for when amount is raised.
constexpr Param p_audio_reverb[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.0}, "amount", "basic", "fx.audio.reverb.amount", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.5}, "size", "basic", "fx.audio.reverb.size", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.5}, "damping", "basic", "fx.audio.reverb.damping", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "width", "basic", "fx.audio.reverb.width", true},
};
// Exposure is a plain number rather than a value in stops. Its range is 1/16 to 16, which as a
// factor means four halvings or four doublings around the default of 1. Gamma spans 1/4 to 4, two
// each way, and its lower bound keeps it away from zero. Contrast and saturation may reach 0.
constexpr Param p_colour_grade[] = {
    {Scalar{Unit::None, 0.0625, 16.0, 0.01, 1.0}, "exposure", "basic", "fx.colour.grade.exposure", true},
    {Scalar{Unit::None, 0.0, 4.0, 0.01, 1.0}, "contrast", "basic", "fx.colour.grade.contrast", true},
    {Scalar{Unit::None, 0.25, 4.0, 0.01, 1.0}, "gamma", "basic", "fx.colour.grade.gamma", true},
    {Scalar{Unit::None, 0.0, 4.0, 0.01, 1.0}, "saturation", "basic", "fx.colour.grade.saturation", true},
};
// One range and step serve the three components of a Vec3, followed by a default for each. The
// master scalars repeat the range, step and default of the matching wheel, so a change to one
// usually belongs in both. Lift is centred on 0, while gamma and gain rest at 1.
constexpr Param p_colour_lift_gamma_gain[] = {
    {Vec3{Unit::None, -1.0, 1.0, 0.001, {0.0, 0.0, 0.0}}, "lift", "wheels", "fx.colour.lift_gamma_gain.lift", true},
    {Vec3{Unit::None, 0.25, 4.0, 0.001, {1.0, 1.0, 1.0}}, "gamma", "wheels", "fx.colour.lift_gamma_gain.gamma", true},
    {Vec3{Unit::None, 0.0, 4.0, 0.001, {1.0, 1.0, 1.0}}, "gain", "wheels", "fx.colour.lift_gamma_gain.gain", true},
    {Scalar{Unit::None, -1.0, 1.0, 0.001, 0.0}, "lift_master", "master", "fx.colour.lift_gamma_gain.lift_master", true},
    {Scalar{Unit::None, 0.25, 4.0, 0.001, 1.0}, "gamma_master", "master", "fx.colour.lift_gamma_gain.gamma_master", true},
    {Scalar{Unit::None, 0.0, 4.0, 0.001, 1.0}, "gain_master", "master", "fx.colour.lift_gamma_gain.gain_master", true},
};
// The two numbers read as the fewest and most points allowed. The default has two points, so it
// sits exactly on the lower limit, and raising that limit would need a longer default. The curves
// are independent parameters that merely share the same starting points.
constexpr Param p_colour_curves[] = {
    {Points{2, 32, identity_points}, "master", "curves", "fx.colour.curves.master", false},
    {Points{2, 32, identity_points}, "red", "curves", "fx.colour.curves.red", false},
    {Points{2, 32, identity_points}, "green", "curves", "fx.colour.curves.green", false},
    {Points{2, 32, identity_points}, "blue", "curves", "fx.colour.curves.blue", false},
};
// Both values are unitless and symmetric about 0, so temperature is not a figure in kelvin. The
// step of 0.001 gives 1000 steps each way.
constexpr Param p_colour_temperature[] = {
    {Scalar{Unit::None, -1.0, 1.0, 0.001, 0.0}, "temperature", "basic", "fx.colour.temperature.temperature", true},
    {Scalar{Unit::None, -1.0, 1.0, 0.001, 0.0}, "tint", "basic", "fx.colour.temperature.tint", true},
};
// Each Vec3 starts at zero and its three components share the range -1 to 1.
constexpr Param p_colour_balance[] = {
    {Vec3{Unit::None, -1.0, 1.0, 0.001, {0.0, 0.0, 0.0}}, "shadows", "bands", "fx.colour.balance.shadows", true},
    {Vec3{Unit::None, -1.0, 1.0, 0.001, {0.0, 0.0, 0.0}}, "midtones", "bands", "fx.colour.balance.midtones", true},
    {Vec3{Unit::None, -1.0, 1.0, 0.001, {0.0, 0.0, 0.0}}, "highlights", "bands", "fx.colour.balance.highlights", true},
};
constexpr Param p_colour_channel_mixer[] = {
    {Vec3{Unit::None, -2.0, 2.0, 0.001, {1.0, 0.0, 0.0}}, "red", "matrix", "fx.colour.channel_mixer.red", true},
    {Vec3{Unit::None, -2.0, 2.0, 0.001, {0.0, 1.0, 0.0}}, "green", "matrix", "fx.colour.channel_mixer.green", true},
    {Vec3{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0, 1.0}}, "blue", "matrix", "fx.colour.channel_mixer.blue", true},
};
// The default amount of 1 makes lut::apply_row store table values directly, and 0 makes
// Lut::render return the input. Amount carries the true flag and is the argument Lut::make takes
// as Animated, while lut and space are fixed. The default "rec709" must be one of words_1.
constexpr Param p_colour_lut3d[] = {
    {Asset{words_0}, "lut", "basic", "fx.colour.lut3d.lut", false},
    {Choice{words_1, "rec709"}, "space", "basic", "fx.colour.lut3d.space", false},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "amount", "basic", "fx.colour.lut3d.amount", true},
};
// The ids "input" and "output" are the names Ocio::make puts in its unknown-space error, so
// renaming one here would leave the message naming another parameter. From and to are free text
// with the multiline flag off, and are not checked against words_1. The two keys are, through
// lut::space.
constexpr Param p_colour_ocio[] = {
    {Asset{words_2}, "config", "basic", "fx.colour.ocio.config", false},
    {Text{false, ""}, "from", "basic", "fx.colour.ocio.from", false},
    {Text{false, ""}, "to", "basic", "fx.colour.ocio.to", false},
    {Choice{words_1, "rec709"}, "input", "bridge", "fx.colour.ocio.input", false},
    {Choice{words_1, "rec709"}, "output", "bridge", "fx.colour.ocio.output", false},
};
// Limits apply to one edge at a time: left 0.6 and right 0.6 both fit, although together they come
// to 1.2. The defaults of 0 are the lower bounds, so an edge cannot be negative.
constexpr Param p_geometry_crop[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.001, 0.0}, "left", "basic", "fx.geometry.crop.left", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.001, 0.0}, "right", "basic", "fx.geometry.crop.right", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.001, 0.0}, "top", "basic", "fx.geometry.crop.top", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.001, 0.0}, "bottom", "basic", "fx.geometry.crop.bottom", true},
};
// The flags are false throughout, so these settings are not offered as values that change over
// time. Zoom tops out at 0.3 and moves in steps of 0.005, which makes 60 steps.
constexpr Param p_geometry_stabilise[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.5}, "smoothness", "basic", "fx.geometry.stabilise.smoothness", false},
    {Scalar{Unit::None, 0.0, 0.3, 0.005, 0.0}, "zoom", "basic", "fx.geometry.stabilise.zoom", false},
    {Bool{true}, "rotation", "basic", "fx.geometry.stabilise.rotation", false},
};
// Position 0, scale 1 and rotation 0 are the neutral starting values. Scale may be negative here,
// down to -8, whereas the scale of the generators stops at 0. Rotation covers a full turn in
// either direction.
constexpr Param p_geometry_transform[] = {
    {Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0}}, "position", "basic", "fx.geometry.transform.position", true},
    {Vec2{Unit::None, -8.0, 8.0, 0.001, {1.0, 1.0}}, "scale", "basic", "fx.geometry.transform.scale", true},
    {Scalar{Unit::Deg, -360.0, 360.0, 0.1, 0.0}, "rotation", "basic", "fx.geometry.transform.rotation", true},
    {Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0}}, "anchor", "pivot", "fx.geometry.transform.anchor", true},
};
// The amount starts at its maximum of 1. Invert and sepia below use the same range and default but
// keep their own label keys.
constexpr Param p_colour_greyscale[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "amount", "basic", "fx.colour.greyscale.amount", true},
};
constexpr Param p_colour_invert[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "amount", "basic", "fx.colour.invert.amount", true},
};
constexpr Param p_colour_sepia[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "amount", "basic", "fx.colour.sepia.amount", true},
};
constexpr Param p_colour_hue[] = {
    {Scalar{Unit::Deg, -180.0, 180.0, 0.1, 0.0}, "rotation", "basic", "fx.colour.hue.rotation", true},
};
// Amount is signed, from -1 to 1, and defaults to 0.5, so 0 lies in the middle of the range rather
// than at its end. Radius may go up to 2 while softness and roundness stop at 1. The centre
// defaults to (0, 0).
constexpr Param p_colour_vignette[] = {
    {Vec2{Unit::None, -2.0, 2.0, 0.01, {0.0, 0.0}}, "centre", "basic", "fx.colour.vignette.centre", true},
    {Scalar{Unit::None, 0.0, 2.0, 0.01, 0.5}, "radius", "basic", "fx.colour.vignette.radius", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.25}, "softness", "basic", "fx.colour.vignette.softness", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "roundness", "basic", "fx.colour.vignette.roundness", true},
    {Scalar{Unit::None, -1.0, 1.0, 0.01, 0.5}, "amount", "basic", "fx.colour.vignette.amount", true},
};
// The default key colour is pure green and despill_to is mid grey. The leading false in a Colour
// is its alpha flag, which Param::companion reports as 0, even though the default still lists four
// components. Softness moves in finer steps than tolerance, 0.005 against 0.01.
constexpr Param p_key_chroma[] = {
    {Colour{false, {0.0f, 1.0f, 0.0f, 1.0f}}, "colour", "basic", "fx.key.chroma.colour", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.3}, "tolerance", "basic", "fx.key.chroma.tolerance", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.005, 0.1}, "softness", "basic", "fx.key.chroma.softness", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.5}, "spill", "spill", "fx.key.chroma.spill", true},
    {Colour{false, {0.5f, 0.5f, 0.5f, 1.0f}}, "despill_to", "spill", "fx.key.chroma.despill_to", true},
};
// Repeats the chroma rows exactly, down to the "fx.key.chroma" label keys, so the two effects
// share their parameter texts. The arrays are still separate: a new range or default in one does
// not reach the other.
constexpr Param p_key_spill[] = {
    {Colour{false, {0.0f, 1.0f, 0.0f, 1.0f}}, "colour", "basic", "fx.key.chroma.colour", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.3}, "tolerance", "basic", "fx.key.chroma.tolerance", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.005, 0.1}, "softness", "basic", "fx.key.chroma.softness", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.5}, "spill", "spill", "fx.key.chroma.spill", true},
    {Colour{false, {0.5f, 0.5f, 0.5f, 1.0f}}, "despill_to", "spill", "fx.key.chroma.despill_to", true},
};
// Low and high have the same range and no row ties them together, so the table itself allows low
// above high. With the defaults the band runs from 0.1 to 1.0. The invert flag is fixed, while the
// three numbers may change over time.
constexpr Param p_key_luma[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.1}, "low", "basic", "fx.key.luma.low", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "high", "basic", "fx.key.luma.high", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.005, 0.05}, "softness", "basic", "fx.key.luma.softness", true},
    {Bool{false}, "invert", "basic", "fx.key.luma.invert", false},
};
// The radius has Unit::None, not Px, and ends at 0.1. Its step of 0.0005 gives 200 positions,
// starting from 0. The Gaussian row below uses the same numbers.
constexpr Param p_spatial_box_blur[] = {
    {Scalar{Unit::None, 0.0, 0.1, 0.0005, 0.0}, "radius", "basic", "fx.spatial.box_blur.radius", true},
};
constexpr Param p_spatial_gaussian_blur[] = {
    {Scalar{Unit::None, 0.0, 0.1, 0.0005, 0.0}, "radius", "basic", "fx.spatial.gaussian_blur.radius", true},
};
constexpr Param p_colour_grain[] = {
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.2}, "amount", "basic", "fx.colour.grain.amount", true},
    {Scalar{Unit::None, 0.0, 0.01, 0.0001, 0.0015}, "size", "basic", "fx.colour.grain.size", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 0.3}, "colour_amount", "basic", "fx.colour.grain.colour_amount", true},
};
// Amount starts at 0 while radius already has a usable default of 0.002. Amount may go past 1, up
// to 3.
constexpr Param p_spatial_unsharp[] = {
    {Scalar{Unit::None, 0.0, 0.02, 0.0002, 0.002}, "radius", "basic", "fx.spatial.unsharp.radius", true},
    {Scalar{Unit::None, 0.0, 3.0, 0.01, 0.0}, "amount", "basic", "fx.spatial.unsharp.amount", true},
    {Scalar{Unit::None, 0.0, 0.2, 0.002, 0.0}, "threshold", "basic", "fx.spatial.unsharp.threshold", true},
};
// The first row is the text itself, with multiline on. The rows from font.family to kerning recur
// in the other two generators with the same ids, ranges and steps, so a change to one usually
// belongs in three places. The true flag appears on the four rows of the "motion" group and
// nowhere else. Weight runs from 100 to 900 in steps of 100, nine values. The background starts
// with an alpha of 0, while the outline colour has its alpha flag off.
constexpr Param p_generator_title[] = {
    {Text{true, ""}, "text", "text", "generator.title.text", false},
    {Font{"sans-serif"}, "font.family", "font", "generator.title.font.family", false},
    {Scalar{Unit::None, 100.0, 900.0, 100.0, 400.0}, "font.weight", "font", "generator.title.font.weight", false},
    {Choice{words_3, "normal"}, "font.style", "font", "generator.title.font.style", false},
    {Scalar{Unit::None, 0.005, 0.5, 0.001, 0.08}, "size", "text", "generator.title.size", false},
    {Scalar{Unit::None, 0.05, 1.0, 0.01, 0.8}, "width", "text", "generator.title.width", false},
    {Colour{true, {1.0f, 1.0f, 1.0f, 1.0f}}, "colour", "text", "generator.title.colour", false},
    {Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0}}, "position", "motion", "generator.title.position", true},
    {Vec2{Unit::None, 0.0, 8.0, 0.01, {1.0, 1.0}}, "scale", "motion", "generator.title.scale", true},
    {Scalar{Unit::Deg, -360.0, 360.0, 0.5, 0.0}, "rotation", "motion", "generator.title.rotation", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "reveal", "motion", "generator.title.reveal", true},
    {Vec2{Unit::None, 0.0, 1.0, 0.01, {0.5, 0.5}}, "anchor", "layout", "generator.title.anchor", false},
    {Choice{words_4, "centre"}, "align", "layout", "generator.title.align", false},
    {Choice{words_5, "auto"}, "direction", "layout", "generator.title.direction", false},
    {Scalar{Unit::None, 0.5, 3.0, 0.05, 1.2}, "line_height", "layout", "generator.title.line_height", false},
    {Scalar{Unit::None, -0.2, 1.0, 0.01, 0.0}, "letter_spacing", "layout", "generator.title.letter_spacing", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.0}, "outline_width", "outline", "generator.title.outline_width", false},
    {Colour{false, {0.0f, 0.0f, 0.0f, 1.0f}}, "outline_colour", "outline", "generator.title.outline_colour", false},
    {Vec2{Unit::None, -0.1, 0.1, 0.001, {0.0, 0.0}}, "shadow_offset", "shadow", "generator.title.shadow_offset", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.0}, "shadow_blur", "shadow", "generator.title.shadow_blur", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.5f}}, "shadow_colour", "shadow", "generator.title.shadow_colour", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.0f}}, "background_colour", "background", "generator.title.background_colour", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_padding", "background", "generator.title.background_padding", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_radius", "background", "generator.title.background_radius", false},
    {Bool{true}, "kerning", "font", "generator.title.kerning", false},
};
// Three counter rows take the place of the title's text row, and the defaults after them match the
// title's. Offset is the one Integer in the catalogue: it has a lower bound, an upper bound and a
// default but no step, and may be negative. It is read through default_integer; default_scalar
// would give nullopt for it.
constexpr Param p_generator_timecode[] = {
    {Choice{words_6, "hh:mm:ss:ff"}, "format", "counter", "generator.timecode.format", false},
    {Integer{-8640000, 8640000, 0}, "offset", "counter", "generator.timecode.offset", false},
    {Bool{false}, "drop_frame", "counter", "generator.timecode.drop_frame", false},
    {Font{"sans-serif"}, "font.family", "font", "generator.timecode.font.family", false},
    {Scalar{Unit::None, 100.0, 900.0, 100.0, 400.0}, "font.weight", "font", "generator.timecode.font.weight", false},
    {Choice{words_3, "normal"}, "font.style", "font", "generator.timecode.font.style", false},
    {Scalar{Unit::None, 0.005, 0.5, 0.001, 0.08}, "size", "text", "generator.timecode.size", false},
    {Scalar{Unit::None, 0.05, 1.0, 0.01, 0.8}, "width", "text", "generator.timecode.width", false},
    {Colour{true, {1.0f, 1.0f, 1.0f, 1.0f}}, "colour", "text", "generator.timecode.colour", false},
    {Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.0}}, "position", "motion", "generator.timecode.position", true},
    {Vec2{Unit::None, 0.0, 8.0, 0.01, {1.0, 1.0}}, "scale", "motion", "generator.timecode.scale", true},
    {Scalar{Unit::Deg, -360.0, 360.0, 0.5, 0.0}, "rotation", "motion", "generator.timecode.rotation", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "reveal", "motion", "generator.timecode.reveal", true},
    {Vec2{Unit::None, 0.0, 1.0, 0.01, {0.5, 0.5}}, "anchor", "layout", "generator.timecode.anchor", false},
    {Choice{words_4, "centre"}, "align", "layout", "generator.timecode.align", false},
    {Choice{words_5, "auto"}, "direction", "layout", "generator.timecode.direction", false},
    {Scalar{Unit::None, 0.5, 3.0, 0.05, 1.2}, "line_height", "layout", "generator.timecode.line_height", false},
    {Scalar{Unit::None, -0.2, 1.0, 0.01, 0.0}, "letter_spacing", "layout", "generator.timecode.letter_spacing", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.0}, "outline_width", "outline", "generator.timecode.outline_width", false},
    {Colour{false, {0.0f, 0.0f, 0.0f, 1.0f}}, "outline_colour", "outline", "generator.timecode.outline_colour", false},
    {Vec2{Unit::None, -0.1, 0.1, 0.001, {0.0, 0.0}}, "shadow_offset", "shadow", "generator.timecode.shadow_offset", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.0}, "shadow_blur", "shadow", "generator.timecode.shadow_blur", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.5f}}, "shadow_colour", "shadow", "generator.timecode.shadow_colour", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.0f}}, "background_colour", "background", "generator.timecode.background_colour", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_padding", "background", "generator.timecode.background_padding", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_radius", "background", "generator.timecode.background_radius", false},
    {Bool{true}, "kerning", "font", "generator.timecode.kerning", false},
};
// An asset and a style switch replace the text row. Four of the shared rows differ from the title
// in their defaults: size is 0.045 instead of 0.08, position is (0, 0.24) instead of the origin,
// anchor is (0.5, 1.0) instead of the middle, and outline_width is 0.002 instead of 0. Copying
// title defaults over these rows would lose those choices.
constexpr Param p_generator_subtitles[] = {
    {Asset{words_7}, "asset", "subtitles", "generator.subtitles.asset", false},
    {Bool{true}, "use_file_style", "subtitles", "generator.subtitles.use_file_style", false},
    {Font{"sans-serif"}, "font.family", "font", "generator.subtitles.font.family", false},
    {Scalar{Unit::None, 100.0, 900.0, 100.0, 400.0}, "font.weight", "font", "generator.subtitles.font.weight", false},
    {Choice{words_3, "normal"}, "font.style", "font", "generator.subtitles.font.style", false},
    {Scalar{Unit::None, 0.005, 0.5, 0.001, 0.045}, "size", "text", "generator.subtitles.size", false},
    {Scalar{Unit::None, 0.05, 1.0, 0.01, 0.8}, "width", "text", "generator.subtitles.width", false},
    {Colour{true, {1.0f, 1.0f, 1.0f, 1.0f}}, "colour", "text", "generator.subtitles.colour", false},
    {Vec2{Unit::None, -2.0, 2.0, 0.001, {0.0, 0.24}}, "position", "motion", "generator.subtitles.position", true},
    {Vec2{Unit::None, 0.0, 8.0, 0.01, {1.0, 1.0}}, "scale", "motion", "generator.subtitles.scale", true},
    {Scalar{Unit::Deg, -360.0, 360.0, 0.5, 0.0}, "rotation", "motion", "generator.subtitles.rotation", true},
    {Scalar{Unit::None, 0.0, 1.0, 0.01, 1.0}, "reveal", "motion", "generator.subtitles.reveal", true},
    {Vec2{Unit::None, 0.0, 1.0, 0.01, {0.5, 1.0}}, "anchor", "layout", "generator.subtitles.anchor", false},
    {Choice{words_4, "centre"}, "align", "layout", "generator.subtitles.align", false},
    {Choice{words_5, "auto"}, "direction", "layout", "generator.subtitles.direction", false},
    {Scalar{Unit::None, 0.5, 3.0, 0.05, 1.2}, "line_height", "layout", "generator.subtitles.line_height", false},
    {Scalar{Unit::None, -0.2, 1.0, 0.01, 0.0}, "letter_spacing", "layout", "generator.subtitles.letter_spacing", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.002}, "outline_width", "outline", "generator.subtitles.outline_width", false},
    {Colour{false, {0.0f, 0.0f, 0.0f, 1.0f}}, "outline_colour", "outline", "generator.subtitles.outline_colour", false},
    {Vec2{Unit::None, -0.1, 0.1, 0.001, {0.0, 0.0}}, "shadow_offset", "shadow", "generator.subtitles.shadow_offset", false},
    {Scalar{Unit::None, 0.0, 0.02, 0.0005, 0.0}, "shadow_blur", "shadow", "generator.subtitles.shadow_blur", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.5f}}, "shadow_colour", "shadow", "generator.subtitles.shadow_colour", false},
    {Colour{true, {0.0f, 0.0f, 0.0f, 0.0f}}, "background_colour", "background", "generator.subtitles.background_colour", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_padding", "background", "generator.subtitles.background_padding", false},
    {Scalar{Unit::None, 0.0, 0.2, 0.001, 0.0}, "background_radius", "background", "generator.subtitles.background_radius", false},
    {Bool{true}, "kerning", "font", "generator.subtitles.kerning", false},
};

}  // namespace

// A row holds the id, the label key, the parameters, an empty field, a number and the medium. The
// number is 2 for talvo.colour.grade and 1 for the rest. Audio rows come first, then video. The
// flips and right-angle rotations have no parameters, so find returns null for any name asked of
// them. Ids must stay unique, since schema::effect stops at the first match.
constexpr Effect effect_rows[] = {
    {"talvo.audio.compressor", "fx.audio.compressor", p_audio_compressor, {}, 1, Medium::Audio},
    {"talvo.audio.limiter", "fx.audio.limiter", p_audio_limiter, {}, 1, Medium::Audio},
    {"talvo.audio.gate", "fx.audio.gate", p_audio_gate, {}, 1, Medium::Audio},
    {"talvo.audio.eq", "fx.audio.eq", p_audio_eq, {}, 1, Medium::Audio},
    {"talvo.audio.pan", "fx.audio.pan", p_audio_pan, {}, 1, Medium::Audio},
    {"talvo.audio.reverb", "fx.audio.reverb", p_audio_reverb, {}, 1, Medium::Audio},
    {"talvo.colour.grade", "fx.colour.grade", p_colour_grade, {}, 2, Medium::Video},
    {"talvo.colour.lift_gamma_gain", "fx.colour.lift_gamma_gain", p_colour_lift_gamma_gain, {}, 1, Medium::Video},
    {"talvo.colour.curves", "fx.colour.curves", p_colour_curves, {}, 1, Medium::Video},
    {"talvo.colour.temperature", "fx.colour.temperature", p_colour_temperature, {}, 1, Medium::Video},
    {"talvo.colour.balance", "fx.colour.balance", p_colour_balance, {}, 1, Medium::Video},
    {"talvo.colour.channel_mixer", "fx.colour.channel_mixer", p_colour_channel_mixer, {}, 1, Medium::Video},
    {"talvo.colour.lut3d", "fx.colour.lut3d", p_colour_lut3d, {}, 1, Medium::Video},
    {"talvo.colour.ocio", "fx.colour.ocio", p_colour_ocio, {}, 1, Medium::Video},
    {"talvo.geometry.flip_h", "fx.geometry.flip_h", {}, {}, 1, Medium::Video},
    {"talvo.geometry.flip_v", "fx.geometry.flip_v", {}, {}, 1, Medium::Video},
    {"talvo.geometry.rotate_90", "fx.geometry.rotate_90", {}, {}, 1, Medium::Video},
    {"talvo.geometry.rotate_180", "fx.geometry.rotate_180", {}, {}, 1, Medium::Video},
    {"talvo.geometry.rotate_270", "fx.geometry.rotate_270", {}, {}, 1, Medium::Video},
    {"talvo.geometry.crop", "fx.geometry.crop", p_geometry_crop, {}, 1, Medium::Video},
    {"talvo.geometry.stabilise", "fx.geometry.stabilise", p_geometry_stabilise, {}, 1, Medium::Video},
    {"talvo.geometry.transform", "fx.geometry.transform", p_geometry_transform, {}, 1, Medium::Video},
    {"talvo.colour.greyscale", "fx.colour.greyscale", p_colour_greyscale, {}, 1, Medium::Video},
    {"talvo.colour.invert", "fx.colour.invert", p_colour_invert, {}, 1, Medium::Video},
    {"talvo.colour.sepia", "fx.colour.sepia", p_colour_sepia, {}, 1, Medium::Video},
    {"talvo.colour.hue", "fx.colour.hue", p_colour_hue, {}, 1, Medium::Video},
    {"talvo.colour.vignette", "fx.colour.vignette", p_colour_vignette, {}, 1, Medium::Video},
    {"talvo.key.chroma", "fx.key.chroma", p_key_chroma, {}, 1, Medium::Video},
    {"talvo.key.spill", "fx.key.spill", p_key_spill, {}, 1, Medium::Video},
    {"talvo.key.luma", "fx.key.luma", p_key_luma, {}, 1, Medium::Video},
    {"talvo.spatial.box_blur", "fx.spatial.box_blur", p_spatial_box_blur, {}, 1, Medium::Video},
    {"talvo.spatial.gaussian_blur", "fx.spatial.gaussian_blur", p_spatial_gaussian_blur, {}, 1, Medium::Video},
    {"talvo.colour.grain", "fx.colour.grain", p_colour_grain, {}, 1, Medium::Video},
    {"talvo.spatial.unsharp", "fx.spatial.unsharp", p_spatial_unsharp, {}, 1, Medium::Video},
};

// Generator rows have no medium and no empty field, so they are shorter than effect rows.
// schema::generator searches this list alone, which means a generator id passed to schema::effect
// finds nothing.
constexpr Generator generator_rows[] = {
    {"talvo.generator.title", "generator.title", p_generator_title, 1},
    {"talvo.generator.timecode", "generator.timecode", p_generator_timecode, 1},
    {"talvo.generator.subtitles", "generator.subtitles", p_generator_subtitles, 1},
};

// The span takes its length from the array, so a new row is seen by schema::effect without another
// edit. It points at static data, so callers may keep it, along with pointers to its rows.
std::span<const Effect> effects() { return effect_rows; }
std::span<const Generator> generators() { return generator_rows; }

}  // namespace te_fx::schema
