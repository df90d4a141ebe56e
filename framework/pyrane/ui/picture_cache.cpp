/*
 * Turns a picture source into an address, the address into bytes, and the bytes into a picture
 * that exactly fills a box. PictureFetcher::fetch tries the disk cache first, and on a miss runs
 * download and stores the result. download sends one request per redirect step through libsoup,
 * whose callbacks gather the answer in a Pending and wake the coroutine through its completer.
 * Disk work and decoding run on workers. The byte limit is checked on headers, chunks and cached
 * files, and the pixel limit before the decoder makes room for the picture.
 */
#include "pyrane/ui/picture_cache.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <semaphore>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "pyrane/client/http.hpp"
#include "pyrane/platform/framework_settings.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/service/access.hpp"

namespace pyrane::ui {

namespace fs = std::filesystem;

namespace {

// Counts redirects, not requests: with 5, download sends up to six requests before it gives up.
constexpr int kMaxRedirects = 5;
constexpr guint kTimeoutSeconds = 30;

// A parsed http or https address with a host, or null.
SoupURI* webUri(const std::string& url) {
    SoupURI* uri = soup_uri_new(url.c_str());
    if (!uri) return nullptr;
    // libsoup keeps one shared copy of each scheme name, so comparing the pointers is enough. The
    // caller frees the returned address.
    bool web = (uri->scheme == SOUP_URI_SCHEME_HTTP || uri->scheme == SOUP_URI_SCHEME_HTTPS) && uri->host &&
               *uri->host;
    if (!web) {
        soup_uri_free(uri);
        return nullptr;
    }
    return uri;
}

bool isWebAddress(const std::string& url) {
    SoupURI* uri = webUri(url);
    if (!uri) return false;
    soup_uri_free(uri);
    return true;
}

// When no HTTP answer came, the status is one of libsoup's own codes below 100, which counts as
// neither success nor redirect. An empty location means there was no such header.
struct Answer {
    guint status = 0;
    std::string location;
    std::shared_ptr<std::string> body;
};

// The state of one request, shared by the three callbacks below through a raw pointer. download
// creates it and finished deletes it. The total stays -1 unless the answer states its length.
struct Pending {
    core::Completer<Answer> completer;
    SoupSession* session;
    PictureFetcher::Progress progress;
    std::int64_t received = 0;
    std::int64_t total = -1;
    bool tooLarge = false;
    // Filled chunk by chunk, so that no single turn of the loop copies the whole body.
    std::shared_ptr<std::string> body = std::make_shared<std::string>();
};

void gotHeaders(SoupMessage* msg, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // An answer sent without a stated length leaves the total at -1, so the progress has no
    // fraction and only the count in gotChunk enforces the limit.
    if (soup_message_headers_get_encoding(msg->response_headers) != SOUP_ENCODING_CONTENT_LENGTH) return;
    p->total = std::int64_t(soup_message_headers_get_content_length(msg->response_headers));
    // Stops a picture that is too large before its body is read. Redirects and error answers pass,
    // as their bodies are not kept. tooLarge is set before the cancel so that finished reports the
    // size and not a cancelled request.
    if (std::uint64_t(p->total) > kMaxPictureBytes && SOUP_STATUS_IS_SUCCESSFUL(msg->status_code)) {
        p->tooLarge = true;
        soup_session_cancel_message(p->session, msg, SOUP_STATUS_CANCELLED);
        return;
    }
    // Comes after the limit check, so a stated length cannot reserve more than the limit.
    if (p->total > 0 && SOUP_STATUS_IS_SUCCESSFUL(msg->status_code)) p->body->reserve(std::size_t(p->total));
}

void gotChunk(SoupMessage* msg, SoupBuffer* chunk, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Counted before the chunk is added, so the body never grows past the limit. Chunks of
    // redirects and error answers are counted too, but dropped.
    p->received += std::int64_t(chunk->length);
    if (std::size_t(p->received) > kMaxPictureBytes) {
        p->tooLarge = true;
        soup_session_cancel_message(p->session, msg, SOUP_STATUS_CANCELLED);
        return;
    }
    if (!SOUP_STATUS_IS_SUCCESSFUL(msg->status_code)) return;
    p->body->append(chunk->data, std::size_t(chunk->length));
    if (p->progress) p->progress(p->received, p->total);
}

void finished(SoupSession*, SoupMessage* msg, gpointer data) {
    // Takes ownership, so the state is freed on both ways out. libsoup also calls this for
    // cancelled messages.
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    if (p->tooLarge) {
        p->completer.fail(std::make_exception_ptr(std::runtime_error("picture larger than the limit")));
        return;
    }
    Answer a;
    a.status = msg->status_code;
    if (const char* location = soup_message_headers_get_one(msg->response_headers, "Location")) a.location = location;
    a.body = std::move(p->body);
    p->completer.complete(std::move(a));
}

// The target of a redirect, resolved against the address that answered.
std::string resolve(const std::string& base, const std::string& location) {
    // A location of "/b.png" keeps the scheme and host of the base, while a full address replaces
    // it whole. If either part does not parse the result is empty, which download refuses on its
    // next round.
    SoupURI* from = soup_uri_new(base.c_str());
    if (!from) return {};
    SoupURI* to = soup_uri_new_with_base(from, location.c_str());
    soup_uri_free(from);
    if (!to) return {};
    char* text = soup_uri_to_string(to, FALSE);
    soup_uri_free(to);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const {
        if (p) g_object_unref(p);
    }
};

// The box wanted and, on the way back, whether the picture was refused. The size callback is
// called from C code and must not throw, so it sets the flag and decodePictureNow throws.
struct SizeRequest {
    int width, height;
    bool tooLarge = false;
};

// The decoders show a cut-off PNG or JPEG as a picture with its lower part blank; their end
// markers tell a whole file.
bool endsWhole(GdkPixbufLoader* loader, const std::string& bytes) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    std::string kind = name ? name : "";
    g_free(name);
    // Looks at the last 64 bytes only, which allows for a few stray bytes after the marker. For
    // 1000 bytes the search starts at 936, and a shorter file is searched whole. Formats other
    // than these two are accepted as they are.
    auto tail = std::string_view(bytes).substr(bytes.size() > 64 ? bytes.size() - 64 : 0);
    if (kind == "png") return tail.find("IEND") != std::string_view::npos;
    if (kind == "jpeg") return tail.find("\xFF\xD9") != std::string_view::npos;
    return true;
}

// Scales while decoding, so a large picture never exists at full size in memory.
void sizePrepared(GdkPixbufLoader* loader, gint w, gint h, gpointer data) {
    auto* want = static_cast<SizeRequest*>(data);
    // Multiplied in 64 bits, because 50000 by 50000 is 2.5 billion and would overflow a 32-bit
    // int.
    if (w <= 0 || h <= 0 || std::int64_t(w) * std::int64_t(h) > kMaxPicturePixels) {
        want->tooLarge = true;
        // The loader carries on after this callback, so a size of 1 by 1 keeps it from making the
        // full picture.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
        return;
    }
    // The larger ratio makes the picture cover the box. For 4000 by 2000 in a 200 by 200 box the
    // ratios are 0.05 and 0.1, which gives 400 by 200. Smaller pictures are left alone here and
    // enlarged in decodePictureNow.
    double scale = std::max(double(want->width) / w, double(want->height) / h);
    if (scale < 1)
        gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::ceil(w * scale))), std::max(1, int(std::ceil(h * scale))));
}

