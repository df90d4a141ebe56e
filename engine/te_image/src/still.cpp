/*
 * Turns PNG, JPEG, WebP and TIFF bytes into pooled RGBA frames and writes frames out as PNG.
 * decode() picks the format from the leading bytes and decode_as() hands the input to one decoder
 * per format. Each decoder checks the dimensions and the byte budget before it allocates its pixel
 * buffer, then passes packed samples and an optional ICC profile through frame_from() and
 * finish(). libpng and libjpeg report errors by long jumps, so their results live in a context
 * owned by the caller. encode_png() copies rows out of CPU memory, undoes premultiplied alpha if
 * needed and runs libpng's writer.
 */
#include "te_image/still.hpp"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "te_image/messages.hpp"
#include "te_image/pool.hpp"

namespace te_image::still {

namespace {

namespace m = messages;
using Bytes = std::span<const std::uint8_t>;

// Merges several lambdas into one callable by inheriting from them and pulling their call
// operators into one overload set. std::visit then picks the lambda by the type of the
// alternative, and an alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its base list from the lambdas, whose types cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

StillError malformed(StillFormat f, std::string detail) { return Malformed{f, std::move(detail)}; }

// Decoded buffers beyond the byte budget are refused before they are allocated.
std::optional<StillError> over_budget(unsigned __int128 bytes) {
  // A request exactly equal to the budget passes. The 128-bit parameter lets callers multiply
  // sides, channels and sample size without wrapping before the comparison.
  if (bytes > still_byte_budget) return StillError(ImageError(error::FrameTooLarge{bytes}));
  return std::nullopt;
}

// Applies the limits of Size::make() and drops the resulting size, so bad dimensions come back as
// the same ImageError wherever they were found.
std::expected<void, StillError> check_size(std::uint64_t w, std::uint64_t h) {
  // Large values are clamped rather than truncated: a plain cast would turn 4294967297 into 1,
  // which looks like a valid side.
  const auto clamp32 = [](std::uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v); };
  auto s = size::Size::make(clamp32(w), clamp32(h));
  if (!s) return std::unexpected(StillError(s.error()));
  return {};
}

// Expands samples of one to four channels into rows of four: grey, grey with alpha, RGB or RGBA.
// The samples must be packed without row padding. A span longer than needed is accepted, while a
// shorter one or another channel count is refused before the pool is asked for a buffer.
template <class T>
std::expected<Frame, ImageError> frame_from(const pool::FramePool& pool, format::PixelFormat fmt, std::uint32_t width,
                                            std::uint32_t height, std::span<const T> samples, std::uint32_t channels,
                                            RationalTime pts) {
  // Widened before the first multiplication, so a huge width and height cannot wrap to a small
  // number that a short span would satisfy.
  const unsigned __int128 need = static_cast<unsigned __int128>(channels) * width * height;
  if (channels < 1 || channels > 4 || samples.size() < need)
    return std::unexpected(error::InvalidParameter{m::still_sample_count});
  auto size = size::Size::make(width, height);
  if (!size) return std::unexpected(size.error());
  auto buf = pool.acquire(fmt, *size);
  if (!buf) return std::unexpected(buf.error());
  // The complement is computed as int for 8-bit samples, and the cast brings it back to 255. For
  // 16-bit samples it gives 65535. Either way it is the fully opaque alpha value.
  constexpr T full = static_cast<T>(~T{0});
  for (std::uint32_t y = 0; y < height; ++y) {
    T* row = nullptr;
    if constexpr (sizeof(T) == 1) {
      // The destination row is fetched anew for each line, so only the source is assumed to be
      // packed.
      auto r = buf->row_bytes_mut(0, y);
      if (!r) return std::unexpected(r.error());
      row = r->data();
    } else {
      auto r = buf->row_u16_mut(0, y);
      if (!r) return std::unexpected(r.error());
      row = r->data();
    }
    // Starting the product from a size_t keeps all of it in that width. With 5 pixels of 3
    // channels per row, row 2 starts at sample 30.
    const T* src = samples.data() + std::size_t{y} * width * channels;
    for (std::uint32_t x = 0; x < width; ++x, src += channels, row += 4) {
      switch (channels) {
        case 1: row[0] = row[1] = row[2] = src[0], row[3] = full; break;
        case 2: row[0] = row[1] = row[2] = src[0], row[3] = src[1]; break;
        case 3: row[0] = src[0], row[1] = src[1], row[2] = src[2], row[3] = full; break;
        default: std::memcpy(row, src, 4 * sizeof(T)); break;
      }
    }
  }
  return std::move(*buf).freeze(pts);
}

// Common last step of the decoders. A frame error is wrapped as a StillError; otherwise the frame
// is joined with its profile, the fixed still_colour and the straight-alpha flag, which only
// decode_tiff() can pass as false.
std::expected<DecodedStill, StillError> finish(std::expected<Frame, ImageError> frame,
                                               std::optional<std::vector<std::uint8_t>> icc, bool straight) {
  if (!frame) return std::unexpected(StillError(frame.error()));
  return DecodedStill{std::move(icc), std::move(*frame), still_colour, straight};
}

// PNG stores 16-bit samples with the high byte first, so the bytes 0x12 0x34 become 0x1234
// whatever the byte order of the host.
std::vector<std::uint16_t> join_be16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return out;
}

