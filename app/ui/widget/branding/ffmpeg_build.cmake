# How the linked FFmpeg was built (its licence, the GPL encoders it carries, its HEVC decoder),
# asked of the library itself when the build is configured, into a generated header the licence
# notices read. Without the library's headers every value stays unknown and the notices say less.
set(ffmpeg_build_header ${CMAKE_CURRENT_BINARY_DIR}/generated/ffmpeg_build.hpp)
set(ffmpeg_license "")
set(ffmpeg_known false)
set(ffmpeg_x264 false)
set(ffmpeg_x265 false)
set(ffmpeg_openh264 false)
set(ffmpeg_sw_h264 false)
set(ffmpeg_sw_hevc false)
set(ffmpeg_hevc_decoder false)
pkg_check_modules(FFMPEG_PROBE QUIET libavcodec)
if(FFMPEG_PROBE_FOUND)
  try_run(ffmpeg_probe_ran ffmpeg_probe_built ${CMAKE_BINARY_DIR}/ffmpeg_build_probe
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_build_probe.c
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${FFMPEG_PROBE_INCLUDE_DIRS}"
          LINK_LIBRARIES ${FFMPEG_PROBE_LINK_LIBRARIES}
          RUN_OUTPUT_VARIABLE ffmpeg_probe_output)
  if(ffmpeg_probe_built AND ffmpeg_probe_ran EQUAL 0 AND ffmpeg_probe_output MATCHES "license=")
    set(ffmpeg_known true)
    string(REGEX MATCH "license=([^\n]*)" _ "${ffmpeg_probe_output}")
    set(ffmpeg_license "${CMAKE_MATCH_1}")
    foreach(pair x264:x264 x265:x265 openh264:openh264 sw_h264:software_h264_encoder sw_hevc:software_hevc_encoder
            hevc_decoder:hevc_decoder)
      string(REPLACE ":" ";" pair "${pair}")
      list(GET pair 0 var)
      list(GET pair 1 key)
      if(ffmpeg_probe_output MATCHES "${key}=1")
        set(ffmpeg_${var} true)
      endif()
    endforeach()
  endif()
endif()
string(REPLACE "\\" "\\\\" ffmpeg_license "${ffmpeg_license}")
string(REPLACE "\"" "\\\"" ffmpeg_license "${ffmpeg_license}")
message(STATUS "Linked FFmpeg: licence '${ffmpeg_license}', x264 ${ffmpeg_x264}, x265 ${ffmpeg_x265}, HEVC decoder ${ffmpeg_hevc_decoder}")
file(CONFIGURE OUTPUT ${ffmpeg_build_header} CONTENT [=[#pragma once
// Generated when the build was configured, from the FFmpeg libraries it links to.
namespace talvo::generated {
inline constexpr bool kFfmpegKnown = @ffmpeg_known@;
inline constexpr const char* kFfmpegLicense = "@ffmpeg_license@";
inline constexpr bool kFfmpegX264 = @ffmpeg_x264@;
inline constexpr bool kFfmpegX265 = @ffmpeg_x265@;
inline constexpr bool kFfmpegOpenH264 = @ffmpeg_openh264@;
inline constexpr bool kFfmpegSoftwareH264Encoder = @ffmpeg_sw_h264@;
inline constexpr bool kFfmpegSoftwareHevcEncoder = @ffmpeg_sw_hevc@;
inline constexpr bool kFfmpegHevcDecoder = @ffmpeg_hevc_decoder@;
}  // namespace talvo::generated
]=] @ONLY)