// Workers answer on the GLib loop itself, which outlives every view; a replaced loop (a test's)
// may be gone by the time a worker finishes.
core::EventLoop& workerAnswers() {
    static core::GlibEventLoop loop;
    return loop;
}

}  // namespace

std::optional<std::string> pictureAddress(const std::string& source, const std::string& host) {
    if (isWebAddress(source)) return source;
    // Text that starts like a web address but did not pass as one is refused and not tried as an
    // asset id.
    if (source.starts_with("http")) return std::nullopt;
    if (!service::isPathSegment(source)) return std::nullopt;
    // An asset id comes from other users' records: one path segment, never a way elsewhere.
    return host + "/api/v1/assets/" + service::pathSegment(source);
}

bool sameOrigin(const std::string& url, const std::string& base) {
    SoupURI* a = webUri(url);
    SoupURI* b = webUri(base);
    // The host is compared without regard to case. libsoup fills in the scheme's default port, so
    // an address without a port matches one that names it. An address that is not a web address
    // matches nothing.
    bool same = a && b && a->scheme == b->scheme && soup_uri_host_equal(a, b) && a->port == b->port;
    if (a) soup_uri_free(a);
    if (b) soup_uri_free(b);
    return same;
}

std::optional<double> downloadFraction(std::int64_t received, std::int64_t total) {
    // Received 50 of 200 gives 0.25. A total of 0 or -1 is unknown, and 300 of 200 shows that the
    // total cannot be right, so both give none.
    if (total <= 0 || total < received) return std::nullopt;
    return std::clamp(double(std::max<std::int64_t>(received, 0)) / double(total), 0.0, 1.0);
}