// ---- PNG ----------------------------------------------------------------------------------

// Everything that outlives a jump back from the decoder lives here, owned by the caller.
struct PngRead {
  Bytes input;
  std::size_t pos = 0;
  std::string message;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::optional<std::vector<std::uint8_t>> icc;
  // Set when the size check or the byte budget rejects the image. decode_png() looks at it first
  // and falls back to message, which holds the text of a decoder failure.
  std::optional<StillError> refusal;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
};

// Keeps the first message only. libpng does not allow its error callback to return, so control
// leaves through the long jump, which png_run() catches.
void png_error_fn(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngRead*>(png_get_error_ptr(png));
  if (ctx != nullptr && ctx->message.empty()) ctx->message = msg != nullptr ? msg : "";
  png_longjmp(png, 1);
}
// Replaces libpng's default handler, which prints warnings to stderr. The writer uses it too.
void png_warning_fn(png_structp, png_const_charp) {}

void png_read_fn(png_structp png, png_bytep out, png_size_t n) {
  auto* ctx = static_cast<PngRead*>(png_get_io_ptr(png));
  // pos never passes the end of the input, so the subtraction cannot wrap, whereas pos + n could.
  // png_error() does not return, so the copy runs only when n bytes are left.
  if (ctx->input.size() - ctx->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(out, ctx->input.data() + ctx->pos, n);
  ctx->pos += n;
}

// True when the image is in ctx.pixels; false with ctx.message or ctx.refusal set.
bool png_run(PngRead& ctx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_error_fn, png_warning_fn);
  if (png == nullptr) {
    ctx.message = "cannot create the decoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    ctx.message = "cannot create the decoder";
    return false;
  }
  // Errors raised by the libpng calls below come back here with the text already in ctx.message.
  // png and info are set before this point and stay unchanged until they are destroyed, so their
  // values are still defined after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Limits what libpng may allocate for one chunk, such as a compressed profile. It has to be set
  // before png_read_info(), which reads the chunks ahead of the pixels.
  png_set_chunk_malloc_max(png, still_byte_budget);
  png_set_read_fn(png, &ctx, png_read_fn);
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  // The profile memory belongs to info, so it is copied before the structs are destroyed.
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_len) != 0 && profile != nullptr)
    ctx.icc.emplace(profile, profile + profile_len);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (auto s = check_size(w, h); !s) {
    ctx.refusal = s.error();
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // The transforms below bring the accepted colour types to 8 or 16 bits per sample with alpha.
  // Palettes become RGB, packed grey is widened (a 2-bit 3 becomes 255), and tRNS transparency
  // becomes an alpha channel.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (trns) png_set_tRNS_to_alpha(png);
  // Opaque alpha is added only when neither the colour type nor a tRNS chunk supplies one;
  // otherwise the real transparency is kept.
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  // Requested before png_read_update_info() so that png_read_image() merges the passes of an
  // interlaced image into whole rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Asked for after the update, so it counts the added channels: 100 pixels of 8-bit RGB take 300
  // bytes in the source and 400 here. The budget check and the allocation below depend on that.
  const png_size_t rowbytes = png_get_rowbytes(png, info);
  if (auto big = over_budget(static_cast<unsigned __int128>(rowbytes) * h)) {
    ctx.refusal = *big;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  ctx.width = w;
  ctx.height = h;
  ctx.bit_depth = png_get_bit_depth(png, info);
  ctx.colour_type = png_get_color_type(png, info);
  ctx.pixels.assign(rowbytes * h, 0);
  ctx.rows.resize(h);
  // The row pointers refer into ctx.pixels, so that vector must not be resized until
  // png_read_image() has returned.
  for (png_uint_32 y = 0; y < h; ++y) ctx.rows[y] = ctx.pixels.data() + rowbytes * y;
  png_read_image(png, ctx.rows.data());
  // png_read_end() is not called, so chunks after the image data are left unread.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::expected<DecodedStill, StillError> decode_png(Bytes bytes, const pool::FramePool& pool, RationalTime pts) {
  PngRead ctx;
  ctx.input = bytes;
  if (!png_run(ctx)) {
    if (ctx.refusal) return std::unexpected(*ctx.refusal);
    return std::unexpected(malformed(StillFormat::Png, ctx.message));
  }
  std::uint32_t channels = 0;
  // This is the colour type after the transforms, so a palette image shows up here as RGB with
  // alpha and not as a palette.
  switch (ctx.colour_type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return std::unexpected(Unsupported{StillFormat::Png, m::still_png_palette});
  }
  if (ctx.bit_depth == 16) {
    const auto samples = join_be16(ctx.pixels);
    ctx.pixels = {};
    return finish(frame_from_u16(pool, ctx.width, ctx.height, samples, channels, pts), std::move(ctx.icc), true);
  }
  return finish(frame_from_u8(pool, ctx.width, ctx.height, ctx.pixels, channels, pts), std::move(ctx.icc), true);
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg keeps a pointer to it, and jpeg_exit() casts that pointer
  // back to the whole struct to reach jump and message.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's default handler ends the process. This one formats the message into the struct and
// jumps back into jpeg_run(), because libjpeg does not expect error_exit to return.
void jpeg_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Stands in for the default output routine, which prints to stderr.
void jpeg_quiet(j_common_ptr) {}

// Holds the outcome of jpeg_run() for decode_jpeg(). refusal carries a finished StillError and
// takes priority, while message carries libjpeg's own text and is wrapped as Malformed.
struct JpegRead {
  Bytes input;
  std::string message;
  std::optional<StillError> refusal;
  std::vector<std::uint8_t> pixels;
  std::optional<std::vector<std::uint8_t>> icc;
  std::uint32_t width = 0, height = 0;
};

bool jpeg_run(JpegRead& ctx) {
  jpeg_decompress_struct cinfo;
  // Zeroed so that the jump branch can call jpeg_destroy_decompress() even if
  // jpeg_create_decompress() fails: libjpeg skips the clean-up when the memory manager pointer is
  // null.
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_exit;
  err.pub.output_message = jpeg_quiet;
  err.message[0] = '\0';
  // Has to be in place before jpeg_create_decompress(), which can already raise an error. The text
  // is copied to ctx here because err ends with this function.
  if (setjmp(err.jump)) {
    ctx.message = err.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Working memory of the decoder (progressive coefficients among it) shares the budget.
  cinfo.mem->max_memory_to_use = static_cast<long>(still_byte_budget);
  jpeg_mem_src(&cinfo, ctx.input.data(), static_cast<unsigned long>(ctx.input.size()));
  // ICC profiles travel in APP2 markers, which libjpeg discards unless it is told to keep them
  // before the header is read. The length limit keeps whole markers.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  // With FALSE, a stream that holds only tables is reported through the return value instead of
  // error_exit, so it can be given its own message.
  if (jpeg_read_header(&cinfo, FALSE) != JPEG_HEADER_OK) {
    ctx.refusal = malformed(StillFormat::Jpeg, std::string(m::still_jpeg_no_info));
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > jpeg_largest_side ||
      cinfo.image_height > jpeg_largest_side) {
    auto s = check_size(cinfo.image_width, cinfo.image_height);
    ctx.refusal = s.error();
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  JOCTET* icc = nullptr;
  unsigned int icc_len = 0;
  // The library joins the profile pieces from the saved markers into one malloc'ed block that the
  // caller owns, hence the copy followed by free().
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_len) && icc != nullptr) {
    ctx.icc.emplace(icc, icc + icc_len);
    std::free(icc);
  }
  const std::uint64_t w = cinfo.image_width, h = cinfo.image_height;
  if (auto big = over_budget(static_cast<unsigned __int128>(w) * h * 4)) {
    ctx.refusal = *big;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Must come after jpeg_read_header(), which sets a default output space. The library then fills
  // alpha with 255 itself, and a source it cannot convert to RGBA, such as CMYK, raises an error
  // and ends in the jump branch.
  cinfo.out_color_space = JCS_EXT_RGBA;
  ctx.pixels.assign(w * h * 4, 0);
  jpeg_start_decompress(&cinfo);
  // jpeg_read_scanlines() advances output_scanline, which drives both the loop condition and the
  // offset of the next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = ctx.pixels.data() + std::size_t{cinfo.output_scanline} * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  ctx.width = static_cast<std::uint32_t>(w);
  ctx.height = static_cast<std::uint32_t>(h);
  // The rows are already in ctx.pixels, so decoding is aborted instead of finished and whatever
  // follows the last row is not examined.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::expected<DecodedStill, StillError> decode_jpeg(Bytes bytes, const pool::FramePool& pool, RationalTime pts) {
  JpegRead ctx;
  ctx.input = bytes;
  if (!jpeg_run(ctx)) {
    if (ctx.refusal) return std::unexpected(*ctx.refusal);
    return std::unexpected(malformed(StillFormat::Jpeg, ctx.message));
  }
  return finish(frame_from_u8(pool, ctx.width, ctx.height, ctx.pixels, 4, pts), std::move(ctx.icc), true);
}

// ---- WebP ---------------------------------------------------------------------------------

std::string webp_status(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  // Reached only for a status value outside the ones listed above.
  return "unknown error";
}

// Reads the header features first so that animation, size and budget are settled before pixels are
// decoded. The profile is then fetched through the demuxer, and the image is decoded straight into
// a buffer allocated here.
std::expected<DecodedStill, StillError> decode_webp(Bytes bytes, const pool::FramePool& pool, RationalTime pts) {
  WebPBitstreamFeatures features;
  const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (st != VP8_STATUS_OK) return std::unexpected(malformed(StillFormat::WebP, webp_status(st)));
  if (features.has_animation) return std::unexpected(Unsupported{StillFormat::WebP, m::still_webp_animation});
  // libwebp reports the sides as int. Negative values are refused before the unsigned casts below
  // would turn them into huge ones.
  if (features.width < 0 || features.height < 0) return std::unexpected(malformed(StillFormat::WebP, "bad canvas"));
  if (auto s = check_size(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height)); !s)
    return std::unexpected(s.error());
  const std::uint32_t w = static_cast<std::uint32_t>(features.width), h = static_cast<std::uint32_t>(features.height);
  // Opaque images are decoded to three channels and get their alpha in frame_from(), so 1000x1000
  // pixels need 3000000 bytes here instead of 4000000.
  const std::uint32_t channels = features.has_alpha ? 4 : 3;
  if (auto big = over_budget(static_cast<unsigned __int128>(w) * h * channels)) return std::unexpected(*big);

  std::optional<std::vector<std::uint8_t>> icc;
  WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) return std::unexpected(malformed(StillFormat::WebP, "cannot read the RIFF container"));
  if (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) {
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
      // The chunk points into the input and not into memory of its own, so the profile is copied.
      // The iterator is released before its demuxer is deleted.
      icc.emplace(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
      WebPDemuxReleaseChunkIterator(&it);
    }
  }
  WebPDemuxDelete(demux);

  // Not cleared first: the decoder writes every pixel when it succeeds, and a few bytes of bitstream
  // can declare a canvas of a gigabyte that clearing would fill before the decoder finds them short.
  const std::size_t size = std::size_t{w} * h * channels;
  auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(malformed(StillFormat::WebP, "decoder version mismatch"));
  config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
  // Makes libwebp write into pixels and leaves the ownership here, so WebPFreeDecBuffer() below
  // does not free that buffer. stride and size tell the decoder how far it may write.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.get();
  config.output.u.RGBA.stride = static_cast<int>(w * channels);
  config.output.u.RGBA.size = size;
  const VP8StatusCode ds = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (ds != VP8_STATUS_OK) return std::unexpected(malformed(StillFormat::WebP, webp_status(ds)));
  return finish(frame_from_u8(pool, w, h, {pixels.get(), size}, channels, pts), std::move(icc), true);
}

// ---- TIFF ---------------------------------------------------------------------------------

struct TiffRead {
  Bytes input;
  // May lie beyond the end of the input after a seek; tiff_read() then delivers nothing.
  std::uint64_t pos = 0;
  std::string message;
};

// Copies at most what is left: a request for 16 bytes with 10 remaining returns 10. The position
// is compared with the end first, so the subtraction below cannot wrap.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* ctx = static_cast<TiffRead*>(h);
  if (n <= 0 || ctx->pos >= ctx->input.size()) return 0;
  const std::uint64_t left = ctx->input.size() - ctx->pos;
  const std::uint64_t take = static_cast<std::uint64_t>(n) < left ? static_cast<std::uint64_t>(n) : left;
  std::memcpy(buf, ctx->input.data() + ctx->pos, take);
  ctx->pos += take;
  return static_cast<tmsize_t>(take);
}
// libtiff wants a complete set of callbacks even for reading, so this one reports that nothing was
// written.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// toff_t is unsigned, so a sum that would wrap is answered with -1 and pos stays where it was. Any
// other target is accepted, even one past the end, and a whence other than SEEK_CUR or SEEK_END
// counts from the start.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* ctx = static_cast<TiffRead*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = ctx->pos;
  if (whence == SEEK_END) base = ctx->input.size();
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  ctx->pos = base + off;
  return ctx->pos;
}
// There is nothing to close, because the input bytes belong to the caller of decode_tiff().
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffRead*>(h)->input.size(); }
// Returning 0 says that no mapping is available, so libtiff reads through tiff_read(). The m in
// the open mode asks for the same.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Stores the first error only, with the module name in front when there is one. Text longer than
// 511 characters is cut to fit the buffer.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* ctx = static_cast<TiffRead*>(user);
  if (ctx->message.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    ctx->message = module != nullptr && *module != '\0' ? fmt::format("{}: {}", module, buf) : std::string(buf);
  }
  return 1;  // handled: the process-wide handler stays silent
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the TIFF on every return path of decode_tiff(). It is declared after ctx there and so
// destroyed before it, which matters because the close may still use the callbacks that point to
// ctx.
struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

