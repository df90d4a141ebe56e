# Sources of the display-free application targets; the fuzz targets build the readers from them too.
set(app_dir ${CMAKE_CURRENT_LIST_DIR})
set(engine_values_srcs
    ${app_dir}/service/engine/json_read.cpp ${app_dir}/service/engine/model.cpp
    ${app_dir}/service/engine/catalog.cpp ${app_dir}/service/engine/effect_view.cpp
    ${app_dir}/service/engine/engine_failure.cpp ${app_dir}/service/engine/capabilities.cpp
    ${app_dir}/service/engine/commands.cpp
    ${app_dir}/service/engine/views.cpp)
set(timeline_model_srcs
    ${app_dir}/bloc/editor/effect.cpp ${app_dir}/bloc/editor/effect_chain_preset.cpp
    ${app_dir}/bloc/editor/engine_effects.cpp ${app_dir}/bloc/editor/speed_ramp.cpp
    ${app_dir}/bloc/editor/fade_presets.cpp ${app_dir}/bloc/editor/auto_duck.cpp
    ${app_dir}/bloc/editor/transcript_records.cpp ${app_dir}/bloc/editor/date_time.cpp
    ${app_dir}/bloc/editor/transcript_cut.cpp
    ${app_dir}/bloc/editor/timeline/record_json.cpp ${app_dir}/bloc/editor/timeline/timeline_clip.cpp
    ${app_dir}/bloc/editor/timeline/timeline_composition.cpp ${app_dir}/bloc/editor/timeline/title_spec.cpp
    ${app_dir}/bloc/editor/timeline/interface_state.cpp ${app_dir}/bloc/editor/timeline/timeline_state.cpp
    ${app_dir}/bloc/editor/timeline/timeline_track.cpp ${app_dir}/bloc/editor/timeline/timeline_markers.cpp
    ${app_dir}/bloc/editor/timeline/command_translation.cpp ${app_dir}/bloc/editor/timeline/clip_cut.cpp
    ${app_dir}/bloc/editor/timeline/mirror_projection.cpp)
set(timeline_srcs
    ${app_dir}/bloc/editor/timeline_cubit.cpp ${app_dir}/bloc/editor/timeline/core.cpp
    ${app_dir}/bloc/editor/timeline/view_ops.cpp ${app_dir}/bloc/editor/timeline/guide_ops.cpp
    ${app_dir}/bloc/editor/timeline/engine_link.cpp ${app_dir}/bloc/editor/timeline/media_presence.cpp
    ${app_dir}/bloc/editor/timeline/clip_ops.cpp
    ${app_dir}/bloc/editor/timeline/clipboard_ops.cpp ${app_dir}/bloc/editor/timeline/track_ops.cpp
    ${app_dir}/bloc/editor/timeline/composition_ops.cpp ${app_dir}/bloc/editor/timeline/source_ops.cpp
    ${app_dir}/bloc/editor/timeline/speed_ops.cpp ${app_dir}/bloc/editor/timeline/zone_ops.cpp
    ${app_dir}/bloc/editor/timeline/effect_ops.cpp ${app_dir}/bloc/editor/timeline/clip_audio_ops.cpp)