PictureDiskCache::PictureDiskCache(fs::path folder, std::uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

fs::path PictureDiskCache::defaultFolder() {
    // Read each time, so a changed environment (tests) takes effect.
    const char* xdg = g_getenv("XDG_CACHE_HOME");
    // GLib keeps its first answer for the whole process, which is why the variable is read
    // directly. An empty or relative value is passed over in favour of GLib's folder.
    fs::path root = xdg && *xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : fs::path(g_get_user_cache_dir());
    return root / platform::kApplicationId / "pictures";
}

// The hash gives a file name of 64 hex digits for an address of any length, with no slashes or
// other special characters in it.
std::string PictureDiskCache::keyOf(const std::string& url) {
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, url.data(), gssize(url.size()));
    std::string out = hex;
    g_free(hex);
    return out;
}

std::optional<std::string> PictureDiskCache::read(const std::string& url) const {
    auto path = folder_ / keyOf(url);
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return std::nullopt;
    std::string out(data, size);
    g_free(data);
    // A file over the limit counts as a miss, so the picture is downloaded again.
    if (out.size() > kMaxPictureBytes) return std::nullopt;
    // A picture in use is young again, so the bound drops pictures nobody looks at.
    std::error_code ec;
    // trim removes the oldest write times first, so this keeps the picture longer. If the time
    // cannot be set, the bytes are still returned.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return out;
}

void PictureDiskCache::store(const std::string& url, const std::string& bytes) const {
    if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) return;
    // The mode given above applies only to folders made by that call, so a folder that was already
    // there is set here.
    g_chmod(folder_.c_str(), 0700);
    auto path = folder_ / keyOf(url);
    // The file is replaced as a whole, so a reader sees the old or the new content and not a
    // half-written one. On failure nothing is reported, and a later fetch downloads the picture
    // again.
    if (!g_file_set_contents_full(path.c_str(), bytes.data(), gssize(bytes.size()),
                                  GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT), 0600, nullptr))
        return;
    trim();
}

// With a bound of 100 and files of 50, 40 and 30, oldest first, the total is 120. Removing the 50
// leaves 70 and the loop stops. Files whose size or time cannot be read are neither counted nor
// removed.
void PictureDiskCache::trim() const {
    struct Entry {
        fs::path path;
        fs::file_time_type time;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        auto size = it->file_size(e);
        if (e) continue;
        auto time = it->last_write_time(e);
        if (e) continue;
        entries.push_back({it->path(), time, size});
        total += size;
    }
    if (total <= maxBytes_) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const auto& e : entries) {
        if (total <= maxBytes_) break;
        std::error_code removing;
        // The total drops only when the file is really gone, so a failed removal makes the loop go
        // on to the next file.
        if (fs::remove(e.path, removing)) total -= e.size;
    }
}

Pixbuf decodePictureNow(const std::string& bytes, int width, int height) {
    // A box may still have no size. At least one pixel each way keeps the scales below above zero.
    width = std::max(1, width);
    height = std::max(1, height);
    SizeRequest want{width, height};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &want);
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // close stands before `ok` so that it also runs after a failed write; a loader must be closed
    // before it is let go.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    ok = ok && endsWhole(loader, bytes);
    GdkPixbuf* decoded = ok && !want.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the decoded picture. The extra reference keeps it alive once the loader is
    // released.
    Pixbuf picture(decoded ? GDK_PIXBUF(g_object_ref(decoded)) : nullptr, PixbufDeleter{});
    g_object_unref(loader);
    if (want.tooLarge) throw std::runtime_error("picture has too many pixels");
    if (!picture) throw std::runtime_error("not a picture");
    int w = gdk_pixbuf_get_width(picture.get()), h = gdk_pixbuf_get_height(picture.get());
    // Scales again to cover the box, now also upwards. A picture of 100 by 50 in a 200 by 200 box
    // has ratios 2 and 4, so it becomes 400 by 200. Taking the maximum with the box keeps rounding
    // from falling short of it.
    double scale = std::max(double(width) / w, double(height) / h);
    int sw = std::max(width, int(std::ceil(w * scale))), sh = std::max(height, int(std::ceil(h * scale)));
    Pixbuf scaled = picture;
    if (sw != w || sh != h)
        scaled = Pixbuf(gdk_pixbuf_scale_simple(picture.get(), sw, sh, GDK_INTERP_BILINEAR), PixbufDeleter{});
    if (!scaled) throw std::runtime_error("picture could not be scaled");
    if (sw == width && sh == height) return scaled;
    // Extra width is cut equally from both sides, extra height only from the bottom. For 400 by
    // 200 in a 200 by 200 box the cut starts at x = 100.
    GdkPixbuf* cut = gdk_pixbuf_new_subpixbuf(scaled.get(), (sw - width) / 2, 0, width, height);
    // The sub-picture shares the pixels; a copy lets the larger one go.
    Pixbuf out(gdk_pixbuf_copy(cut), PixbufDeleter{});
    g_object_unref(cut);
    return out;
}