std::expected<DecodedStill, StillError> decode_tiff(Bytes bytes, const pool::FramePool& pool, RationalTime pts) {
  TiffRead ctx;
  ctx.input = bytes;
  // Prefers the message captured from libtiff and uses the fallback only when none was recorded.
  auto fail = [&](std::string_view fallback) {
    return std::unexpected(malformed(StillFormat::Tiff, ctx.message.empty() ? std::string(fallback) : ctx.message));
  };
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  // The handlers belong to this one open file and receive its ctx, so decodes running side by side
  // do not mix their messages.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &ctx);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &ctx);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(still_byte_budget));
  TiffHandle handle;
  handle.tif = TIFFClientOpenExt("memory", "rm", &ctx, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                 tiff_map, tiff_unmap, opts);
  // libtiff copies what it needs from the options while opening, so they can be freed at once,
  // whether or not the open succeeded.
  TIFFOpenOptionsFree(opts);
  TIFF* tif = handle.tif;
  if (tif == nullptr) return fail("cannot open the file");

  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return fail("missing image size");
  if (auto s = check_size(w, h); !s) return std::unexpected(s.error());

  std::uint16_t photometric = 0, spp = 1, bits = 1, sample_format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  // Photometric interpretation has no default value, so its absence is an error. The Defaulted
  // calls below fill in the standard value when a tag is missing.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return fail("missing photometric interpretation");
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  // Only grey with one or two samples and RGB with three or four get through, so spp can serve
  // directly as the channel count for frame_from(). Palette, YCbCr and CMYK images stop here.
  if (!((grey && (spp == 1 || spp == 2)) || (rgb && (spp == 3 || spp == 4))))
    return std::unexpected(Unsupported{StillFormat::Tiff, m::still_tiff_colour});
  const std::uint32_t channels = spp;

  // Alpha counts as straight unless the first extra sample is declared associated, that is
  // premultiplied. The samples are not converted; the flag only travels with the result.
  bool straight = true;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra != nullptr &&
      extra[0] == EXTRASAMPLE_ASSOCALPHA)
    straight = false;

  std::optional<std::vector<std::uint8_t>> icc;
  std::uint32_t icc_len = 0;
  void* icc_data = nullptr;
  // The profile data belongs to tif, which handle closes on return, so it is copied.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_len, &icc_data) && icc_data != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(icc_data);
    icc.emplace(p, p + icc_len);
  }

  if (sample_format != SAMPLEFORMAT_UINT || (bits != 8 && bits != 16))
    return std::unexpected(Unsupported{StillFormat::Tiff, m::still_tiff_samples});
  const std::uint32_t sample_bytes = bits / 8;
  if (auto big = over_budget(static_cast<unsigned __int128>(w) * h * channels * sample_bytes))
    return std::unexpected(*big);

  std::vector<std::uint8_t> pixels(std::size_t{w} * h * channels * sample_bytes, 0);
  const std::size_t pixel_bytes = std::size_t{channels} * sample_bytes;
  // In the separate layout each plane holds one channel; with a single channel both layouts are
  // the same. For 16-bit RGB, pixel_bytes is 6, and unit is 6 when interleaved but 2 over three
  // planes when separate.
  const bool separate = planar == PLANARCONFIG_SEPARATE && channels > 1;
  const std::uint32_t planes = separate ? channels : 1;
  const std::size_t unit = separate ? sample_bytes : pixel_bytes;  // bytes per pixel inside one plane
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_size = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tile_size <= 0) return fail("bad tile geometry");
    // A small image can declare a very large tile, so the tile buffer has a limit of its own
    // besides the budget for the decoded pixels.
    if (static_cast<std::uint64_t>(tile_size) > tiff_buffer_limit) return fail("tile buffer above 128 MiB");
    // The copy below indexes tw by th pixels inside the tile, so a smaller buffer would be read
    // past its end.
    if (static_cast<std::uint64_t>(tile_size) < std::uint64_t{tw} * th * unit) return fail("bad tile geometry");
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
    // Tiles at the right and bottom edges are stored whole and reach beyond the image, so the copy
    // stops at w and h. With w = 100 and tw = 64, the second tile starts at 64 and supplies 36
    // columns.
    for (std::uint32_t s = 0; s < planes; ++s)
      for (std::uint32_t ty = 0; ty < h; ty += th)
        for (std::uint32_t tx = 0; tx < w; tx += tw) {
          if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s)) < 0) return fail("bad tile");
          for (std::uint32_t y = ty; y < h && y < ty + th; ++y)
            for (std::uint32_t x = tx; x < w && x < tx + tw; ++x) {
              const std::uint8_t* src = tile.data() + (std::size_t{y - ty} * tw + (x - tx)) * unit;
              // Planes are interleaved while copying: sample s goes to byte s * unit of its pixel,
              // so 16-bit blue (s = 2) lands in bytes 4 and 5.
              std::uint8_t* dst = pixels.data() + (std::size_t{y} * w + x) * pixel_bytes + (separate ? s * unit : 0);
              std::memcpy(dst, src, unit);
            }
        }
  } else {
    const tmsize_t line = TIFFScanlineSize(tif);
    // With separate planes a scanline covers one plane, so the lower bound uses unit and not
    // pixel_bytes.
    if (line <= 0 || static_cast<std::uint64_t>(line) < std::uint64_t{w} * unit) return fail("bad strip geometry");
    // TIFFReadScanline() works strip by strip inside libtiff, so the declared strip is held to the
    // limit although only one row is kept here.
    if (static_cast<std::uint64_t>(TIFFStripSize(tif)) > tiff_buffer_limit) return fail("strip buffer above 128 MiB");
    std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
    // Rows are read from top to bottom within one plane before the next begins, because libtiff
    // cannot jump freely between rows of a compressed strip.
    for (std::uint32_t s = 0; s < planes; ++s)
      for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, static_cast<std::uint16_t>(s)) < 0) return fail("bad strip");
        std::uint8_t* dst = pixels.data() + std::size_t{y} * w * pixel_bytes;
        if (!separate) {
          std::memcpy(dst, row.data(), std::size_t{w} * pixel_bytes);
        } else {
          for (std::uint32_t x = 0; x < w; ++x) std::memcpy(dst + x * pixel_bytes + s * unit, row.data() + x * unit, unit);
        }
      }
  }

  // White-is-zero grey is turned into ordinary grey (alpha untouched).
  if (photometric == PHOTOMETRIC_MINISWHITE) {
    const std::size_t count = std::size_t{w} * h;
    // The step is a whole pixel and only its first sample changes: an 8-bit 200 becomes 55, while
    // a second sample is passed over.
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* p = pixels.data() + i * pixel_bytes;
      if (sample_bytes == 1) {
        p[0] = static_cast<std::uint8_t>(255 - p[0]);
      } else {
        std::uint16_t v;
        // Goes through memcpy because p points to bytes. libtiff has already put 16-bit samples
        // into host order, so no swap is needed here or in the copy into samples below.
        std::memcpy(&v, p, 2);
        v = static_cast<std::uint16_t>(65535 - v);
        std::memcpy(p, &v, 2);
      }
    }
  }

  if (sample_bytes == 1) return finish(frame_from_u8(pool, w, h, pixels, channels, pts), std::move(icc), straight);
  std::vector<std::uint16_t> samples(pixels.size() / 2);
  std::memcpy(samples.data(), pixels.data(), samples.size() * 2);
  pixels = {};
  return finish(frame_from_u16(pool, w, h, samples, channels, pts), std::move(icc), straight);
}

