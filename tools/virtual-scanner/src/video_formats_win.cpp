// RGB24 media types and stream capabilities; any thread.
#include "video_formats_win.h"

#include <cstring>

namespace vscan {

REFERENCE_TIME FrameInterval(uint32_t frame_rate) { return 10'000'000 / REFERENCE_TIME(frame_rate); }

MediaType Rgb24Type(FrameSize size, uint32_t frame_rate) {
  MediaType type;
  AM_MEDIA_TYPE& mt = type.get();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB24;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = ULONG(FrameBytes(size));
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!vih) return type;
  std::memset(vih, 0, sizeof(*vih));
  vih->rcSource = {0, 0, size.width, size.height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = FrameInterval(frame_rate);
  vih->dwBitRate = DWORD(FrameBytes(size) * 8 * frame_rate);
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = size.width;
  vih->bmiHeader.biHeight = size.height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = DWORD(FrameBytes(size));
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  mt.pbFormat = reinterpret_cast<BYTE*>(vih);
  return type;
}

int AcceptedSizeIndex(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 ||
      mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)
    return -1;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  if (bmi.biCompression != BI_RGB || (bmi.biBitCount != 24 && bmi.biBitCount != 0)) return -1;
  return FrameSizeIndex(bmi.biWidth, bmi.biHeight);
}

bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& ours) {
  if (mt.majortype != GUID_NULL && mt.majortype != ours.majortype) return false;
  if (mt.subtype != GUID_NULL && mt.subtype != ours.subtype) return false;
  if (mt.formattype != GUID_NULL && mt.formattype != ours.formattype) return false;
  if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* a = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const auto* b = reinterpret_cast<const VIDEOINFOHEADER*>(ours.pbFormat);
    if (a->bmiHeader.biWidth != b->bmiHeader.biWidth || a->bmiHeader.biHeight != b->bmiHeader.biHeight)
      return false;
  }
  return true;
}

void FillStreamCaps(FrameSize size, uint32_t frame_rate, VIDEO_STREAM_CONFIG_CAPS* caps) {
  std::memset(caps, 0, sizeof(*caps));
  caps->guid = FORMAT_VideoInfo;
  caps->VideoStandard = 0;
  caps->InputSize = {size.width, size.height};
  caps->MinCroppingSize = caps->InputSize;
  caps->MaxCroppingSize = caps->InputSize;
  caps->CropGranularityX = 1;
  caps->CropGranularityY = 1;
  caps->CropAlignX = 1;
  caps->CropAlignY = 1;
  caps->MinOutputSize = caps->InputSize;
  caps->MaxOutputSize = caps->InputSize;
  caps->OutputGranularityX = 1;
  caps->OutputGranularityY = 1;
  caps->MinFrameInterval = FrameInterval(frame_rate);
  caps->MaxFrameInterval = FrameInterval(frame_rate);
  caps->MinBitsPerSecond = LONG(FrameBytes(size) * 8 * frame_rate);
  caps->MaxBitsPerSecond = caps->MinBitsPerSecond;
}

}  // namespace vscan
