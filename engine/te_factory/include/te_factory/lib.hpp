#pragma once
// The node factory: every node a compiled sequence asks for, built over one media opener with
// what the nodes share (a frame pool, the packet indexes and first-frame probes of the sources
// already opened, and the budget of open host streams).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <atomic>
#include <mutex>

#include <te_fx/schema.hpp>
#include <te_image/pool.hpp>
#include <te_text/fonts.hpp>
#include <te_time/range.hpp>
#include <te_timeline/compile/records.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"
#include "te_factory/video.hpp"

namespace te_factory {

namespace compile = te_timeline::compile;

// The frame pool of a factory: it decodes the first frames and luma maps.
inline constexpr std::uint64_t frame_budget = 268435456;  // 256 MiB

// One row per id of the effect, generator and transition tables: the family it belongs to and
// whether this build has its node.
enum class Family : std::uint8_t { Effect, Generator, Transition };
struct Dispatch {
  std::string_view id;
  Family family = Family::Effect;
  te_fx::schema::Medium medium = te_fx::schema::Medium::Video;
  bool built = false;
};
std::span<const Dispatch> dispatch();
const Dispatch* dispatched(std::string_view id);

class Factory final : public compile::NodeFactory {
 public:
  explicit Factory(std::shared_ptr<const open::OpenMedia> opener);
  static std::shared_ptr<Factory> make(std::shared_ptr<const open::OpenMedia> opener) {
    return std::make_shared<Factory>(std::move(opener));
  }

  compile::Made<te_graph::node::VideoNodeRef> video_source(
      const compile::SourceRequest<compile::VideoMedia>& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_effect(const compile::EffectRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_transition(
      const compile::VideoTransitionRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_opacity(const compile::VideoOpacityRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_matte(const compile::VideoMatteRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_clip_mask(
      const compile::VideoClipMaskRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_masked(const compile::VideoMaskedRequest& request) const override;
  compile::Made<te_graph::node::VideoNodeRef> video_composite(
      const compile::VideoCompositeRequest& request) const override;
  compile::Made<te_graph::node::AudioNodeRef> audio_source(
      const compile::SourceRequest<compile::AudioMedia>& request) const override;
  compile::Made<te_graph::node::AudioNodeRef> audio_effect(const compile::EffectRequest& request) const override;
  compile::Made<te_graph::node::AudioNodeRef> audio_transition(
      const compile::AudioTransitionRequest& request) const override;
  compile::Made<te_graph::node::AudioNodeRef> audio_mix(const compile::AudioMixRequest& request) const override;

  // Indexes and the first-frame probe taken elsewhere (import); an entry already there is kept.
  void remember(const te_types::id::SourceId& source,
                std::optional<std::vector<te_media::reader::Indexed>> video,
                std::optional<std::vector<te_media::index::MediaIndex>> audio,
                std::optional<video::Probe> probe = std::nullopt);
  // A generator drawn over an export: the generator over that span of the output, at the
  // output's rate and size.
  compile::Made<te_graph::node::VideoNodeRef> overlay(te_types::id::NodeId id,
                                                      const te_timeline::generator::Generator& generator,
                                                      te_time::range::TimeRange timing,
                                                      const te_image::profile::Profile& output,
                                                      const compile::Assets& assets) const;
  // The system font catalogue, built on first use and kept for the factory's life.
  te_text::fonts::SharedCatalogue fonts() const;
  // How many times this factory built its font catalogue (0 or 1).
  std::uint32_t font_builds() const { return fonts_->builds.load(); }

  // A project asset whole, through the opener.
  std::expected<std::vector<std::uint8_t>, te_media::stream::StreamError> asset_bytes(
      const te_timeline::source::Asset& asset) const;

  const open::OpenMedia& opener() const { return *opener_; }
  const te_image::pool::FramePool& frames() const { return frames_; }
  const open::Pool& pool() const { return *pool_; }
  // The packet indexes, for the analysis jobs that open sources outside any node.
  open::Pool& indexes() const { return *pool_; }
  const open::Readers& readers() const { return *readers_; }

 private:
  std::shared_ptr<const open::OpenMedia> opener_;
  te_image::pool::FramePool frames_;
  std::shared_ptr<open::Pool> pool_;
  std::shared_ptr<open::Readers> readers_;
  std::shared_ptr<video::Probes> probes_;
  struct Fonts {
    std::once_flag once;
    te_text::fonts::SharedCatalogue catalogue;
    std::atomic<std::uint32_t> builds{0};
  };
  std::shared_ptr<Fonts> fonts_;
};

}  // namespace te_factory