// ---- PNG writing --------------------------------------------------------------------------

struct PngWrite {
  std::vector<std::uint8_t> out;
  std::string message;
};

// Writing counterpart of png_error_fn(): it records the first message and jumps, since the
// callback must not return to libpng.
void png_write_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngWrite*>(png_get_error_ptr(png));
  if (ctx->message.empty()) ctx->message = msg != nullptr ? msg : "";
  png_longjmp(png, 1);
}
// libpng delivers the output in pieces, so each one is appended in order.
void png_write_fn(png_structp png, png_bytep data, png_size_t n) {
  auto* ctx = static_cast<PngWrite*>(png_get_io_ptr(png));
  ctx->out.insert(ctx->out.end(), data, data + n);
}
// Memory output needs no flushing, but an empty function is still required: given a null pointer,
// libpng would install its default, which treats the io pointer as a FILE.
void png_flush_fn(png_structp) {}

// Expects image to hold h rows of row_bytes each, with 16-bit samples already stored high byte
// first, because no byte swap is requested from libpng.
bool png_write_run(PngWrite& ctx, std::uint32_t w, std::uint32_t h, int depth, int type, std::size_t row_bytes,
                   const std::uint8_t* image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_write_error, png_warning_fn);
  if (png == nullptr) {
    ctx.message = "cannot create the encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    ctx.message = "cannot create the encoder";
    return false;
  }
  // Catches errors from the calls below. ctx.out may hold part of a file by then, so the caller
  // must drop it when false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &ctx, png_write_fn, png_flush_fn);
  png_set_compression_level(png, 6);
  // Offers the filters other than none and leaves the choice for each row to libpng.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  // The calls follow the layout of the format: header, rows, end. png_write_end() adds the closing
  // chunk, without which the output would be incomplete.
  png_set_IHDR(png, info, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, image + row_bytes * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string_view display(StillFormat f) {
  switch (f) {
    case StillFormat::Png: return "PNG";
    case StillFormat::Jpeg: return "JPEG";
    case StillFormat::WebP: return "WebP";
    case StillFormat::Tiff: return "TIFF";
  }
  return "";
}

std::string StillError::text() const {
  return std::visit(Overload{
                        [](const Unrecognised&) { return std::string(m::still_unrecognised); },
                        [](const Malformed& e) {
                          return fmt::format("{}{}: {}", m::still_malformed_prefix, display(e.format), e.detail);
                        },
                        [](const Unsupported& e) {
                          return fmt::format("{}: {}{}", display(e.format), e.what, m::still_unsupported_suffix);
                        },
                        [](const Image& e) { return e.error.display(); },
                    },
                    value);
}

// Compares signatures only, so a match does not promise that the data will decode. Each comparison
// is guarded by a length test, and input too short for any signature gives nullopt.
std::optional<StillFormat> sniff(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 3) return std::nullopt;
  static constexpr std::uint8_t png_sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(b.data(), png_sig, 8) == 0) return StillFormat::Png;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return StillFormat::Jpeg;
  // Bytes 4 to 7 hold the RIFF length, which varies between files, so they are skipped.
  if (n >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return StillFormat::WebP;
  if (n >= 4) {
    static constexpr std::uint8_t tiffs[4][4] = {
        {0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x2B, 0x00}, {0x4D, 0x4D, 0x00, 0x2B}};
    for (const auto& t : tiffs)
      if (std::memcmp(b.data(), t, 4) == 0) return StillFormat::Tiff;
  }
  return std::nullopt;
}