core::Task<Pixbuf> decodePicture(PictureBytes bytes, int width, int height) {
    // A page of pictures starts many decodes at once; two at a time keep cores for the UI thread.
    static std::counting_semaphore<2> decoders(2);
    return core::runInBackground(
        [bytes = std::move(bytes), width, height] {
            decoders.acquire();
            // Gives the slot back even when the decode throws. Otherwise two broken pictures would
            // block every later decode.
            struct Release {
                ~Release() { decoders.release(); }
            } release;
            // Null bytes are decoded as an empty text, so they fail like a broken picture and are
            // not dereferenced.
            static const std::string nothing;
            return decodePictureNow(bytes ? *bytes : nothing, width, height);
        },
        workerAnswers());
}

PictureFetcher::PictureFetcher() {
    session_ = soup_session_new_with_options(SOUP_SESSION_TIMEOUT, kTimeoutSeconds, SOUP_SESSION_IDLE_TIMEOUT,
                                             kTimeoutSeconds, nullptr);
}

PictureFetcher::~PictureFetcher() {
    soup_session_abort(session_);
    g_object_unref(session_);
}

PictureFetcher& PictureFetcher::shared() {
    static PictureFetcher fetcher;
    return fetcher;
}

core::Task<PictureBytes> PictureFetcher::fetch(std::string url, std::shared_ptr<client::HttpClient> rest,
                                               Progress progress) {
    if (!isWebAddress(url)) throw std::invalid_argument("only http and https pictures are fetched");
    // A small value that the worker lambdas copy, so they do not depend on the fetcher or on this
    // coroutine's frame.
    PictureDiskCache cache(PictureDiskCache::defaultFolder(), platform::frameworkSettings().pictureCacheBytes);
    auto reading = core::runInBackground(
        [cache, url]() -> PictureBytes {
            auto bytes = cache.read(url);
            return bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
        },
        workerAnswers());
    auto cached = co_await reading;
    // A cached picture returns here without any call to `progress`.
    if (cached) co_return cached;
    auto downloading = download(url, std::move(rest), std::move(progress));
    PictureBytes bytes = co_await downloading;
    // Stored under the address that was asked for, not the one a redirect led to, so the next
    // fetch finds it without following redirects. The caller gets the bytes after the write has
    // ended, even if it failed.
    auto storing = core::runInBackground([cache, url, bytes] { cache.store(url, *bytes); }, workerAnswers());
    co_await storing;
    co_return bytes;
}

core::Task<PictureBytes> PictureFetcher::download(std::string url, std::shared_ptr<client::HttpClient> rest,
                                                 Progress progress) {
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // Checked on every round, because a redirect may name any scheme or fail to resolve.
        if (!isWebAddress(url)) throw std::runtime_error("picture redirected away from http and https");
        // Built anew for each address, so headers meant for the REST host are not carried along
        // when a redirect leads to another one.
        client::Headers headers;
        if (rest && sameOrigin(url, rest->host)) {
            auto building = rest->headersBase();
            headers = co_await building;
            // A token travels only where the REST client itself would send it.
            if (!client::mayCarrySecrets(url)) headers = client::Headers{};
        }
        SoupMessage* msg = soup_message_new("GET", url.c_str());
        if (!msg) throw std::runtime_error("picture address does not parse");
        // libsoup would follow redirects by itself with the same headers; with this flag they come
        // back to this loop.
        soup_message_set_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        // gotChunk gathers the body, so libsoup need not keep a second copy.
        soup_message_body_set_accumulate(msg->response_body, FALSE);
        for (const auto& [name, value] : headers.entries())
            soup_message_headers_replace(msg->request_headers, name.c_str(), value.c_str());
        // Set after the REST headers, so it replaces an Accept header among them.
        soup_message_headers_replace(msg->request_headers, "Accept", "image/*");
        core::Completer<Answer> completer(workerAnswers());
        // Holds a copy of the completer that answers to the task awaited below. Once the message
        // is queued, finished owns this object and it must not be used here.
        auto* pending = new Pending{completer, session_, progress};
        g_signal_connect(msg, "got-headers", G_CALLBACK(gotHeaders), pending);
        g_signal_connect(msg, "got-chunk", G_CALLBACK(gotChunk), pending);
        soup_session_queue_message(session_, msg, finished, pending);
        auto answering = completer.task();
        Answer answer = co_await answering;
        // A redirect without a location goes on to the status check below and fails there.
        if (SOUP_STATUS_IS_REDIRECTION(answer.status) && !answer.location.empty()) {
            url = resolve(url, answer.location);
            continue;
        }
        if (!SOUP_STATUS_IS_SUCCESSFUL(answer.status))
            throw std::runtime_error("picture answer " + std::to_string(answer.status));
        co_return PictureBytes(std::move(answer.body));
    }
    throw std::runtime_error("picture redirected too often");
}

}  // namespace pyrane::ui
