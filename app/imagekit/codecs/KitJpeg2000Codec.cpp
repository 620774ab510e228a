// JPEG 2000 (ITU-T T.800) through OpenJPEG: a JP2 file or a bare code stream,
// one grey component for grey-ramp images and three sRGB components
// otherwise. The JPEG quality sets the compression: 100 is lossless (the
// reversible 5/3 wavelet), a lower quality q the irreversible 9/7 wavelet at
// a compression ratio of 100 / q.
#include "imagekit/codecs/KitCodecs.h"

#include <openjpeg.h>

#include <cstring>
#include <string>
#include <vector>

namespace imagekit {

namespace {

// OpenJPEG takes an all-ones size as a write error, so a short write is turned into that value
// instead of a partial count.
OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T bytes, void* user) {
    size_t n = std::fwrite(buffer, 1, bytes, static_cast<FILE*>(user));
    return n == bytes ? n : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T streamSkip(OPJ_OFF_T bytes, void* user) {
    return fseeko(static_cast<FILE*>(user), bytes, SEEK_CUR) == 0 ? bytes : -1;
}

// Offsets count from the start of the file, so the encoder's positions match only when its output
// begins at file position 0. The JP2 writer seeks back to fill in box lengths it learns late.
OPJ_BOOL streamSeek(OPJ_OFF_T offset, void* user) {
    return fseeko(static_cast<FILE*>(user), offset, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

// Keeps only the first error, as later ones tend to be consequences of it, and strips the trailing
// newlines so the text can serve as the image's last error.
void errorMessage(const char* text, void* user) {
    std::string* message = static_cast<std::string*>(user);
    if (message->empty()) *message = std::string("JPEG 2000: ") + text;
    while (!message->empty() && message->back() == '\n') message->pop_back();
}

void quietMessage(const char*, void*) {}

}  // namespace

bool encodeJpeg2000(KitImage& image, FILE* file, bool codeStream) {
    int w = image.width(), h = image.height();
    bool grey = image.isGrey();
    int components = grey ? 1 : 3;
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < components; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = static_cast<OPJ_UINT32>(w);
        parms[c].h = static_cast<OPJ_UINT32>(h);
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    opj_image_t* picture =
        opj_image_create(static_cast<OPJ_UINT32>(components), parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!picture) return image.fail("Out of memory");
    // opj_image_create sizes the component buffers but not the picture's extent, which the encoder
    // needs for its tile layout.
    picture->x0 = picture->y0 = 0;
    picture->x1 = static_cast<OPJ_UINT32>(w);
    picture->y1 = static_cast<OPJ_UINT32>(h);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        // Each component is its own plane, top row first: with w = 100, row 2 starts at sample 200
        // in every plane.
        size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
        if (grey) {
            rowAsGrey(image, y, row.data());
            for (int x = 0; x < w; ++x) picture->comps[0].data[base + static_cast<size_t>(x)] = row[static_cast<size_t>(x)];
        } else {
            rowAsRgb(image, y, row.data());
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) picture->comps[c].data[base + static_cast<size_t>(x)] = row[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)];
            }
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    int quality = image.jpegQuality();
    // Keeps the division below away from zero; quality 1 gives the strongest ratio, 100.
    if (quality < 1) quality = 1;
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    if (quality >= 100) {
        parameters.irreversible = 0;
        // A rate of 0 tells OpenJPEG not to discard any data, which the lossless case needs along
        // with the reversible wavelet.
        parameters.tcp_rates[0] = 0;
    } else {
        parameters.irreversible = 1;
        // Quality 25 gives 100 / 25 = 4, a quarter of the raw size.
        parameters.tcp_rates[0] = 100.0f / static_cast<float>(quality);
    }
    // The colour transform mixes three components, so it must stay off for a single grey one.
    parameters.tcp_mct = grey ? 0 : 1;
    // Each resolution level halves the picture; a small picture gets fewer.
    while (parameters.numresolution > 1 && ((w >> (parameters.numresolution - 1)) == 0 ||
                                            (h >> (parameters.numresolution - 1)) == 0)) {
        // For a 20 x 100 picture, starting from 6 levels, 20 >> 5 is 0, so one is dropped; 20 >> 4
        // is 1 and 5 remain.
        --parameters.numresolution;
    }

    std::string message;
    opj_codec_t* codec = opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    bool ok = codec && stream;
    if (ok) {
        opj_set_error_handler(codec, errorMessage, &message);
        opj_set_warning_handler(codec, quietMessage, nullptr);
        opj_set_info_handler(codec, quietMessage, nullptr);
        opj_stream_set_write_function(stream, streamWrite);
        opj_stream_set_skip_function(stream, streamSkip);
        opj_stream_set_seek_function(stream, streamSeek);
        // The null free function leaves the file open when the stream is destroyed; it still
        // belongs to the caller.
        opj_stream_set_user_data(stream, file, nullptr);
        ok = opj_setup_encoder(codec, &parameters, picture) && opj_start_compress(codec, picture, stream) &&
             opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(picture);
    // The message stays empty when the codec or stream could not be created, hence the general
    // text.
    if (!ok) return image.fail(message.empty() ? "JPEG 2000: cannot encode the image" : message);
    return true;
}

}  // namespace imagekit