std::expected<DecodedStill, StillError> decode(std::span<const std::uint8_t> bytes, const pool::FramePool& pool,
                                               RationalTime pts) {
  auto f = sniff(bytes);
  if (!f) return std::unexpected(Unrecognised{});
  return decode_as(*f, bytes, pool, pts);
}

// Takes the format as given and does not sniff, so input of another kind fails with the chosen
// decoder's own error. A failed allocation inside a decoder is turned into an error value here.
std::expected<DecodedStill, StillError> decode_as(StillFormat format, std::span<const std::uint8_t> bytes,
                                                  const pool::FramePool& pool, RationalTime pts) {
  try {
    switch (format) {
      case StillFormat::Png: return decode_png(bytes, pool, pts);
      case StillFormat::Jpeg: return decode_jpeg(bytes, pool, pts);
      case StillFormat::WebP: return decode_webp(bytes, pool, pts);
      case StillFormat::Tiff: return decode_tiff(bytes, pool, pts);
    }
  } catch (const std::bad_alloc&) {
    // Within the byte budget the allocator still said no.
    return std::unexpected(StillError(ImageError(error::FrameTooLarge{still_byte_budget})));
  }
  // Reached only when format holds a value outside the listed enumerators.
  return std::unexpected(Unrecognised{});
}

