/* Run once when the build is configured: says how the FFmpeg the program links to was built, so
   the licence notices state what holds for it. One "key=value" line each. */
#include <libavcodec/avcodec.h>
#include <stdio.h>
#include <string.h>

static int configured(const char* option) { return strstr(avcodec_configuration(), option) != NULL; }

int main(void) {
    int softwareH264 = 0, softwareHevc = 0;
    const AVCodec* codec;
    void* it = NULL;
    while ((codec = av_codec_iterate(&it))) {
        if (!av_codec_is_encoder(codec) || (codec->capabilities & AV_CODEC_CAP_HARDWARE)) continue;
        if (codec->id == AV_CODEC_ID_H264) softwareH264 = 1;
        if (codec->id == AV_CODEC_ID_HEVC) softwareHevc = 1;
    }
    printf("license=%s\n", avcodec_license());
    printf("x264=%d\n", configured("--enable-libx264"));
    printf("x265=%d\n", configured("--enable-libx265"));
    printf("openh264=%d\n", configured("--enable-libopenh264"));
    printf("software_h264_encoder=%d\n", softwareH264);
    printf("software_hevc_encoder=%d\n", softwareHevc);
    printf("hevc_decoder=%d\n", avcodec_find_decoder(AV_CODEC_ID_HEVC) != NULL);
    return 0;
}
