// Plane-wise picture pasting with libavutil's pixel format descriptions.
#include "dvd/MenuPicture.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "media/CodecIdMap.h"
#include "media/FFImage.h"

bool PasteImage(CFFImage& target, const CFFImage& source, int32_t x, int32_t y)
{
    // Only corners at or right of and below the origin are accepted; the clipping further down
    // handles just the right and bottom edges.
    if (target.IsEmpty() || source.IsEmpty() || target.GetPixelFormat() != source.GetPixelFormat() || x < 0 || y < 0)
        return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ToAVPixelFormat(target.GetPixelFormat()));
    // Palette formats are refused because their second data plane holds the palette, not pixels.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_PAL))
        return false;
    AVFrame* to = target.GetPicture();
    const AVFrame* from = source.GetPicture();
    const int planes = av_pix_fmt_count_planes(ToAVPixelFormat(target.GetPixelFormat()));
    for (int p = 0; p < planes; ++p) {
        // Planes 1 and 2 of a non-RGB format are subsampled; for yuv420p both shifts are 1, so a
        // paste at x = 101 starts at chroma column 50.
        const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int sx = chroma ? desc->log2_chroma_w : 0;
        const int sy = chroma ? desc->log2_chroma_h : 0;
        // Bytes per pixel of this plane.
        int bytes = 0;
        for (int c = 0; c < desc->nb_components; ++c)
            if (desc->comp[c].plane == p)
                bytes = std::max(bytes, desc->comp[c].step);
        const int32_t px = x >> sx, py = y >> sy;
        // Plane sizes round up, so an 85-line source has 43 chroma lines; w and h then clip the
        // copy at the target's right and bottom edges, and a negative width copies nothing.
        const int32_t targetW = (target.GetWidth() + (1 << sx) - 1) >> sx;
        const int32_t targetH = (target.GetHeight() + (1 << sy) - 1) >> sy;
        const int32_t sourceW = (source.GetWidth() + (1 << sx) - 1) >> sx;
        const int32_t sourceH = (source.GetHeight() + (1 << sy) - 1) >> sy;
        const int32_t w = std::min(sourceW, targetW - px);
        const int32_t h = std::min(sourceH, targetH - py);
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(to->data[p] + static_cast<ptrdiff_t>(py + row) * to->linesize[p] + px * bytes,
                        from->data[p] + static_cast<ptrdiff_t>(row) * from->linesize[p],
                        static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(bytes));
    }
    return true;
}