// The pixel format has to agree with the sample type, because frame_from() chooses between byte
// rows and 16-bit rows by the size of T.
std::expected<Frame, ImageError> frame_from_u8(const pool::FramePool& pool, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> samples, std::uint32_t channels,
                                               RationalTime pts) {
  return frame_from<std::uint8_t>(pool, format::PixelFormat::Rgba8, width, height, samples, channels, pts);
}

// Samples are expected in host byte order; decode_png() therefore runs its big-endian bytes
// through join_be16() first.
std::expected<Frame, ImageError> frame_from_u16(const pool::FramePool& pool, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint16_t> samples, std::uint32_t channels,
                                                RationalTime pts) {
  return frame_from<std::uint16_t>(pool, format::PixelFormat::Rgba16, width, height, samples, channels, pts);
}

// Accepts 8-bit and 16-bit RGBA or grey and refuses other formats. PNG stores straight alpha, so
// with straight set to false the colours are divided by alpha on the way into the image buffer.
std::expected<std::vector<std::uint8_t>, StillError> encode_png(const Frame& frame, bool straight) {
  using format::PixelFormat;
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(StillError(cpu.error()));
  const PixelFormat fmt = frame.format();
  int depth = 8, type = PNG_COLOR_TYPE_RGB_ALPHA;
  std::uint32_t spp = 4;
  switch (fmt) {
    case PixelFormat::Rgba8: break;
    case PixelFormat::Rgba16: depth = 16; break;
    case PixelFormat::Grey8: type = PNG_COLOR_TYPE_GRAY, spp = 1; break;
    case PixelFormat::Grey16: type = PNG_COLOR_TYPE_GRAY, spp = 1, depth = 16; break;
    default: return std::unexpected(StillError(ImageError(error::UnsupportedFormat{fmt, m::png_wanted})));
  }
  // Grey has no alpha to divide by. Without this line the 8-bit loop below, which steps by four,
  // would take neighbouring grey pixels for the channels of one.
  if (spp == 1) straight = true;
  const frame::BufferRef& ref = **cpu;
  const std::uint32_t w = frame.size().width, h = frame.size().height;
  const std::size_t values = std::size_t{w} * spp;
  // The image buffer is packed, with no gap between rows: 10 pixels of 16-bit RGBA make 40 values
  // and 80 bytes.
  const std::size_t row_bytes = values * static_cast<std::size_t>(depth / 8);
  std::vector<std::uint8_t> image;
  try {
    image.resize(row_bytes * h);
  } catch (const std::bad_alloc&) {
    return std::unexpected(StillError(ImageError(error::FrameTooLarge{row_bytes * h})));
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* dst = image.data() + row_bytes * y;
    if (depth == 8) {
      auto row = ref.row_bytes(0, y);
      if (!row) return std::unexpected(StillError(row.error()));
      std::memcpy(dst, row->data(), values);
      if (!straight)
        for (std::size_t i = 0; i < values; i += 4) {
          const std::uint32_t a = dst[i + 3];
          for (int c = 0; c < 3; ++c) {
            // Adding half of alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. Zero alpha yields 0 instead of a division by zero, and a colour above its alpha
            // is clamped, as 200 at alpha 100 would give 510.
            const std::uint32_t v = a == 0 ? 0 : (dst[i + c] * 255u + a / 2) / a;
            dst[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
          }
        }
    } else {
      auto row = ref.row_u16(0, y);
      if (!row) return std::unexpected(StillError(row.error()));
      const std::uint16_t* src = row->data();
      for (std::size_t i = 0; i < values; i += spp) {
        std::uint32_t px[4] = {src[i], 0, 0, 0};
        if (spp == 4) {
          px[1] = src[i + 1], px[2] = src[i + 2], px[3] = src[i + 3];
          if (!straight)
            for (int c = 0; c < 3; ++c) {
              const std::uint64_t a = px[3];
              // Same rounding and clamping on the 16-bit scale: 16384 at alpha 32768 becomes
              // 32768.
              const std::uint64_t v = a == 0 ? 0 : (px[c] * 65535ull + a / 2) / a;
              px[c] = static_cast<std::uint32_t>(v > 65535 ? 65535 : v);
            }
        }
        for (std::uint32_t c = 0; c < spp; ++c) {
          // PNG wants the high byte first, so 0x1234 is stored as 0x12 then 0x34 on any host.
          dst[2 * (i + c)] = static_cast<std::uint8_t>(px[c] >> 8);
          dst[2 * (i + c) + 1] = static_cast<std::uint8_t>(px[c] & 0xff);
        }
      }
    }
  }
  PngWrite ctx;
  // Only a starting capacity: png_write_fn() lets the vector grow when the compressed output needs
  // more.
  ctx.out.reserve(row_bytes * h / 2 + 1024);
  if (!png_write_run(ctx, w, h, depth, type, row_bytes, image.data()))
    return std::unexpected(malformed(StillFormat::Png, ctx.message));
  return std::move(ctx.out);
}

}  // namespace te_image::still
